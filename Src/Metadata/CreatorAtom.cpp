/*
 * Reads and writes the note in a file's XMP data that tells which program made it, and starts that
 * program. FindExecutable checks the note's texts and looks up the program in the Windows
 * registry. IsInstalled and Launch both rely on it, so they agree on what can be started, and
 * Launch then builds the arguments from the flags and the media path.
 */
#include "Src/Metadata/CreatorAtom.h"

#include "KRXFoundation/PathUtils.h"
#include "KRXFoundation/RegistryKey.h"
#include "KRXFoundation/StringUtils.h"
#include "System/Process.h"

#include <algorithm>

namespace QLN
{
namespace
{
// The sizes, with their terminators, of the buffers into which the system reads these texts. A longer one fails.

constexpr std::size_t kMaxExecutableSize = 260;
constexpr std::size_t kMaxCommandSize = 260;

// Counts bytes in the multi-byte form, not characters, and leaves one for the terminator: in a
// buffer of 260, a text of 259 bytes fits and one of 260 doesn't.
bool Fits(KRX::StringView inText, std::size_t inSize)
{
    return KRX::StringUtils::ToMultiByte(inText).size() < inSize;
}

XMP::Path WindowsField(std::string_view inName)
{
    return XMP::Path(XMP::Schema::kCreatorAtom, "windowsAtom").Field(inName);
}

XMP::Path ApplicationCodePath()
{
    return XMP::Path(XMP::Schema::kCreatorAtom, "macAtom").Field("applicationCode");
}

XMP::Path InvocationEventPath()
{
    return XMP::Path(XMP::Schema::kCreatorAtom, "macAtom").Field("invocationAppleEvent");
}

/// One of the marks, then letters or digits.
bool IsMarkedWord(std::string_view inText, std::string_view inMarks)
{
    const auto isLetterOrDigit = [](char inCharacter)
    {
        return (inCharacter >= 'a' && inCharacter <= 'z') || (inCharacter >= 'A' && inCharacter <= 'Z') ||
               (inCharacter >= '0' && inCharacter <= '9');
    };
    // A mark alone is not enough. For extensions ".abc" passes, while ".", "abc" and ".a b" don't.
    return inText.size() > 1 && inMarks.find(inText.front()) != std::string_view::npos &&
           std::ranges::all_of(inText.substr(1), isLetterOrDigit);
}

bool IsExtension(std::string_view inText)
{
    return IsMarkedWord(inText, ".");
}

// Goes in two steps, from the extension to its class name and from there to the class's open
// command. So ".abc" may lead to "abcfile", and the command is then looked for under
// "abcfile\shell\open". Nothing is returned if either text is missing or too long.
std::optional<KRX::String> GetOpenCommand(std::string_view inExtension, std::size_t inMaxClassNameSize)
{
    if (!IsExtension(inExtension))
        return {};
    const std::optional<KRX::String> className =
        KRX::RegistryKey::InClassesRoot(KRX::MakeString(inExtension)).GetString(KRX::RegistryKey::kDefaultValue);
    // An empty class name would make the next key start with a backslash and belong to no class.
    if (!className || className->empty() || !Fits(*className, inMaxClassNameSize))
        return {};
    std::optional<KRX::String> command =
        KRX::RegistryKey::InClassesRoot(*className + u"\\shell\\open").GetString("command");
    return command && Fits(*command, kMaxCommandSize) ? command : std::nullopt;
}

/// A blank at the end of the flags asks for the path to be an argument of its own.
std::pair<std::string_view, bool> SplitFlags(std::string_view inFlags)
{
    // Only one blank is taken off: "-open " gives "-open" and true, and "-open" gives "-open" and
    // false. The result is a view into inFlags, which has to outlive it.
    const bool endsInBlank = inFlags.ends_with(' ');
    return {inFlags.substr(0, inFlags.size() - (endsInBlank ? 1 : 0)), endsInBlank};
}

/// The command's first word, which is in quotes if it has blanks.
KRX::String GetExecutable(KRX::StringView inCommand)
{
    const bool isQuoted = inCommand.starts_with(u'"');
    inCommand.remove_prefix(isQuoted ? 1 : 0);
    // The command "C:\Program Files\Abc\abc.exe" "%1" gives the path between the first pair of
    // quotes. Without quotes the word ends at the first blank, or at the end of the command if
    // there is none.
    const KRX::StringView executable = inCommand.substr(0, inCommand.find(isQuoted ? u'"' : u' '));

    // The program starts in its own folder, from where a relative path would lead elsewhere.
    const bool isBareName = KRX::PathUtils::GetFullDirectoryPart(executable).empty();
    return isBareName ? KRX::String(executable) : KRX::PathUtils::ToNormalizedPath(executable);
}
} // namespace

XMP::Path NotePaths::Extension()
{
    return WindowsField("extension");
}

XMP::Path NotePaths::InvocationFlags()
{
    return WindowsField("invocationFlags");
}

XMP::Path NotePaths::CreatorTool()
{
    return {XMP::Schema::kBasic, "CreatorTool"};
}

XMP::Path NotePaths::ProjectPath()
{
    return WindowsField("uncProjectPath");
}

XMP::Path NotePaths::ProjectType()
{
    return XMP::Path(XMP::Schema::kDynamicMedia, "projectRef").Field("type");
}

CreatorAtom::CreatorAtom(std::string_view inExtension, std::string_view inInvocationFlags,
                         std::int32_t inApplicationCode, std::int32_t inInvocationAppleEvent)
    : mApplicationCode(inApplicationCode), mInvocationAppleEvent(inInvocationAppleEvent), mExtension(inExtension),
      mInvocationFlags(inInvocationFlags)
{
}

// All four values must be there, or the object stays as it was and the answer is false. Only the
// creator tool may be missing, and is then empty.
bool CreatorAtom::ReadFromXMP(const XMP::Meta& inMeta)
{
    const std::optional<std::string> extension = inMeta.GetText(NotePaths::Extension());
    if (!extension)
        return false;
    const std::optional<std::string> flags = inMeta.GetText(NotePaths::InvocationFlags());
    const std::optional<std::int32_t> applicationCode = inMeta.GetInteger(ApplicationCodePath());
    const std::optional<std::int32_t> event = inMeta.GetInteger(InvocationEventPath());
    if (!flags || !applicationCode || !event)
        return false;

    *this = CreatorAtom(*extension, *flags, *applicationCode, *event);
    // Set after the assignment, which replaces the whole object and would wipe it out.
    mCreatorTool = inMeta.GetText(NotePaths::CreatorTool()).value_or("");
    return true;
}

void CreatorAtom::WriteToXMP(XMP::Meta& ioMeta) const
{
    // Checked before anything is written, so a note that names no program on either system leaves
    // ioMeta unchanged.
    if (mExtension.empty() && mApplicationCode == 0)
        throw invalid_creator_atom_exception();
    ioMeta.SetText(NotePaths::Extension(), mExtension);
    ioMeta.SetText(NotePaths::InvocationFlags(), mInvocationFlags);
    ioMeta.SetInteger(ApplicationCodePath(), mApplicationCode);
    ioMeta.SetInteger(InvocationEventPath(), mInvocationAppleEvent);
}

CreatorAtom CreatorAtom::FromRecord(std::string_view inExtension, std::string_view inInvocationFlags)
{
    CreatorAtom creator(inExtension, inInvocationFlags);
    // A creator from a record has its own limit for the class name, which FindExecutable hands to
    // GetOpenCommand.
    creator.mMaxClassNameSize = kMaxRecordClassNameSize;
    return creator;
}

bool CreatorAtom::IsInstalled() const
{
    // Tells that the registry names a usable command. Whether the program's file exists is not
    // tested.
    return std::holds_alternative<KRX::String>(FindExecutable());
}

void CreatorAtom::Launch(KRX::StringView inMediaPath, PathPlacement inPlacement) const
{
    const std::variant<KRX::String, CreatorAtomResult> found = FindExecutable();
    if (const CreatorAtomResult* const reason = std::get_if<CreatorAtomResult>(&found))
        throw launch_failed_exception(*reason);
    const auto& executable = std::get<KRX::String>(found);

    // Being absolute, the path can't be taken for a switch, and means the same in the program's folder.
    const auto [flags, endsInBlank] = SplitFlags(mInvocationFlags);
    const std::string path = KRX::PathUtils::ToNativePath(KRX::PathUtils::ToNormalizedPath(inMediaPath));
    // The program itself is the first argument, as is the custom on the command line.
    std::vector<std::string> arguments{KRX::PathUtils::ToNativePath(executable)};
    if (!flags.empty())
        arguments.emplace_back(flags);
    // Flags "-open" and the path C:\a.abc make one argument, "-openC:\a.abc", if joining is
    // wanted. A blank after the flags overrides that and makes two. Without flags the last
    // argument is the program, so nothing may be joined to it.
    if (!flags.empty() && !endsInBlank && inPlacement == PathPlacement::kJoinedToFlags)
        arguments.back() += path;
    else if (!path.empty())
        arguments.push_back(path);

    // Empty when the command was a bare name without a folder.
    const std::string folder = KRX::PathUtils::ToNativePath(KRX::PathUtils::GetFullDirectoryPart(executable));
    if (KRX::ResultFailed(System::LaunchProcess(arguments, folder)))
        throw launch_failed_exception(kCreatorAtomLaunchFailed);
}

std::variant<KRX::String, CreatorAtomResult> CreatorAtom::FindExecutable() const
{
    const auto [flags, endsInBlank] = SplitFlags(mInvocationFlags);
    // The form is checked before the registry is read. A lone blank is refused too: the flags are
    // then not empty, but no marked word is left once the blank is taken off.
    if (!IsExtension(mExtension) || !(mInvocationFlags.empty() || IsMarkedWord(flags, "-/")))
        return kCreatorAtomLaunchFailed;

    const std::optional<KRX::String> command = GetOpenCommand(mExtension, mMaxClassNameSize);
    if (!command)
        return kCreatorAtomNoOpenCommand;
    KRX::String executable = GetExecutable(*command);
    // Tested on the normalized path, which may be longer than the text in the command.
    if (!Fits(executable, kMaxExecutableSize))
        return kCreatorAtomPathTooLong;
    return executable;
}
} // namespace QLN
