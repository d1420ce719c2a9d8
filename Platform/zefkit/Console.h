#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/String.h"

#include <iosfwd>
#include <memory>

namespace zefkit::console
{
/// Something that can be typed into the host's console.
class KRX_EXPORT Command
{
public:
    Command(KRX::String inName, KRX::String inHelp) : mName(std::move(inName)), mHelp(std::move(inHelp)) {}
    virtual ~Command() = default;

    const KRX::String& GetName() const { return mName; }
    const KRX::String& GetHelp() const { return mHelp; }

    /// The arguments are the rest of the line. The output is UTF-8.
    virtual void Execute(const KRX::String& inArguments, std::ostream& ioOut) = 0;

private:
    const KRX::String mName;
    const KRX::String mHelp;
};

/// [any thread]
namespace CommandRegistry
{
using Creator = std::unique_ptr<Command> (*)(const KRX::String& inName, const KRX::String& inHelp);

/// Takes the place of any command of that name.
KRX_EXPORT void RegisterCommand(KRX::StringView inName, KRX::StringView inHelp, Creator inCreator);

/// A new object of that command; null if there is none.
KRX_EXPORT std::unique_ptr<Command> CreateCommand(KRX::StringView inName);

/// Runs "name arguments" on this thread; false if there is no such command.
KRX_EXPORT bool ExecuteLine(KRX::StringView inLine, std::ostream& ioOut);
} // namespace CommandRegistry
} // namespace zefkit::console
