/*
 * Exercises FileReplacement on real folders: Begin makes a copy of a file, WhileNamed gives the
 * copy a name for as long as a change needs it, and Commit brings the result back. The first tests
 * compare folder listings between those steps to see which hidden names appear, stay or vanish.
 * The later ones fork a child, as another user or under a file size limit, and the parent then
 * inspects what the child left on disk. There the file is updated in place, with a backup under
 * pelorin/backups in XDG_STATE_HOME, which Recover later puts back or drops.
 */
#include "System/FileReplacement.h"
#include "Tests/Support/Folders.h"
#include "Tests/Support/Program.h"

#include <gmock/gmock.h>

#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

namespace System
{
namespace
{
namespace fs = std::filesystem;
using Testing::ReadFile;
using Testing::WriteFile;

// Directory iteration has no fixed order, so a caller that expects more than one name has to match
// without order. Hidden names are listed as well, which the tests rely on.
std::vector<std::string> ListFolder(const fs::path& inFolder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(inFolder))
        names.push_back(entry.path().filename());
    return names;
}

TEST(FileReplacement, NamesNoCopyButThoseOfTheDeadAndRemovesOnlyThose)
{
    const Testing::TemporaryFolder folder;
    const fs::path& path = folder.GetPath();
    WriteFile(path / "a.txt", "old a");
    WriteFile(path / "b.txt", "old b");
    // The first name has the form of a copy whose process is gone, and the second adds the suffix
    // of a file that a change left beside it. The foreign name shares only the prefix, so it must
    // survive the clearing.
    const std::string dead = ".pelorin-0123abcd-0000-4000-8000-00000000beef.txt";
    const std::string dead2 = dead + "._00_";
    const std::string foreign = ".pelorin-not-one-of-ours.txt";
    WriteFile(path / dead, "left over");
    WriteFile(path / dead2, "left over");
    WriteFile(path / foreign, "theirs");

    FileReplacement a;
    // Begin clears both leftovers before the first listing. The same listing shows that the new
    // copy has no name in the folder yet, although GetCopyPath can already be read.
    ASSERT_EQ(a.Begin(folder / "a.txt"), kKRNoError);
    EXPECT_THAT(ListFolder(path), testing::UnorderedElementsAre("a.txt", "b.txt", foreign));
    EXPECT_EQ(ReadFile(a.GetCopyPath()), "old a");

    // The leftover is planted again so that the second Begin, which runs while the first copy is
    // named, has something that it must refrain from removing.
    WriteFile(path / dead, "left over");
    const KRX::Result named = a.WhileNamed(
        [&](const KRX::String& inNamed)
        {
            // While this copy has a name, nobody may remove the names of copies in the folder.
            FileReplacement b;
            ASSERT_EQ(b.Begin(folder / "b.txt"), kKRNoError);

            // Whoever opens the name gets the copy, and no descriptor of their own.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(fs::path(inNamed))));
            EXPECT_EQ(ReadFile(fs::path(inNamed)), "old a");
            // The stream is a temporary, so the text is written out and the file closed by the end
            // of this statement.
            std::ofstream(fs::path(inNamed), std::ios::app) << ", new";
            EXPECT_EQ(b.Commit(), kKRNoError);
        });
    ASSERT_EQ(named, kKRNoError);
    const auto isTheCopy = testing::AllOf(testing::StartsWith(".pelorin-"), testing::Ne(dead), testing::Ne(foreign));
    // The planted leftover is still there, and so is the name of the copy of a.txt. Its middle
    // part can't be known, hence a matcher by prefix that excludes the two known names.
    EXPECT_THAT(ListFolder(path), testing::UnorderedElementsAre("a.txt", "b.txt", dead, foreign, isTheCopy));

    EXPECT_EQ(a.Commit(), kKRNoError);
    EXPECT_EQ(ReadFile(path / "a.txt"), "old a, new");
    EXPECT_EQ(ReadFile(path / "b.txt"), "old b");
    // Commit takes away the name of its own copy but doesn't sweep the folder, so the planted
    // leftover outlasts it.
    EXPECT_THAT(ListFolder(path), testing::UnorderedElementsAre("a.txt", "b.txt", dead, foreign));
}

// Plays a program that saves by writing a new file and renaming it over the old one. The copy's
// name then leads to another inode than the one Begin made, and Commit must bring that inode to
// a.txt with the mode a.txt had.
TEST(FileReplacement, TakesTheFileThatAChangeMadeInTheCopysPlaceAndRemovesWhatItLeftBeside)
{
    const Testing::TemporaryFolder folder;
    const fs::path& path = folder.GetPath();
    WriteFile(path / "a.txt", "old");
    // The mode is 0640. Under the common umask 022 a new file would get 0644, so the check at the
    // end tells a mode that was carried over from a default one.
    fs::permissions(path / "a.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    FileReplacement replacement;
    ASSERT_EQ(replacement.Begin(folder / "a.txt"), kKRNoError);
    const KRX::Result named = replacement.WhileNamed(
        [&](const KRX::String& inNamed)
        {
            const fs::path copy(inNamed);
            // The file ending in "._00_" goes away with the rename, while "._01_" stays beside the
            // copy for the replacement to remove.
            WriteFile(copy.string() + "._00_", ReadFile(copy) + " and new");
            WriteFile(copy.string() + "._01_", "scrap");
            fs::rename(copy.string() + "._00_", copy);
        });
    ASSERT_EQ(named, kKRNoError);
    // The path must now lead to the file that was renamed into place. If it still led to the first
    // inode, "old" would be read here.
    EXPECT_EQ(ReadFile(replacement.GetCopyPath()), "old and new");

    ASSERT_EQ(replacement.Commit(), kKRNoError);
    EXPECT_EQ(ReadFile(path / "a.txt"), "old and new");
    EXPECT_EQ(fs::status(path / "a.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_THAT(ListFolder(path), testing::ElementsAre("a.txt"));
}

TEST(FileReplacement, ACopyThatAChangeTookAwayCantBeCommitted)
{
    const Testing::TemporaryFolder folder;
    WriteFile(folder.GetPath() / "a.txt", "old");
    {
        // The inner scope destroys the replacement before the folder is listed, so the listing
        // also covers what its destructor does.
        FileReplacement replacement;
        ASSERT_EQ(replacement.Begin(folder / "a.txt"), kKRNoError);
        // The lambda itself reports nothing: WhileNamed finds out after it that the name is gone.
        // Commit then fails too, and a.txt keeps its bytes.
        EXPECT_EQ(replacement.WhileNamed([](const KRX::String& inNamed) { fs::remove(fs::path(inNamed)); }), kKRFailed);
        EXPECT_EQ(replacement.Commit(), kKRFailed);
    }
    EXPECT_EQ(ReadFile(folder.GetPath() / "a.txt"), "old");
    EXPECT_THAT(ListFolder(folder.GetPath()), testing::ElementsAre("a.txt"));
}
// Recover is given the link, but the leftovers lie beside its target in media, so the link must be
// resolved before the folder is searched.
TEST(FileReplacement, RecoveryRemovesWhatTheDeadLeftWhereTheFileReallyLies)
{
    const Testing::TemporaryFolder folder;
    const fs::path& path = folder.GetPath();
    fs::create_directory(path / "media");
    WriteFile(path / "media" / "a.txt", "a");
    fs::create_symlink(path / "media" / "a.txt", path / "link.txt");
    const std::string dead = ".pelorin-0123abcd-0000-4000-8000-00000000beef.txt";
    for (const std::string& name : {dead, dead + "._00_"})
        WriteFile(path / "media" / name, "left over");

    // The second round finds a leftover planted after the first sweep, so Recover may not remember
    // a folder as done. What the second round plants at its end isn't checked.
    for (int time = 0; time < 2; ++time)
    {
        FileReplacement::Recover(folder / "link.txt");
        EXPECT_THAT(ListFolder(path / "media"), testing::ElementsAre("a.txt"));
        WriteFile(path / "media" / dead, "left over again");
    }
}
struct User
{
    uid_t mUser = 0;
    gid_t mGroup = 0;
};

/// A user that isn't this process's, made where the test may make one.
std::optional<User> GetOtherUser()
{
    constexpr const char* kName = "pelorin-tester";
    // Adding an account and switching to it both need the superuser, so for others the answer is
    // empty.
    if (geteuid() != 0)
        return {};
    // The account stays on the machine, and later runs find it by its name. If useradd fails, the
    // lookup below gives null and the answer is empty too.
    if (getpwnam(kName) == nullptr)
        Testing::RunProgram({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kName});
    // The entry lies in storage that a later lookup may overwrite, so the two ids are copied out
    // at once.
    const passwd* const user = getpwnam(kName);
    return user != nullptr ? std::optional(User{user->pw_uid, user->pw_gid}) : std::nullopt;
}

/// Runs the test's steps in a child process as that user, whose own state goes to that folder. Answers whether they
/// passed.
bool RunAs(const User& inUser, const fs::path& inStateFolder, const std::function<void()>& inSteps)
{
    const pid_t child = fork();
    if (child == 0)
    {
        // The order matters: groups can be changed only while the process still has its
        // privileges, so setuid comes last.
        const bool isUser = setgroups(0, nullptr) == 0 && setgid(inUser.mGroup) == 0 && setuid(inUser.mUser) == 0;
        setenv("XDG_STATE_HOME", inStateFolder.c_str(), 1);
        EXPECT_TRUE(isUser);
        if (isUser)
            inSteps();
        // Returning would run the rest of the test a second time in the child, and exit would run
        // the handlers inherited from the parent. Failures recorded here exist only in the child's
        // memory, so the exit status has to carry them. HasFailure also counts what the parent had
        // recorded before the fork.
        _exit(testing::Test::HasFailure() ? EXIT_FAILURE : EXIT_SUCCESS);
    }
    int status = 0;
    // A child that a signal ended doesn't satisfy WIFEXITED and so counts as not passed, which
    // KillUpdateInPlace relies on.
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == EXIT_SUCCESS;
}

/// Appends to the file through a replacement.
KRX::Result Append(const fs::path& inPath, const std::string& inText)
{
    FileReplacement replacement;
    KRX::Result result = replacement.Begin(inPath.u16string());
    if (KRX::ResultSucceeded(result))
        result = replacement.WhileNamed([&](const KRX::String& inNamed)
                                        { std::ofstream(fs::path(inNamed), std::ios::app) << inText; });
    // The first step that fails decides the result. After a failed Begin or WhileNamed there is no
    // Commit, and the replacement is destroyed with its copy unused.
    return KRX::ResultSucceeded(result) ? replacement.Commit() : result;
}

// The superuser makes the files, the child appends to them as the other user, and the parent
// checks the outcome. A rename would put a new inode in the file's place, with the user as owner
// and without the second link, so the bytes must go into the existing inode.
TEST(FileReplacement, AnotherUsersFileKeepsItsOwnerModeAndLinksWhereverTheUserMayWriteIt)
{
    const std::optional<User> user = GetOtherUser();
    if (!user)
        GTEST_SKIP() << "Only the superuser can act as another user.";
    const Testing::TemporaryFolder folder;
    const fs::path& path = folder.GetPath();
    // Mode 0755 lets the child pass through the temporary folder but make no names in it.
    fs::permissions(path, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    const fs::path state = path / "state";
    fs::create_directory(state);
    // The child creates the folders for its backups below this one, so it must own it.
    ASSERT_EQ(chown(state.c_str(), user->mUser, user->mGroup), 0);

    // A shared folder with the sticky bit, one that the user can't write, and one where a new file would be the
    // user's.
    const fs::perms shared = fs::perms::all | fs::perms::sticky_bit;
    const fs::perms closed = fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write;
    const std::pair<const char*, fs::perms> folders[] = {
        {"shared", shared}, {"closed", closed}, {"open", fs::perms::all}};
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
    for (const auto& [name, permissions] : folders)
    {
        fs::create_directory(path / name);
        // The mode given at creation passes through the umask, so the exact one is set afterwards.
        fs::permissions(path / name, permissions);
        WriteFile(path / name / "take.txt", "old");
        fs::permissions(path / name / "take.txt", mode);
        // The second name raises the link count to 2 and later shows whether the inode itself
        // received the new bytes.
        fs::create_hard_link(path / name / "take.txt", path / name / "link.txt");
        // This file keeps the mode it was created with. It must be refused even in "open", where
        // the user may make, rename and remove names at will.
        WriteFile(path / name / "theirs.txt", "theirs");
    }

    EXPECT_TRUE(RunAs(*user, state,
                      [&]
                      {
                          for (const auto& [name, permissions] : folders)
                          {
                              SCOPED_TRACE(name);
                              EXPECT_TRUE(FileReplacement::IsPossible((path / name / "take.txt").u16string()));
                              EXPECT_EQ(Append(path / name / "take.txt", ", new"), kKRNoError);
                              EXPECT_FALSE(FileReplacement::IsPossible((path / name / "theirs.txt").u16string()));
                              EXPECT_EQ(Append(path / name / "theirs.txt", ", new"), kKRAccessDenied);
                          }
                      }));
    for (const auto& [name, permissions] : folders)
    {
        SCOPED_TRACE(name);
        struct stat info = {};
        ASSERT_EQ(stat((path / name / "take.txt").c_str(), &info), 0);
        // A file made by the child would carry the ids of the user instead of 0.
        EXPECT_EQ(info.st_uid, 0);
        EXPECT_EQ(info.st_gid, 0);
        EXPECT_EQ(info.st_nlink, 2);
        EXPECT_EQ(fs::status(path / name / "take.txt").permissions(), mode);
        EXPECT_EQ(ReadFile(path / name / "link.txt"), "old, new");
        EXPECT_EQ(ReadFile(path / name / "theirs.txt"), "theirs");
        EXPECT_THAT(ListFolder(path / name), testing::UnorderedElementsAre("take.txt", "link.txt", "theirs.txt"));
    }
    // The updates in place made this folder, and each of them must have removed its backup when it
    // was done.
    EXPECT_TRUE(fs::is_empty(state / "pelorin" / "backups"));
}

// The second link forces an update in place, which may begin only once a backup exists. The
// refusal must therefore come before the first byte is changed.
TEST(FileReplacement, AFileThatCantBeBackedUpWhereItMustBeUpdatedInPlaceIsNotChanged)
{
    const Testing::TemporaryFolder folder;
    WriteFile(folder.GetPath() / "take.txt", "old");
    fs::create_hard_link(folder.GetPath() / "take.txt", folder.GetPath() / "link.txt");
    // A regular file on the way to the state folder makes creating anything below it fail, which
    // stops even the superuser, unlike a missing permission.
    WriteFile(folder.GetPath() / "file", "not a folder");

    // The state lies under a file, where no folder can be made.
    const fs::path state = folder.GetPath() / "file" / "state";
    const std::optional<User> user = GetOtherUser();
    EXPECT_TRUE(RunAs(user.value_or(User{geteuid(), getegid()}), state,
                      [&]
                      {
                          EXPECT_FALSE(FileReplacement::IsPossible(folder / "take.txt"));
                          EXPECT_EQ(Append(folder.GetPath() / "take.txt", ", new"), kKRAccessDenied);
                      }));
    EXPECT_EQ(ReadFile(folder.GetPath() / "link.txt"), "old");
}

/// Updates the file in place with 4 MiB, which differ from its 2 MiB from the first on, as the process dies when the
/// file grows past 3 MiB. The file must have a second link.
void KillUpdateInPlace(const fs::path& inPath, const fs::path& inStateFolder)
{
    // False is the expected answer, because the child ends by a signal and not by an exit.
    EXPECT_FALSE(RunAs(User{geteuid(), getegid()}, inStateFolder,
                       [&]
                       {
                           FileReplacement replacement;
                           ASSERT_EQ(replacement.Begin(inPath.u16string()), kKRNoError);
                           ASSERT_EQ(
                               replacement.WhileNamed([](const KRX::String& inNamed)
                                                      { WriteFile(fs::path(inNamed), std::string(4 << 20, 'b')); }),
                               kKRNoError);
                           // A write beyond the limit raises SIGXFSZ, and the handler turns it
                           // into SIGKILL, so no destructor gets to tidy up. The limit comes after
                           // WhileNamed, since writing the 4 MiB copy would already exceed it,
                           // whereas a 2 MiB backup fits below it.
                           std::signal(SIGXFSZ, [](int) { std::raise(SIGKILL); });
                           const rlimit limit{3 << 20, 3 << 20};
                           setrlimit(RLIMIT_FSIZE, &limit);
                           replacement.Commit();
                       }));
}

TEST(FileReplacement, AKilledUpdateInPlaceLeavesTheOldBytesWhichTheNextTouchPutsBack)
{
    const Testing::TemporaryFolder folder;
    const fs::path take = folder.GetPath() / "take.bin";
    const std::string before(2 << 20, 'a');
    WriteFile(take, before);
    fs::create_hard_link(take, folder.GetPath() / "link.bin");
    const fs::path state = folder.GetPath() / "state";
    fs::create_directory(state);

    KillUpdateInPlace(take, state);
    const std::string damaged = ReadFile(take);
    // The limit stopped the update after 3 of its 4 MiB: the 2 MiB of 'a' are overwritten and one
    // more is added. Comparing inside EXPECT_TRUE keeps a failure from printing megabytes.
    EXPECT_TRUE(damaged == std::string(3 << 20, 'b'));
    const std::vector<std::string> backups = ListFolder(state / "pelorin" / "backups");
    ASSERT_THAT(backups, testing::SizeIs(1));

    // A backup whose writer lives, as its lock tells, is left alone.
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    // The optional allows the file to be closed, and its lock dropped, in the middle of the test.
    // Before reset, Recover must take the writer for alive; after it, for dead.
    std::optional<KRX::File> writer(std::in_place);
    ASSERT_EQ(writer->Open((state / "pelorin" / "backups" / backups.front()).u16string()), kKRNoError);
    ASSERT_EQ(writer->TryLock(), kKRNoError);
    FileReplacement::Recover(take.u16string());
    EXPECT_TRUE(ReadFile(take) == damaged);
    writer.reset();

    FileReplacement::Recover(take.u16string());
    // Reading through the other link shows that the old bytes went back into the same inode, and
    // that the file shrank from 3 MiB to 2 again.
    EXPECT_TRUE(ReadFile(folder.GetPath() / "link.bin") == before);
    EXPECT_TRUE(fs::is_empty(state / "pelorin" / "backups"));
    EXPECT_EQ(Append(take, "c"), kKRNoError);
    EXPECT_TRUE(ReadFile(folder.GetPath() / "link.bin") == before + "c");
    // The variable was set in the test process itself, not in a child, so it would otherwise reach
    // the tests that follow.
    unsetenv("XDG_STATE_HOME");
}

TEST(FileReplacement, TheNextTouchLeavesWhatAnotherMadeOfAFileWhoseUpdateInPlaceWasKilled)
{
    // What another program, or another user's write, makes of the file that the update left half done.
    const std::pair<const char*, std::function<void(const fs::path&)>> changes[] = {
        {"bytes written in place",
         [](const fs::path& inPath) { std::fstream(inPath, std::ios::in | std::ios::out).seekp(5000) << "theirs"; }},
        {"bytes added", [](const fs::path& inPath) { std::ofstream(inPath, std::ios::app) << "theirs"; }},
        {"cut short", [](const fs::path& inPath) { fs::resize_file(inPath, 1000); }},
        {"emptied", [](const fs::path& inPath) { fs::resize_file(inPath, 0); }},
    };
    // The killed update leaves 3 MiB of 'b'. Writing "theirs" at 5000 changes six bytes but not
    // the size, and cutting to 1000 leaves bytes that still match the beginning of the update, so
    // neither size nor matching bytes settle the question alone.
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE(name);
        const Testing::TemporaryFolder folder;
        const fs::path take = folder.GetPath() / "take.bin";
        WriteFile(take, std::string(2 << 20, 'a'));
        fs::create_hard_link(take, folder.GetPath() / "link.bin");
        const fs::path state = folder.GetPath() / "state";
        fs::create_directory(state);
        KillUpdateInPlace(take, state);
        ASSERT_THAT(ListFolder(state / "pelorin" / "backups"), testing::SizeIs(1));

        change(take);
        // Read after the change, so the comparison is with the other's version. Recover must keep
        // that and still drop the backup, which no longer fits the file.
        const std::string theirs = ReadFile(take);
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        FileReplacement::Recover(take.u16string());
        unsetenv("XDG_STATE_HOME");
        EXPECT_TRUE(ReadFile(take) == theirs);
        EXPECT_TRUE(fs::is_empty(state / "pelorin" / "backups"));
    }
}
} // namespace
} // namespace System
