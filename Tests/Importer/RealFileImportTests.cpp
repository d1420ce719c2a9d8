/*
 * Imports sound files that lie on disk through a library with its example plug-ins loaded, and
 * checks results, samples, descriptors and refreshing. The tests write a file below the library's
 * folder, import it, and read the clip back through its audio interfaces to compare it with
 * NoiseSample. Two tests also compare counts of the process's open descriptors, which come from
 * /proc/self/fd and so tie them to Linux.
 */
#include "KRXFoundation/PathUtils.h"
#include "Kestwick/FileManager.h"
#include "Sonwright/AudioBuffer.h"
#include "Sonwright/AudioSource.h"
#include "Tests/Support/StartedLibrary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Testing
{
namespace
{
namespace fs = std::filesystem;

class RealFileImport : public testing::Test
{
protected:
    RealFileImport() { mLibrary.LoadExamplePlugins(); }

    KRX::String WriteShortWav(const fs::path& inName, std::int64_t inFrames = 1000)
    {
        return WriteWav(mLibrary / inName, {.mFrames = inFrames});
    }

    static std::int64_t CountFrames(const Imported& inClip)
    {
        return inClip.GetAudio<KWK::ISource>()->GetDuration().ToFrame64(KRX::kFrameRate_Audio48000);
    }

    // Reads the second channel, hence the comparisons with NoiseSample(1, frame). A failed read is
    // reported by the EXPECT, but the buffer's content is still returned.
    static float ReadSample(const Imported& inClip, std::int64_t inFrame)
    {
        SNW::AudioBuffer buffer(2, 1);
        const KRX::Time time = KRX::Time::FromFrames(inFrame, KRX::kFrameRate_Audio48000);
        EXPECT_EQ(inClip.GetAudio<SNW::IAudioSource>()->GetAudio({}, buffer, time, false), kKRNoError);
        return buffer.GetChannel(1)[0];
    }

    // The iteration opens a descriptor of its own and counts it too. Since that happens in each
    // count, comparing two counts remains correct.
    static std::ptrdiff_t CountDescriptors() { return std::distance(fs::directory_iterator("/proc/self/fd"), {}); }

    StartedLibrary mLibrary;
};

TEST_F(RealFileImport, WhatIsNoSoundFileFailsAndLeavesNothingBehind)
{
    const std::string good = ReadFile(WriteShortWav("Good.wav"));
    WriteFile(mLibrary / "Empty.wav", "");
    WriteFile(mLibrary / "Garbage.wav", std::string(good.rbegin(), good.rend()));
    // A RIFF header takes 12 bytes and a format chunk at least 24, so 22 bytes end before the
    // format is complete.
    WriteFile(mLibrary / "Half a header.wav", good.substr(0, 22));
    WriteFile(mLibrary / "Folder.wav/Inside.wav", good);
    fs::create_symlink("Nowhere.wav", mLibrary / "Dangling.wav");
    fs::create_symlink("Loop.wav", mLibrary / "Loop.wav");
    // Opening a pipe for reading normally blocks until a writer comes, so an import that simply
    // opened it would hang here.
    ASSERT_EQ(mkfifo(fs::path(mLibrary / "Pipe.wav").c_str(), S_IRWXU), 0);
    const std::ptrdiff_t descriptors = CountDescriptors();

    for (const char* name : {"Empty.wav", "Garbage.wav", "Half a header.wav", "Folder.wav", "Dangling.wav", "Loop.wav",
                             "Pipe.wav", "Missing.wav"})
    {
        const Imported clip = mLibrary.Import(mLibrary / name);
        EXPECT_EQ(clip.mResult, kKRFileNotSupported) << name;
        EXPECT_EQ(clip.mMediaInfo, nullptr) << name;
    }
    // Without an extension no importer is even chosen, so the result differs from that of a file
    // which an importer refused.
    EXPECT_EQ(mLibrary.Import(mLibrary / "Good").mResult, kKRNoImporter);
    EXPECT_EQ(mLibrary.Import({}).mResult, kKRNoImporter);
    EXPECT_EQ(CountDescriptors(), descriptors);
}

TEST_F(RealFileImport, AnUnreadableFileFails)
{
    constexpr uid_t kNobody = 65'534;
    const KRX::String path = WriteShortWav("Secret.wav");
    // This import must succeed, so that the later failure can only come from the permissions.
    ASSERT_EQ(mLibrary.Import(path).mResult, kKRNoError);
    fs::permissions(path, fs::perms::none);

    // The superuser may read anything.
    const bool isSuperuser = geteuid() == 0;
    ASSERT_TRUE(!isSuperuser || seteuid(kNobody) == 0);
    const KRX::Result result = mLibrary.Import(path).mResult;
    // The result is kept in a variable until the user ID is back, so that only the import runs as
    // the other user.
    ASSERT_TRUE(!isSuperuser || seteuid(0) == 0);
    EXPECT_EQ(result, kKRFileNotSupported);
}

TEST_F(RealFileImport, ATruncatedFileGivesTheSamplesThatAreLeft)
{
    const KRX::String path = WriteShortWav("Cut off.wav");
    // Cuts 400 frames of 2 channels with 2 bytes each, 1600 bytes, off the end. The header still
    // promises 1000 frames, but only 600 are there.
    fs::resize_file(path, fs::file_size(path) - 400 * 2 * sizeof(std::int16_t));
    const std::string bytes = ReadFile(path);

    const Imported clip = mLibrary.Import(path);
    EXPECT_EQ(CountFrames(clip), 600);
    EXPECT_EQ(ReadSample(clip, 599), NoiseSample(1, 599));
    // Reading past the end has to succeed and give silence.
    EXPECT_EQ(ReadSample(clip, 600), 0);
    EXPECT_EQ(ReadFile(path), bytes);
}

TEST_F(RealFileImport, AnyNameWillDo)
{
    for (const KRX::StringView name :
         {u"Take 1 .wav", u"Zo\u00EB \u97F3 \U0001F3AC.WaV", u"-rf; $(x) '\"^0%s.wav", u".wav"})
    {
        const KRX::String path = WriteShortWav(name);
        const Imported clip = mLibrary.Import(path);
        ASSERT_EQ(clip.mResult, kKRNoError) << fs::path(name);
        EXPECT_EQ(clip->GetFileStreamName(0), name);
        std::vector<KRX::String> lines;
        clip.As<TWL::IMediaAnalysis>()->GetAnalysisText({}, 0, {}, lines);
        EXPECT_EQ(lines.at(0), u"File Path: " + path);
    }
}

TEST_F(RealFileImport, AFileIsRefreshedAfterItIsRecordedOverAndThenDeleted)
{
    const KRX::String path = WriteShortWav("Take.wav");
    const fs::file_time_type firstRecording = fs::last_write_time(path);
    Imported clip = mLibrary.Import(path);
    const auto file = clip.As<TWL::IMediaFile>();

    WriteShortWav("Take.wav", 3000);
    // Both recordings may be written within one tick of the file system's clock, so the time is
    // set explicitly to make them differ.
    fs::last_write_time(path, firstRecording + std::chrono::seconds(1));
    EXPECT_EQ(file->Refresh(path, clip.mPrivateData, clip.mDependencies), kKRSuccess);
    EXPECT_EQ(CountFrames(clip), 3000);
    EXPECT_EQ(ReadSample(clip, 2999), NoiseSample(1, 2999));

    EXPECT_TRUE(KRX::ResultSucceeded(file->DeleteFile(path)));
    EXPECT_FALSE(KRX::PathUtils::ExistsOnDisk(path));
}

TEST_F(RealFileImport, MoreFilesStayReadableThanMayBeOpen)
{
    constexpr int kBudget = 4;
    // The budget outlives the test, so it is put back at the end. The checks in between are
    // EXPECTs, which don't return early.
    const std::size_t usualBudget = KWK::FileManager::GetBudget();
    KWK::FileManager::SetBudget(kBudget);
    const std::ptrdiff_t descriptors = CountDescriptors();

    std::vector<Imported> clips;
    for (int take = 0; take < 5 * kBudget; ++take)
        clips.push_back(mLibrary.Import(WriteShortWav(std::to_string(take) + ".wav")));
    // With 20 clips and a budget of 4, at least 16 files must be opened again to be read.
    for (const Imported& clip : clips)
        EXPECT_EQ(ReadSample(clip, 7), NoiseSample(1, 7));
    EXPECT_LE(CountDescriptors(), descriptors + kBudget);
    KWK::FileManager::SetBudget(usualBudget);
}
} // namespace
} // namespace Testing
