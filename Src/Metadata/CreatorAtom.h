#pragma once

#include "KRXFoundation/FourCC.h"
#include "KRXFoundation/String.h"
#include "QLN/Inc/EmbeddedRecords.h"
#include "XMP/Meta.h"

#include <array>
#include <variant>

namespace QLN
{
/// Where the creator note and the project link lie in a file's XMP.
namespace NotePaths
{
XMP::Path Extension();
XMP::Path InvocationFlags();
XMP::Path CreatorTool();
XMP::Path ProjectPath();
XMP::Path ProjectType();
} // namespace NotePaths

/// The values of the project's type, in the order of ProjectLinkType.
inline constexpr std::array kProjectLinkTypeNames{"movie", "still", "audio", "custom"};

/// The note of which application made a file. It comes out of that file, so its texts are not trusted: the extension
/// must be a dot and letters or digits, and the flags nothing or one switch.
class CreatorAtom
{
public:
    class invalid_creator_atom_exception : public std::exception
    {
    };

    class launch_failed_exception : public std::exception
    {
    public:
        explicit launch_failed_exception(CreatorAtomResult inReason) : mReason(inReason) {}
        CreatorAtomResult GetReason() const { return mReason; }

    private:
        CreatorAtomResult mReason;
    };

    /// Where the media's path goes after flags that don't end in a blank.
    enum class PathPlacement
    {
        kOwnArgument,
        kJoinedToFlags,
    };

    CreatorAtom() = default;
    CreatorAtom(std::string_view inExtension, std::string_view inInvocationFlags, std::int32_t inApplicationCode = 0,
                std::int32_t inInvocationAppleEvent = 0);

    /// A note from a plug-in's record, which may name a class of any length that the registry takes.
    static CreatorAtom FromRecord(std::string_view inExtension, std::string_view inInvocationFlags);

    /// False unless the tree has both texts and both codes.
    bool ReadFromXMP(const XMP::Meta& inMeta);

    /// Throws invalid_creator_atom_exception for a note that names no application.
    void WriteToXMP(XMP::Meta& ioMeta) const;

    /// Launch would start a program: the texts are good, the extension names a class that has an open command, and
    /// the class name, the command and its program are short enough.
    bool IsInstalled() const;

    /// Starts that command's program, without the command's own arguments and without a shell.
    /// Throws launch_failed_exception.
    void Launch(KRX::StringView inMediaPath, PathPlacement inPlacement = PathPlacement::kOwnArgument) const;

    const std::string& GetCreatorName() const { return mCreatorTool; }

private:
    /// What a class's name may have, with its terminator, in a note from a file, and in one from a record.
    static constexpr std::size_t kMaxClassNameSize = 128;
    static constexpr std::size_t kMaxRecordClassNameSize = 260;

    /// The program, or why there is none.
    std::variant<KRX::String, CreatorAtomResult> FindExecutable() const;

    std::size_t mMaxClassNameSize = kMaxClassNameSize;
    std::int32_t mApplicationCode = 0;
    std::int32_t mInvocationAppleEvent = 0;
    std::string mExtension;
    std::string mInvocationFlags;
    std::string mCreatorTool;
};

// The notes of the applications that can open their files again.

struct LumivarEditOriginal final : CreatorAtom
{
    LumivarEditOriginal() : CreatorAtom(".lvp", "-ep", KRX::FourCC("Lmvr"), KRX::FourCC("Cr8r")) {}
};

struct TonvaleEditOriginal final : CreatorAtom
{
    TonvaleEditOriginal() : CreatorAtom(".tvx", "-EIA ", 0, KRX::FourCC("Cr8r")) {}
};

struct TessalyEditOriginal final : CreatorAtom
{
    TessalyEditOriginal() : CreatorAtom(".tslx", "/L", KRX::FourCC("Tsly"), KRX::FourCC("CRTs")) {}
};
} // namespace QLN
