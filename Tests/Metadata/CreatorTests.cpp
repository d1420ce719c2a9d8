/*
 * Checks how a file's note about its creator, an extension with flags, leads to the launch of the
 * application registered for that extension. The fixture registers a shell script that writes down
 * its arguments, and TakeArguments waits for that file, reads it and removes it. Many cases go two
 * ways, through a CreatorAtomRecord and through a note in XMP, because the two differ in how they
 * join arguments, report errors and limit lengths. A test has to take the arguments of one launch
 * before it starts the next, or it would read the wrong ones.
 */
#include "KDM/Application.h"
#include "KRXFoundation/RegistryKey.h"
#include "KRXFoundation/StringUtils.h"
#include "QLN/Inc/EmbeddedMetadata.h"
#include "Src/Metadata/CreatorAtom.h"
#include "Tests/Metadata/MetadataFixtures.h"

namespace QLN
{
namespace
{
using namespace Testing;
namespace fs = std::filesystem;

/// An application that notes its arguments in the folder in which it starts.
class Creator : public testing::Test
{
protected:
    Creator()
    {
        // Every argument gets its own brackets, so joined and split arguments look different. The
        // file is written under another name and then renamed, so that a waiting test can't read
        // half of it.
        WriteFile(mProgram, "#!/bin/sh\nprintf '[%s]' \"$@\" >part; mv part arguments\n");
        fs::permissions(mProgram, fs::perms::owner_all);
        // The quotes are needed as the path contains a blank. What follows the program here is
        // dropped at launch: no expected result contains --dropped or %1.
        Register(u".tslx", u'"' + mProgram + u"\" --dropped \"%1\"");
    }

    static void Register(const KRX::String& inExtension, const KRX::String& inCommand, KRX::String inClass = {})
    {
        if (inClass.empty())
            inClass = u"Class" + inExtension;
        // The lookup takes two steps, from the extension to a class name and from the class to its
        // open command, so both entries must be saved.
        KRX::RegistryKey extension = KRX::RegistryKey::InClassesRoot(inExtension);
        extension.SetString(KRX::RegistryKey::kDefaultValue, inClass);
        KRX::RegistryKey verb = KRX::RegistryKey::InClassesRoot(inClass + u"\\shell\\open");
        verb.SetString("command", inCommand);
        EXPECT_TRUE(KRX::ResultSucceeded(extension.Save()) && KRX::ResultSucceeded(verb.Save()));
    }

    static XMP::Meta MakeNote(std::string_view inExtension, std::string_view inFlags)
    {
        XMP::Meta meta = XMP::Meta::Create();
        CreatorAtom(inExtension, inFlags, 1).WriteToXMP(meta);
        return meta;
    }

    static CreatorAtomRecord MakeRecord(std::string_view inExtension, std::string_view inFlags)
    {
        CreatorAtomRecord record{};
        CR8R_InitializeCreatorAtom(&record);
        // copy adds no terminator and stops at the size of the field, so flags that fill the field
        // run right up to what follows. Shorter ones end at the zeros set above.
        inExtension.copy(record.mExtension, sizeof record.mExtension);
        inFlags.copy(record.mInvocationFlags, sizeof record.mInvocationFlags);
        return record;
    }

    std::string TakeArguments() const
    {
        const fs::path file = fs::path(mProgram).parent_path() / "arguments";
        // The program runs as a process of its own, so its file may appear well after the launch
        // has returned.
        EXPECT_TRUE(PumpUntil([&] { return exists(file); }));
        const std::string arguments = ReadFile(file);
        remove(file);
        return arguments;
    }

    StartedLibrary mLibrary;
    const KRX::String mProgram = mLibrary / "My Tools/editor";
};

TEST_F(Creator, EachKnownApplicationEmbedsItsOwnNote)
{
    using enum KDM::ApplicationType;
    // Extension, flags and application code, joined by bars. An unknown application leaves all
    // three empty.
    const std::pair<KDM::ApplicationType, std::string> cases[] = {{kLumivar, ".lvp|-ep|1282242162"},
                                                                  {kTonvale, ".tvx|-EIA |0"},
                                                                  {kTessaly, ".tslx|/L|1416850553"},
                                                                  {kOther, "||"}};
    for (const auto& [type, note] : cases)
    {
        KDM::SetApplicationInfo({.mType = type});
        XMP::Meta meta = XMP::Meta::Create();
        EmbedCreatorAtom(meta);
        meta.SetText(NotePaths::CreatorTool(), "Édit");
        // Goes through text and back, so the checks see what would survive in a file, such as the
        // blank at the end of -EIA.
        meta = XMP::Meta::Parse(meta.Serialize());

        const auto text = [&](const XMP::Path& inPath) { return meta.GetText(inPath).value_or(""); };
        EXPECT_EQ(text(NotePaths::Extension()) + '|' + text(NotePaths::InvocationFlags()) + '|' +
                      text(XMP::Path(XMP::Schema::kCreatorAtom, "macAtom").Field("applicationCode")),
                  note);
        EXPECT_EQ(CanInvokeEmbeddedCreator(meta), type == kTessaly) << "only that one is installed";
        EXPECT_EQ(GetEmbeddedCreatorName(meta), type == kTessaly ? u"Édit" : u"");
    }
}

TEST_F(Creator, TheMediaPathIsAbsoluteAndStaysOneArgument)
{
    // A shell would split or expand this name, and the leading dash could pass for an option. Made
    // absolute, it begins with a slash.
    const std::string name = "-a \"b\" $(c);.wav";
    EXPECT_EQ(InvokeEmbeddedCreator(MakeNote(".tslx", "/L"), KRX::MakeString(name)), kKRNoError);
    EXPECT_EQ(TakeArguments(), "[/L][" + (fs::current_path() / name).string() + "]");

    // A record's flags are put directly before the path, so -ep and the path become one argument,
    // while the blank that ends -EIA separates them. A note's flags, as above, are an argument of
    // their own.
    const std::pair<const char*, const char*> cases[] = {{"-ep", "[-ep/a b.wav]"},
                                                         {"-EIA ", "[-EIA][/a b.wav]"},
                                                         {"", "[/a b.wav]"},
                                                         {"-sixteenlettersX", "[-sixteenlettersX/a b.wav]"}};
    for (const auto& [flags, arguments] : cases)
    {
        CreatorAtomRecord record = MakeRecord(".tslx", flags);
        // The last case has 16 characters and no terminator. Reading on into this field would add
        // an exclamation mark to the argument.
        record.mCreatorTool[0] = '!'; // Follows flags that fill their field.
        EXPECT_EQ(CR8R_InvokeCreator(&record, u"/a b.wav"), kCreatorAtomNoError);
        EXPECT_EQ(TakeArguments(), arguments);
    }
}

TEST_F(Creator, AnUnquotedCommandEndsAtItsFirstBlank)
{
    // An unquoted path can't contain a blank, so the link offers the same folder under a name
    // without one.
    fs::create_directory_symlink(fs::path(mProgram).parent_path(), mLibrary / "Tools");
    Register(u".tvx", mLibrary / "Tools/editor -x");
    const CreatorAtomRecord record = MakeRecord(".tvx", "-go ");
    EXPECT_EQ(CR8R_InvokeCreator(&record, u""), kCreatorAtomNoError);
    // The -x from the registered command is gone, and an empty media path adds no argument.
    EXPECT_EQ(TakeArguments(), "[-go]");
}

TEST_F(Creator, TextsFromAFileCannotChangeWhatIsRun)
{
    // Registers the extension without its dot as well, so that this case fails because of its form
    // and not for want of a command.
    Register(u"tslx", u'"' + mProgram + u'"');
    const std::pair<const char*, const char*> cases[] = {{".tslx", "-a -b"}, {".tslx", "--long"}, {".tslx", "/etc/x"},
                                                         {".tslx", "word"},  {".tslx", "-"},      {".tslx", "-a  "},
                                                         {"tslx", "-a"},     {".tslx\\x", "-a"}};
    for (const auto& [extension, flags] : cases)
    {
        const CreatorAtomRecord record = MakeRecord(extension, flags);
        EXPECT_EQ(CR8R_InvokeCreator(&record, u"/a.wav"), kCreatorAtomLaunchFailed) << extension << flags;
        EXPECT_EQ(InvokeEmbeddedCreator(MakeNote(extension, flags), u"/a.wav"), kKRFailed) << extension << flags;
    }
}

TEST_F(Creator, EachFailureHasItsNumberAndOnlyWhatTheLaunchTakesIsInstalled)
{
    // A command has room for 259 bytes. Made absolute, the relative path is longer than a program's may be.
    const KRX::String quoted = u'"' + mProgram + u"\" ";
    // Filled up to exactly 259 characters, which still works; the next has 260 and counts as
    // having no command at all.
    Register(u".edge", quoted + KRX::String(259 - quoted.size(), u'x'));
    Register(u".huge", quoted + KRX::String(260 - quoted.size(), u'x'));
    Register(u".long", KRX::String(250, u'x') + u"/editor");
    Register(u".gone", mLibrary / "missing");
    // Installed means that a launch would be attempted. A missing program thus counts as installed
    // although starting it fails, while flags that would be refused make even a working program
    // count as not installed.
    const struct
    {
        const char* mExtension;
        const char* mFlags;
        int mResult;
        bool mIsInstalled;
    } cases[] = {
        {".edge", "/L", kCreatorAtomNoError, true},          {".none", "", kCreatorAtomNoOpenCommand, false},
        {".huge", "", kCreatorAtomNoOpenCommand, false},     {".long", "", kCreatorAtomPathTooLong, false},
        {".edge", "-a -b", kCreatorAtomLaunchFailed, false}, {".gone", "", kCreatorAtomLaunchFailed, true},
    };
    for (const auto& [extension, flags, result, isInstalled] : cases)
    {
        SCOPED_TRACE(extension + std::string(flags));
        const CreatorAtomRecord record = MakeRecord(extension, flags);
        // Starts as the opposite of what is expected, so a call that doesn't write its result
        // fails.
        bool isRecordInstalled = !isInstalled;
        EXPECT_EQ(CR8R_InvokeCreator(&record, u"/a.wav"), result);
        if (result == kCreatorAtomNoError)
        {
            EXPECT_EQ(TakeArguments(), "[/L/a.wav]");
        }
        EXPECT_EQ(CR8R_CreatorInstalled(&record, &isRecordInstalled), kCreatorAtomNoError);
        EXPECT_EQ(isRecordInstalled, isInstalled);

        XMP::Meta note = MakeNote(extension, flags);
        note.SetText(NotePaths::CreatorTool(), "Édit");
        EXPECT_EQ(CanInvokeEmbeddedCreator(note), isInstalled);
        EXPECT_EQ(GetEmbeddedCreatorName(note), isInstalled ? u"Édit" : u"");
        // The way through XMP reports every kind of failure as the same kKRFailed.
        EXPECT_EQ(InvokeEmbeddedCreator(note, u"/a.wav"), result == kCreatorAtomNoError ? kKRNoError : kKRFailed);
        if (result == kCreatorAtomNoError)
        {
            EXPECT_EQ(TakeArguments(), "[/L][/a.wav]");
        }
    }

    CreatorAtomRecord record = MakeRecord(".tslx", "");
    record.mMajorVersion = 2;
    EXPECT_EQ(CR8R_InvokeCreator(&record, u"/a.wav"), kCreatorAtomBadVersion);
    // The version is still wrong after the swap, so the new result shows that the magic is checked
    // first.
    CR8R_SwapCreatorAtom(&record);
    EXPECT_EQ(CR8R_InvokeCreator(&record, u"/a.wav"), kCreatorAtomBadMagic);
    EXPECT_EQ(CR8R_InvokeCreator(nullptr, u"/a.wav"), kCreatorAtomNullRecord);
}

TEST_F(Creator, ANoteFromAFileNamesAShorterClassThanARecordMay)
{
    // A note can lead to a class name of up to 127 characters. The record accepts 128 too, so the
    // second round succeeds through one way and fails through the other.
    for (const std::size_t size : {127, 128})
    {
        SCOPED_TRACE(size);
        const std::string extension = ".c" + std::to_string(size);
        Register(KRX::MakeString(extension), u'"' + mProgram + u'"', KRX::String(size, u'c'));
        const bool fits = size < 128;
        EXPECT_EQ(CanInvokeEmbeddedCreator(MakeNote(extension, "")), fits);
        EXPECT_EQ(InvokeEmbeddedCreator(MakeNote(extension, ""), u"/a.wav"), fits ? kKRNoError : kKRFailed);
        if (fits)
        {
            EXPECT_EQ(TakeArguments(), "[/a.wav]");
        }

        const CreatorAtomRecord record = MakeRecord(extension, "");
        bool isInstalled = false;
        EXPECT_EQ(CR8R_CreatorInstalled(&record, &isInstalled), kCreatorAtomNoError);
        EXPECT_TRUE(isInstalled);
        EXPECT_EQ(CR8R_InvokeCreator(&record, u"/a.wav"), kCreatorAtomNoError);
        EXPECT_EQ(TakeArguments(), "[/a.wav]");
    }
}

TEST_F(Creator, ANullTreeOrAnIncompleteNoteIsNoNote)
{
    XMP::Meta meta = MakeNote(".tslx", "/L");
    // Without its flags the note is incomplete, and it is then treated like a missing one.
    meta.Delete(NotePaths::InvocationFlags());
    // An empty atom can't be written, and throws instead of leaving a partial note.
    EXPECT_THROW(CreatorAtom().WriteToXMP(meta), CreatorAtom::invalid_creator_atom_exception);
    for (const XMP::Meta& tree : {meta, XMP::Meta()})
    {
        EXPECT_FALSE(CanInvokeEmbeddedCreator(tree));
        EXPECT_EQ(InvokeEmbeddedCreator(tree, u"/a.wav"), kKRFailed);
        // Works on any tree that exists, with or without a usable note. On a null tree it does
        // nothing, and the path reads back as empty.
        EmbedProjectPath(tree, u"/Cüt.tslx");
        EXPECT_EQ(GetEmbeddedProjectPath(tree), tree ? u"/Cüt.tslx" : u"");
    }
    EXPECT_EQ(meta.GetText(NotePaths::ProjectType()), "movie");
}
} // namespace
} // namespace QLN
