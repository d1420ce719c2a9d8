/*
 * Exercises the path helpers, File, Directory and PendingFile on a real file system, checking
 * result codes, bytes and what is left in the folder. The Files fixture gives each of its tests a
 * temporary folder holding one source file of 2,500,003 bytes. Work that lowers the file size
 * limit or ends in a kill runs in a child process, since both would otherwise hit the test runner.
 * The parent then looks at the folder they share to see what survived.
 */
#include "KRXFoundation/File.h"

#include "KRXFoundation/Directory.h"
#include "KRXFoundation/PathUtils.h"
#include "KRXFoundation/StringUtils.h"
#include "Tests/Support/Folders.h"

#include <gmock/gmock.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace KRX
{
namespace
{
namespace fs = std::filesystem;
using testing::ElementsAre;
using Testing::ReadFile;
using testing::UnorderedElementsAre;
using Testing::WriteFile;

class Files : public testing::Test
{
protected:
    Files() { WriteFile(mSource, mBytes); }

    // Names that begin with a dot are listed too, so a hidden temporary file left behind by a copy
    // shows up here.
    std::vector<String> List() const { return Directory::GetContainedFilePaths(mFolder / ""); }

    const Testing::TemporaryFolder mFolder;
    const String mSource = mFolder / "Take 1.wav";
    const String mTarget = mFolder / "Take 2.wav";
    // The tail differs from the rest, so a copy that loses or misplaces its last bytes does not
    // compare equal.
    const std::string mBytes = std::string(2'500'000, 'a') + "end";
};

TEST(Paths, AreTakenApartAtTheLastSeparatorAndDot)
{
    using namespace PathUtils;
    // The three parts are joined and must come apart again unchanged. The dot in "/a.b/" belongs
    // to the folder, "c.tar.gz" splits at its last dot only, a lone dot counts as an extension,
    // and "/.wav" has an empty name.
    for (const auto& [folder, name, extension] : std::initializer_list<std::array<String, 3>>{
             {u"/a.b/", u"c.tar", u".gz"}, {u"/a.b/", u"c", u""}, {u"", u"c", u"."}, {u"/", u"", u".wav"}, {}})
    {
        const String path = folder + name + extension;
        EXPECT_EQ(GetFullDirectoryPart(path), folder);
        EXPECT_EQ(GetFilePart(path), name);
        EXPECT_EQ(GetExtensionPart(path), extension);
    }
    EXPECT_EQ(RemoveIllegalFileNameCharacters(u"../Ä: b?\n"), u"..Ä b");
    // The byte E9 alone is not valid UTF-8. It and the line break are each shown as the
    // replacement character.
    EXPECT_EQ(GetDisplayStringFromPath(MakeString("a\n\xE9")), u"a\uFFFD\uFFFD");
}

TEST_F(Files, ANormalizedPathNamesTheSameFile)
{
    // A ".." at the root stays at the root, and "b/.." cancels out, which leaves "/a/c".
    EXPECT_EQ(PathUtils::ToNormalizedPath(u"/../a//./b/../c"), u"/a/c");
    EXPECT_EQ(PathUtils::ToNormalizedPath(u"/a/.."), u"/");
    EXPECT_EQ(PathUtils::ToNormalizedPath(u"x/"), (fs::current_path() / "x/").u16string());

    WriteFile(mFolder / "deep/Take 1.wav", "another");
    fs::create_directory(mFolder / "deep/er");
    // The link leads to deep/er, so "link/.." is deep and not mFolder. Cancelling the two as text
    // would give mFolder/"Take 1.wav", which exists as well but is the wrong file.
    fs::create_directory_symlink("deep/er", mFolder / "link");
    EXPECT_TRUE(
        File::IsSameFile(PathUtils::ToNormalizedPath(mFolder / "link/../Take 1.wav"), mFolder / "deep/Take 1.wav"));
}

TEST_F(Files, TransfersAreWholeAndOffsetsAreWide)
{
    // Lies above 4,294,967,296, so an offset cut to 32 bits would land elsewhere.
    constexpr std::uint64_t kFar = 5'000'000'000;
    File file;
    // The source already has content; kCreateNew empties it, as the size of 0 shows.
    ASSERT_EQ(file.Create(mSource, FileAccess::kReadWrite, FileDisposition::kCreateNew), kKRNoError);
    EXPECT_EQ(file.SizeOnDisk(), 0U);
    EXPECT_EQ(file.Write("ab", 2), kKRNoError);
    EXPECT_EQ(file.WriteAt(kFar, "far", 3), kKRNoError);
    // WriteAt leaves the current position alone, so "cd" follows "ab" and the file starts with
    // "abcd".
    EXPECT_EQ(file.Write("cd", 2), kKRNoError);

    std::string bytes(4, '?');
    // Only three of the four bytes asked for exist. They are still delivered, the last '?' stays
    // untouched, and the result tells that the end was reached.
    EXPECT_EQ(file.ReadAt(kFar, bytes.data(), bytes.size()), kKREndOfFile);
    EXPECT_EQ(bytes, "far?");
    ASSERT_EQ(file.Open(mSource), kKRNoError);
    EXPECT_EQ(file.Read(bytes.data(), bytes.size()), kKRNoError);
    EXPECT_EQ(bytes, "abcd");
    // Open without an access argument allows reading only.
    EXPECT_TRUE(ResultFailed(file.Write("x", 1)));
}

TEST_F(Files, WhatIsNoFileIsRefusedAtOnce)
{
    // A plain open of a pipe can wait until someone opens its other end, so a missing check would
    // hang this test instead of failing it.
    ASSERT_EQ(mkfifo((mFolder.GetPath() / "pipe").c_str(), S_IRWXU), 0);
    File file;
    for (const String& path : {mFolder / "pipe", mFolder / ""})
    {
        EXPECT_EQ(file.Open(path), kKRNotAFile);
        EXPECT_EQ(file.Open(path, FileAccess::kWrite), kKRNotAFile);
        EXPECT_EQ(File::Copy(mSource, path), kKRNotAFile);
    }
    EXPECT_EQ(file.Open(mTarget), kKRFileNotFound);
    // Taken as a C string, this name would end at the null character and open mSource, which
    // exists.
    EXPECT_EQ(file.Open(mSource + u'\0' + u".pek"), kKRFileNotFound);
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(Files, ANameIsClaimedOnlyOnce)
{
    File file;
    EXPECT_EQ(file.Create(mSource, FileAccess::kWrite, FileDisposition::kCreateExclusive), kKRFileExists);
    EXPECT_EQ(ReadFile(mSource).size(), mBytes.size());

    // The link points at nothing, so a check that follows links would call this name free. It is
    // taken all the same, and the next number is used.
    fs::create_symlink("nowhere", mFolder / "Take 1_1.wav");
    const String unique = PathUtils::MakeUniqueFilename(mSource);
    EXPECT_EQ(unique, mFolder / "Take 1_2.wav");
    EXPECT_EQ(file.Create(unique, FileAccess::kWrite, FileDisposition::kCreateExclusive), kKRNoError);
}

TEST_F(Files, ReservedRoomIsTakenAtOnceAndALimitOnTheFileSizeIsNoFullDisk)
{
    constexpr std::uint64_t kSize = 3'000'000;
    File file;
    ASSERT_EQ(file.Open(mSource, FileAccess::kWrite), kKRNoError);
    ASSERT_EQ(file.Reserve(kSize), kKRNoError);
    struct stat info = {};
    ASSERT_EQ(stat(PathUtils::ToNativePath(mSource).c_str(), &info), 0);
    EXPECT_EQ(info.st_size, kSize);
    // st_blocks counts units of 512 bytes. A file that was merely extended, with a hole at its
    // end, would have fewer blocks than its size suggests.
    EXPECT_GE(std::uint64_t(info.st_blocks) * 512, kSize);
    EXPECT_TRUE(ReadFile(mSource).starts_with(mBytes));

    // Reserving less than the present size cuts the file, here to its first 10 bytes.
    EXPECT_EQ(file.Reserve(10), kKRNoError);
    EXPECT_EQ(ReadFile(mSource), mBytes.substr(0, 10));

    // Runs in the child made by EXPECT_EXIT. SIGXFSZ would end the process by default; once it is
    // ignored, growing past the limit fails with an error that Reserve can report. The limit is
    // one byte short of kSize.
    const auto reserveUnderLimit = [&]
    {
        const rlimit limit{kSize - 1, kSize - 1};
        std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(file.Reserve(kSize) == kKRFailed ? EXIT_SUCCESS : EXIT_FAILURE);
    };
    EXPECT_EXIT(reserveUnderLimit(), testing::ExitedWithCode(EXIT_SUCCESS), "");
}

TEST_F(Files, ALockBelongsToOneHandleAndGoesWithItOrItsProcess)
{
    File first;
    File second;
    ASSERT_EQ(first.Open(mSource), kKRNoError);
    ASSERT_EQ(second.Open(mSource), kKRNoError);
    // Locking again through the same handle succeeds, but a second handle is refused even within
    // the same process.
    EXPECT_EQ(first.TryLock(), kKRNoError);
    EXPECT_EQ(first.TryLock(), kKRNoError);
    EXPECT_EQ(second.TryLock(), kKRInstanceBusy);
    first.Close();
    EXPECT_EQ(second.TryLock(), kKRNoError);
    second.Close();

    std::array<int, 2> pipeEnds{};
    ASSERT_EQ(pipe(pipeEnds.data()), 0);
    // The child takes the lock, reports through the pipe and then sleeps. Waiting for its byte
    // makes sure that the parent tries the lock only after the child has it.
    const pid_t child = fork();
    if (child == 0)
    {
        File held;
        const char locked = held.Open(mSource) == kKRNoError && held.TryLock() == kKRNoError ? 'y' : 'n';
        write(pipeEnds[1], &locked, 1);
        pause();
    }
    char locked = 0;
    ASSERT_EQ(read(pipeEnds[0], &locked, 1), 1);
    ASSERT_EQ(locked, 'y');
    ASSERT_EQ(first.Open(mSource), kKRNoError);
    EXPECT_EQ(first.TryLock(), kKRInstanceBusy);

    // SIGKILL leaves the child no chance to unlock, so it is the system that frees the lock.
    // waitpid comes first because the child may still be alive right after kill returns.
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_EQ(first.TryLock(), kKRNoError);
    EXPECT_EQ(first.GetIdentity(), File::GetIdentity(mSource));
    // The open handle still knows its identity after the name is gone.
    fs::remove(mSource);
    EXPECT_TRUE(first.GetIdentity().has_value());
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST_F(Files, AReadOnlyFileIsSafeFromEverybody)
{
    // Made while the source is still writable, because the attempt to overwrite it below needs a
    // second file to copy from.
    ASSERT_EQ(File::Copy(mSource, mTarget), kKRNoError);
    fs::permissions(mSource, fs::perms::owner_read);
    EXPECT_TRUE(PathUtils::IsReadOnly(mSource));
    EXPECT_EQ(File().Create(mSource, FileAccess::kWrite, FileDisposition::kCreateNew), kKRAccessDenied);
    EXPECT_EQ(File::Copy(mTarget, mSource), kKRAccessDenied);
    // POSIX asks for write access to the folder, not to the file, before it removes a name. The
    // refusal therefore has to come from File itself.
    EXPECT_EQ(File::Delete(mSource), kKRAccessDenied);
    EXPECT_TRUE(ReadFile(mSource) == mBytes);

    EXPECT_EQ(File::Copy(mSource, mTarget), kKRNoError);
    // The copy does not take over the read-only state of its source.
    EXPECT_FALSE(PathUtils::IsReadOnly(mTarget));
}

TEST_F(Files, ACopyHasTheBytesAndTheTimeOfItsSource)
{
    WriteFile(mTarget, "old");
    // Moves the source an hour into the past, so a target stamped with the time of copying would
    // be noticed.
    fs::last_write_time(mSource, fs::last_write_time(mSource) - std::chrono::hours(1));
    std::vector<float> progress;
    // The callback answers true to go on. It answers false at 1, which must not turn a finished
    // copy into a cancelled one.
    EXPECT_EQ(File::CopyWithProgress(mSource, mTarget, [&](float inDone) { return progress.emplace_back(inDone) < 1; }),
              kKRNoError);

    EXPECT_TRUE(ReadFile(mTarget) == mBytes);
    EXPECT_EQ(File::GetStatus(mTarget), File::GetStatus(mSource));
    ASSERT_GT(progress.size(), 2U);
    EXPECT_TRUE(std::ranges::is_sorted(progress));
    EXPECT_EQ(progress.back(), 1);
}

TEST_F(Files, ACopyThatIsStoppedOrFailsLeavesAllAsItWas)
{
    WriteFile(mTarget, "old");
    // Goes on at 0 and stops at the first report after it, when the copy is under way.
    EXPECT_EQ(File::CopyWithProgress(mSource, mTarget, [](float inDone) { return inDone == 0; }), kKRCancelled);

    const auto copyOntoSmallDisk = [&]
    {
        // One byte less than the copy needs, so it fails only near its end.
        const rlimit limit{mBytes.size() - 1, mBytes.size() - 1};
        std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limit);
        // A limit on the size of a file is no full disk.
        _exit(File::Copy(mSource, mTarget) == kKRFailed ? EXIT_SUCCESS : EXIT_FAILURE);
    };
    EXPECT_EXIT(copyOntoSmallDisk(), testing::ExitedWithCode(EXIT_SUCCESS), "");

    EXPECT_EQ(ReadFile(mTarget), "old");
    EXPECT_THAT(List(), ElementsAre(mSource, mTarget));
}

TEST_F(Files, AKilledCopyLeavesTheFolderAsItWas)
{
    WriteFile(mTarget, "old");
    const pid_t child = fork();
    if (child == 0)
    {
        // Killed as the copy grows past half its size.
        std::signal(SIGXFSZ, [](int) { std::raise(SIGKILL); });
        // The limit is 1,250,001 bytes. Growing past it raises SIGXFSZ, whose handler kills the
        // process, so no cleanup code runs in the child.
        const rlimit limit{mBytes.size() / 2, mBytes.size() / 2};
        setrlimit(RLIMIT_FSIZE, &limit);
        File::Copy(mSource, mTarget);
        // Reached only if the copy outlived the limit; the parent then finds an exit code in place
        // of the signal.
        _exit(EXIT_FAILURE);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the copy ended with " << status;

    EXPECT_EQ(ReadFile(mTarget), "old");
    EXPECT_THAT(List(), ElementsAre(mSource, mTarget));
}

TEST_F(Files, APendingFileRemovesWhatTheDeadLeftInItsFolderButNotWhatTheLivingHaveThere)
{
    const std::string dead = ".pelorin-0123abcd-0000-4000-8000-00000000beef.wav";
    // Shares the prefix and the extension of the dead file but lacks the Guid-like part, so it
    // must stay.
    const std::string foreign = ".pelorin-not-one-of-ours.wav";
    for (const std::string& name : {dead, dead + ".part", foreign})
        WriteFile(mFolder.GetPath() / name, "left");
    std::optional<PendingFile> live(std::in_place);
    ASSERT_EQ(live->Create(mFolder / "", u".wav", PendingFile::Sweep::kAlways), kKRNoError);
    // The dead file and its ".part" are gone. The live file is not listed either, as it has no
    // name in the folder until GiveHiddenName.
    EXPECT_THAT(List(), ElementsAre(mFolder / foreign, mSource));

    ASSERT_EQ(live->GiveHiddenName(), kKRNoError);
    const String named = MakeString(live->GetHiddenPath());
    WriteFile(mFolder.GetPath() / dead, "left");
    // Sweeps again while live still exists. This time even the dead file written anew stays, so a
    // living pending file shields the folder.
    ASSERT_EQ(PendingFile().Create(mFolder / "", u".wav", PendingFile::Sweep::kAlways), kKRNoError);
    EXPECT_THAT(List(), UnorderedElementsAre(mFolder / dead, named, mFolder / foreign, mSource));

    // Destroying the pending file removes its own hidden name but sweeps nothing, so the dead file
    // remains.
    live.reset();
    EXPECT_THAT(List(), ElementsAre(mFolder / dead, mFolder / foreign, mSource));
}

TEST_F(Files, NoCopyOrMoveDestroysItsOwnSource)
{
    fs::create_symlink(mSource, mFolder / "soft");
    fs::create_hard_link(mSource, mFolder / "hard");
    // All four name the same file, though three are spelled differently. Comparing the text of the
    // paths would let a copy empty its own source.
    for (const String& alias : {mSource, mFolder / "./Take 1.wav", mFolder / "soft", mFolder / "hard"})
    {
        EXPECT_TRUE(ResultFailed(File::Copy(mSource, alias)));
        EXPECT_TRUE(ResultFailed(File::Move(mSource, alias)));
        EXPECT_TRUE(ResultFailed(File::Move(alias, mSource)));
    }
    EXPECT_TRUE(ReadFile(mSource) == mBytes);
}

TEST_F(Files, AMoveReplacesNothingAndCrossesDisks)
{
    WriteFile(mTarget, "old");
    EXPECT_EQ(File::Move(mSource, mTarget), kKRFileExists);
    EXPECT_EQ(ReadFile(mTarget), "old");

    if (!Directory::IsDirectoryWriteable(u"/dev/shm"))
        GTEST_SKIP() << "there is no second disk";
    // /dev/shm is usually a file system in memory, which a plain rename can't reach from a folder
    // on disk. The name of the temporary folder serves as the file name to avoid clashes there.
    const String far = (fs::path("/dev/shm") / mFolder.GetPath().filename()).u16string();
    ASSERT_EQ(File::Move(mSource, far), kKRNoError);
    EXPECT_THAT(List(), ElementsAre(mTarget));
    // The rule against replacing must hold across disks too, where a move has to copy and delete.
    EXPECT_EQ(File::Move(far, mTarget), kKRFileExists);
    EXPECT_EQ(File::Move(far, mSource), kKRNoError);
    EXPECT_TRUE(ReadFile(mSource) == mBytes);
    EXPECT_FALSE(PathUtils::ExistsOnDisk(far));
}

TEST_F(Files, AFolderListsItsOwnFilesOfOneKindWhateverTheirNames)
{
    // The byte E9 makes this name invalid UTF-8, yet it must be listed and its listed path must
    // open. Its extension also matches in spite of the capitals.
    WriteFile(mFolder.GetPath() / "caf\xE9.CFA", "x");
    WriteFile(mFolder / "b.cfa", "x");
    // Neither the folder, whose own name ends in ".cfa", nor the file inside it may be listed, and
    // the dangling link below is left out too.
    WriteFile(mFolder / "a.cfa/inner.cfa", "x");
    fs::create_symlink("nowhere", mFolder / "a link.cfa");

    const auto paths = Directory::GetContainedFilePaths(mFolder.GetPath().u16string(), u".cfa");
    ASSERT_THAT(paths, ElementsAre(mFolder / "b.cfa", mFolder / "" + MakeString("caf\xE9.CFA")));
    EXPECT_EQ(File().Open(paths.back()), kKRNoError);
    EXPECT_TRUE(Directory::GetContainedFilePaths(mSource).empty());
}
} // namespace
} // namespace KRX
