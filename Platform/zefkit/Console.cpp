/*
 * Keeps one process-wide table from a command's name to its help text and the function that makes
 * it. A typed line is trimmed and split at its first blank: the first word finds the creator, and
 * the fresh object runs once with the rest, so it carries no state to the next line.
 */
#include "zefkit/Console.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/SharedMap.h"

namespace zefkit::console::CommandRegistry
{
namespace
{
struct Registration
{
    KRX::String mHelp;
    Creator mCreator = nullptr;
};

auto& Commands()
{
    static KRX::Immortal<KRX::SharedMap<KRX::String, Registration>> sCommands;
    return *sCommands;
}

constexpr KRX::StringView kBlanks = u" \t\r\n";

KRX::StringView Trim(KRX::StringView inText)
{
    const std::size_t first = inText.find_first_not_of(kBlanks);
    // Text of blanks alone stops here, since substr would throw on npos. Otherwise " a b " has
    // first 1 and last 3, which makes 3 characters: "a b".
    return first == KRX::StringView::npos ? u"" : inText.substr(first, inText.find_last_not_of(kBlanks) + 1 - first);
}
} // namespace

void RegisterCommand(KRX::StringView inName, KRX::StringView inHelp, Creator inCreator)
{
    Commands().Set(inName, {KRX::String(inHelp), inCreator});
}

std::unique_ptr<Command> CreateCommand(KRX::StringView inName)
{
    const auto registration = Commands().Find(inName);
    return registration ? registration->mCreator(KRX::String(inName), registration->mHelp) : nullptr;
}

bool ExecuteLine(KRX::StringView inLine, std::ostream& ioOut)
{
    const KRX::StringView line = Trim(inLine);
    // Without a blank, find_first_of gives npos and the whole line is the name.
    const KRX::StringView name = line.substr(0, line.find_first_of(kBlanks));
    const std::unique_ptr<Command> command = CreateCommand(name);
    if (command)
        command->Execute(KRX::String(Trim(line.substr(name.size()))), ioOut);
    return command != nullptr;
}
} // namespace zefkit::console::CommandRegistry
