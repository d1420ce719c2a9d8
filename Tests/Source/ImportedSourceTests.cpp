/*
 * Tests the source that plays a clip straight from its stream and keeps just a peak file in the
 * cache. A source from Imported can be read at once, while its peaks are built step by step
 * through RunSteps or the queue, and a later source of the same audio finds them finished. Tests
 * that want the file itself to be found call ClearPeakFileLookupCache before they make that later
 * source. Others interrupt, fail or suppress the building and check that unfinished peaks never
 * pass for whole ones. In the last two a second source or process waits for peaks already being
 * made.
 */
#include "Src/Source/ImportedAudioSource.h"
#include "Src/Source/PeakFileLookupCache.h"
#include "Tarnwell/FileService.h"
#include "Tests/Source/SourceTest.h"
#include "Tests/Support/FullDisk.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace Testing
{
namespace
{
using namespace QLN;

class ImportedSource : public SourceTest
{
protected:
    // The switch outlives a single source, so it is put back here for the tests that follow,
    // however the test ended.
    ~ImportedSource() override { SuppressPeakFileGeneration(false); }
};

TEST_F(ImportedSource, PlaysAtOnceAndCachesUnlessToldNotTo)
{
    const Clip clip;
    const SourceRef source = Imported(clip);
    EXPECT_TRUE(source->IsComplete(true));
    EXPECT_EQ(source->GetProcessedDuration(), source->GetDuration());

    // Passing true as the last argument keeps this read out of the cache, which the check of
    // ReadCached below confirms.
    SNW::AudioBuffer buffer(2, 10);
    source->GetAudio({}, buffer, KRX::kTime_Zero, true);
    EXPECT_EQ(buffer.GetChannel(1)[9], NoiseSample(1, 9));
    EXPECT_EQ(ReadCached(*source, 0), kKRBlockNotCached);

    EXPECT_TRUE(AreSame(ReadSamples(*source, 0, kBlock + 10), clip.mStream->GetExpectedSamples(0, kBlock + 10)));
    ReadSamples(*source, 100, 10);
    // One read was for the buffer that wasn't cached and one filled the cache. The ten frames from
    // 100 on came from there and cost none.
    EXPECT_EQ(clip.mStream->GetReadCount(), 2);
}

TEST_F(ImportedSource, IsNotMadeForRatesThatCannotBeConvertedFromAnywhere)
{
    // 44,100.001 frames per second. The source is refused as a whole, and no peak file may be left
    // over from the attempt.
    EXPECT_EQ(Imported(Clip({.mRate{44'100'001, 1000}})), nullptr);
    EXPECT_EQ(ListCache(), Names());
}

TEST_F(ImportedSource, BuildsPeaksOnTheQueueOnlyAndFindsThemAgain)
{
    const Clip clip({.mFrameCount = kBlock + 100});
    const SourceRef source = Imported(clip);
    // For an imported source ProcessNow succeeds without building peaks, so the source stays
    // incomplete until the queue has run it.
    EXPECT_EQ(source->ProcessNow(nullptr, {}), kKRNoError);
    EXPECT_FALSE(source->IsComplete(false));

    source->StartProcessing();
    ASSERT_TRUE(mClipMessages.WaitFor<SNW::AudioWaveformChangedMessage>());
    EXPECT_THAT(mMessages.Get<AudioPeakGenerationStarted>(), testing::SizeIs(1));
    EXPECT_EQ(mMessages.Get<AudioPeakGenerationFinished>().at(0).mName, clip.mName);
    EXPECT_TRUE(HoldsPeaksOf(source->GetPeakFilePath(), clip.mStream->GetExpectedSamples(0, 2 * kBlock)));
    // The pass read all the audio for its peaks, but must not fill the cache that playing uses.
    EXPECT_EQ(ReadCached(*source, 0), kKRBlockNotCached);

    ClearPeakFileLookupCache();
    EXPECT_TRUE(Imported(clip)->IsComplete(false));
    EXPECT_EQ(ListCache(), Names{"Take 1 48000.pek"});
}

TEST_F(ImportedSource, PeaksThatLostEntriesAreNotTakenThoughTheirByteCountMatches)
{
    constexpr std::size_t kHeaderSize = 68;
    constexpr std::size_t kEntryBytes = 4;
    constexpr std::size_t kEntryCount = 2 * 256; // For each channel of two blocks.
    const Clip clip({.mFrameCount = kBlock + 100});
    // The source lives inside the lambda, so it has let go of the file before the test reads and
    // rewrites it.
    const KRX::String path = [&]
    {
        const SourceRef source = Imported(clip);
        RunSteps(*source);
        return source->GetPeakFilePath();
    }();

    // Each channel loses its last entry, and the header counts the bytes that are left.
    const std::string whole = ReadFile(path);
    // 68 + 2 * 512 * 4 makes 4,164 bytes. The check pins down the layout that the cutting below
    // relies on.
    ASSERT_EQ(whole.size(), kHeaderSize + 2 * kEntryCount * kEntryBytes);
    std::string damaged = whole.substr(0, kHeaderSize);
    for (std::size_t channel = 0; channel < 2; ++channel)
        damaged += whole.substr(kHeaderSize + channel * kEntryCount * kEntryBytes, (kEntryCount - 1) * kEntryBytes);
    // The last four bytes of the header, from offset 64, count the bytes of the entries. Two
    // channels of 511 entries give 4,088, so the count agrees with the file and the damage shows
    // only in the number of entries.
    const auto dataBytes = static_cast<std::uint32_t>(damaged.size() - kHeaderSize);
    std::memcpy(&damaged[64], &dataBytes, sizeof dataBytes);
    WriteFile(path, damaged);

    ClearPeakFileLookupCache();
    EXPECT_FALSE(Imported(clip)->IsComplete(false));
    ClearPeakFileLookupCache();
    // Naming the damaged file as the preferred path must not get it accepted either.
    EXPECT_FALSE(Imported(clip, path)->IsComplete(false));
}

TEST_F(ImportedSource, APeakFileThatDoesNotFitTellsSo)
{
    const Clip clip;
    KRX::InterfaceRef<SNW::IAudioSource> source;
    KRX::Result result = kKRNoError;
    {
        // The peaks of one stereo block take 68 + 2 * 256 * 4 = 2,116 bytes, far over this limit.
        // Create is called directly because its result is what the test is about.
        const FullDisk limit(100);
        result = ImportedAudioSource::Create(clip.mStream, {}, clip.mRate, source, clip.mName, clip.mContentState,
                                             clip.mDocument, {}, 0, mClipStation);
    }
    // A limit on the size of a file is no full disk.
    EXPECT_EQ(result, kKRFailed);
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(ListCache(), Names());
}

TEST_F(ImportedSource, ResampledPeaksAreThoseOfWhatItPlays)
{
    // Resampled noise can swing further than the original. A quarter of the level leaves room for
    // that, so the peaks don't run into their limit of 32,767.
    const auto quietNoise = [](auto inChannel, auto inFrame) { return NoiseSample(inChannel, inFrame) / 4; };
    const SourceRef source =
        Imported(Clip({.mFrameCount = kBlock, .mRate = KRX::kFrameRate_Audio44100, .mSamples = quietNoise}));
    RunSteps(*source);

    // 65,536 frames at 44,100 become about 71,332 at 48,000, or 279 entries of 256 frames. Asking
    // for 300 thus covers the change of block after entry 255 as well as the silence past the end.
    const auto peaks = source->GetPeakFile()->GetPeaks(0, 300);
    for (std::uint32_t entry = 0; entry < 300; ++entry)
        ASSERT_NEAR(peaks->GetChannelPoints()[1][entry].mMax,
                    std::ranges::max(ReadSamples(*source, entry * 256, 256)[1]) * 32767, 1);
}

TEST_F(ImportedSource, CancelDoomsUnfinishedPeaksOnlyAndARestartDoesNotDoubleThem)
{
    const Clip clip({.mFrameCount = kBlock + 100});
    SourceRef source = Imported(clip);
    RunSteps(*source, 1);
    source->CancelUnlessBusy();
    source = nullptr;
    EXPECT_EQ(ListCache(), Names());

    source = Imported(clip);
    const KRX::String path = source->GetPeakFilePath();
    // Here the cancelled source itself starts over. Had it kept the peaks of its first block and
    // added to them, the file would hold that block twice.
    RunSteps(*source, 1);
    source->CancelUnlessBusy();
    RunSteps(*source);
    // The peaks are finished by now, so this cancel must not delete them.
    source->CancelUnlessBusy();
    source = nullptr;
    EXPECT_TRUE(HoldsPeaksOf(path, clip.mStream->GetExpectedSamples(0, 2 * kBlock)));
}

TEST_F(ImportedSource, PeaksWithAFailedReadAreDrawnButNotKept)
{
    const Clip clip({.mFrameCount = kBlock + 100});
    // The second of two blocks can't be read. The pass still ends as done and sends no error,
    // since the first block is worth drawing, but the next source must not take the file for
    // whole.
    clip.mStream->FailFrom(kBlock);
    const SourceRef source = Imported(clip);
    EXPECT_EQ(RunSteps(*source), StepResult::kDone);
    EXPECT_THAT(mMessages.Get<AudioSourceError>(), testing::IsEmpty());
    EXPECT_GT(source->GetPeakFile()->GetPeaks(0, 1)->GetChannelPoints()[0][0].mMax, 0);
    EXPECT_FALSE(Imported(clip)->IsComplete(false));
}

TEST_F(ImportedSource, PreferredPathIsOverwrittenOnlyIfItIsALonePeakFile)
{
    // The sample file beside it makes Paired.pek half of a pair, so it must be left alone. Take
    // 1.wav is no peak file at all, while Stale.pek stands alone and may be replaced.
    WriteFile(mLibrary / "Paired.cfa", "unfinished");
    for (const auto& [name, isOverwritten] :
         {std::pair("Stale.pek", true), std::pair("Take 1.wav", false), std::pair("Paired.pek", false)})
    {
        WriteFile(mLibrary / name, "old");
        const SourceRef source = Imported(Clip(), mLibrary / name);
        RunSteps(*source);
        EXPECT_EQ(source->GetPeakFilePath() == mLibrary / name, isOverwritten) << name;
        EXPECT_EQ(ReadFile(mLibrary / name) != "old", isOverwritten) << name;
    }
}

TEST_F(ImportedSource, PeaksThatAnotherSourceHoldsUnfinishedAreNotOverwritten)
{
    const Clip clip;
    const KRX::String path = mLibrary / "Stale.pek";
    WriteFile(path, "old");
    SourceRef cancelled = Imported(clip, path);
    // The cancelled source still holds the file at this path, and the file goes when that source
    // is released below. Peaks that another source wrote there would go with it, so the other one
    // has to choose a different path.
    cancelled->CancelUnlessBusy();
    const SourceRef other = Imported(clip, path);
    RunSteps(*other);
    EXPECT_NE(other->GetPeakFilePath(), path);

    cancelled = nullptr;
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(HoldsPeaksOf(other->GetPeakFilePath(), clip.mStream->GetExpectedSamples(0, kBlock)));
}

TEST_F(ImportedSource, PeakPassesOfKilledProcessesLeaveOneFileThatTheNextPassFinishes)
{
    constexpr std::int64_t kFrames = 2 * kBlock + 10;
    MortalNoise noise;
    const Clip clip({.mFrameCount = kFrames, .mSamples = noise.GetSamples()});
    const Names lone{"Take 1 48000.pek"};
    // The three deaths fall in the first, second and third block. The cache must end up with one
    // peak file and no numbered extras.
    noise.KillPassesAt(
        {0, kBlock, kFrames - 1}, [&] { return static_cast<int>(RunSteps(*Imported(clip))); },
        [&] { EXPECT_EQ(ListCache(), lone); });

    const SourceRef source = Imported(clip);
    // Peaks that a killed pass left behind are there under the right name but must not count as
    // finished.
    EXPECT_FALSE(source->IsComplete(false));
    EXPECT_EQ(RunSteps(*source), StepResult::kDone);
    EXPECT_EQ(ListCache(), lone);
    EXPECT_TRUE(HoldsPeaksOf(source->GetPeakFilePath(), clip.mStream->GetExpectedSamples(0, 3 * kBlock)));

    // Finished peaks are nobody's to remove.
    EXPECT_NE(Imported(Clip())->GetPeakFilePath(), source->GetPeakFilePath());
    ClearPeakFileLookupCache();
    EXPECT_TRUE(Imported(clip)->IsComplete(false));
}

TEST_F(ImportedSource, PassThatCannotWriteItsPeaksDeletesThem)
{
    const Clip clip;
    const SourceRef source = Imported(clip);
    {
        // The source is made before the limit begins, so here the pass fails and not the creation.
        // The file can't grow by a whole block of entries.
        const FullDisk pastTheHeader(100);
        EXPECT_EQ(RunSteps(*source), StepResult::kFailed);
    }
    EXPECT_EQ(source->GetLastResult(), kKRCacheFileWriteFailed);
    EXPECT_EQ(ListCache(), Names());
    EXPECT_EQ(RunSteps(*Imported(clip)), StepResult::kDone);
    EXPECT_EQ(ListCache(), Names{"Take 1 48000.pek"});
}

TEST_F(ImportedSource, PeaksNeverVouchForAStrayConformedFile)
{
    const Clip clip;
    // The source is released without a pass, which leaves a sample file that was never filled.
    // Finished peaks of the same audio must not make it look conformed.
    const KRX::String strayPath = Conformed(clip)->GetCacheFilePath();
    std::filesystem::remove(mLibrary / "Cache/Take 1 48000.pek");
    RunSteps(*Imported(clip));
    EXPECT_FALSE(IsReusedByNextRun(clip, strayPath));
}

TEST_F(ImportedSource, SuppressionLeavesNoPeakFileAndFinishesNoPartialOne)
{
    const Clip clip({.mFrameCount = kBlock + 100});
    const SourceRef interrupted = Imported(clip);
    // One step of two, so a partial peak file exists when suppression begins.
    RunSteps(*interrupted, 1);

    SuppressPeakFileGeneration(true);
    const SourceRef bare = Imported(clip);
    // With suppression on there are no peaks to wait for, so the source counts as complete without
    // having a file.
    EXPECT_TRUE(bare->IsComplete(false));
    EXPECT_EQ(bare->GetPeakFilePath(), u"");
    EXPECT_EQ(bare->CopyCacheFiles({}, mLibrary / "Copy.pek"), kKRNoPeakFile);
    // The step answers done without going on, so the partial file stays partial.
    EXPECT_EQ(RunSteps(*interrupted, 1), StepResult::kDone);

    SuppressPeakFileGeneration(false);
    EXPECT_EQ(RunSteps(*bare), StepResult::kDone);
    EXPECT_EQ(ListCache(), Names{"Take 1 48000.pek"});
    // The one file in the cache is still the partial one, so a new source must not take it for
    // finished.
    EXPECT_FALSE(Imported(clip)->IsComplete(false));
}

TEST_F(ImportedSource, KeepsItsPeaksWhenAskedToDeleteAndRebuildsThemWhenTheyHaveGone)
{
    const Clip clip;
    const SourceRef source = Imported(clip);
    const auto owner = source.Query<TWL::IFileOwner>();
    RunSteps(*source);
    // Deleting is answered with success but leaves the peaks where they are, as the source is
    // complete again after it takes its files back.
    EXPECT_EQ(owner->DeleteFiles({}), kKRSuccess);
    owner->ReleaseFiles({});
    EXPECT_EQ(owner->ReacquireFiles({}), kKRSuccess);
    EXPECT_TRUE(source->IsComplete(false));

    owner->ReleaseFiles({});
    // The file vanishes while the source has let go of it. Taking the files back still succeeds,
    // and the source turns incomplete so that its peaks are built again.
    std::filesystem::remove(source->GetPeakFilePath());
    EXPECT_EQ(owner->ReacquireFiles({}), kKRSuccess);
    EXPECT_FALSE(source->IsComplete(false));
    RunSteps(*source);
    EXPECT_TRUE(HoldsPeaksOf(source->GetPeakFilePath(), clip.mStream->GetExpectedSamples(0, kBlock)));
}

TEST_F(ImportedSource, PeaksAtTheirNameAreReusedWhateverBecameOfTheDatabase)
{
    const struct
    {
        const char* mCase;
        // Tells whether a new database can be made after the old one is gone, and so whether the
        // peaks can be registered again.
        bool mCanRegister;
    } cases[] = {{"deleted", true}, {"unwritable", false}};
    for (const auto& [what, canRegister] : cases)
    {
        SCOPED_TRACE(what);
        // Both cases need an empty library, or names left by the first would shift the numbering
        // in the second.
        std::filesystem::remove_all(mLibrary.GetCacheFolder());
        std::filesystem::remove_all(mLibrary / "MediaCache.db");

        // Other audio of the same name took the first name.
        const Clip other;
        RunSteps(*Imported(other));
        // The length differs from that of the default clip, so this is other audio and gets the
        // next free name, ending in _1.
        const Clip clip({.mFrameCount = kBlock + 7});
        const SourceRef first = Imported(clip);
        EXPECT_EQ(RunSteps(*first), StepResult::kDone);
        const KRX::String path = first->GetPeakFilePath();
        EXPECT_EQ(std::filesystem::path(path).filename(), "Take 1 48000_1.pek");
        const int reads = clip.mStream->GetReadCount();

        std::filesystem::remove(mLibrary / "MediaCache.db");
        // A directory under the name of the database keeps one from being made there.
        if (!canRegister)
            std::filesystem::create_directory(mLibrary / "MediaCache.db");
        ClearPeakFileLookupCache();
        const SourceRef again = Imported(clip);
        // The peaks are found under the numbered name without help from the database. They count
        // as complete in both cases, and only the result tells whether they could be registered.
        EXPECT_TRUE(again->IsComplete(false));
        EXPECT_EQ(again->GetPeakFilePath(), path);
        EXPECT_EQ(again->GetLastResult(), canRegister ? kKRSuccess : kKRFailed);
        RunSteps(*again);
        EXPECT_EQ(clip.mStream->GetReadCount(), reads);
        EXPECT_EQ(ListCache(), (Names{"Take 1 48000.pek", "Take 1 48000_1.pek"}));
        EXPECT_EQ(FindRegisteredFile(clip, "pek48000"), canRegister ? std::optional(path) : std::nullopt);
    }
}

TEST_F(ImportedSource, SecondSourceOfTheSameAudioWaitsForTheFirstsPeaksAndUsesThem)
{
    const Clip clip({.mFrameCount = 2 * kBlock});
    const SourceRef first = Imported(clip);
    const SourceRef second = Imported(clip);
    // Finding the peaks claimed by another source is no failure. The second one just has no file
    // yet, and its steps answer that it is waiting.
    EXPECT_EQ(second->GetLastResult(), kKRSuccess);
    EXPECT_EQ(second->GetPeakFilePath(), KRX::String());
    EXPECT_EQ(RunSteps(*second, 3), StepResult::kWaiting);
    EXPECT_FALSE(second->IsComplete(false));

    EXPECT_EQ(RunSteps(*first), StepResult::kDone);
    const int reads = clip.mStream->GetReadCount();
    // The second source takes over the finished file, so the number of reads stays where the first
    // one left it.
    EXPECT_EQ(RunSteps(*second), StepResult::kDone);
    EXPECT_TRUE(second->IsComplete(false));
    EXPECT_EQ(second->GetPeakFilePath(), first->GetPeakFilePath());
    EXPECT_EQ(clip.mStream->GetReadCount(), reads);
    EXPECT_EQ(ListCache(), Names{"Take 1 48000.pek"});
}

TEST_F(ImportedSource, ProcessThatFindsAnotherMakingThePeaksWaitsAndUsesThem)
{
    // The child claims the peaks, then makes them once the parent's source has found them claimed.
    const Clip clip({.mFrameCount = 3 * kBlock});
    // One pipe tells the parent that the child holds the peaks, the other tells the child that the
    // parent has seen it. This fixes an order that two free-running processes would not keep.
    int claimed[2];
    int found[2];
    ASSERT_EQ(pipe(claimed), 0);
    ASSERT_EQ(pipe(found), 0);
    const pid_t child = fork();
    if (child == 0)
    {
        const SourceRef source = Imported(clip);
        char byte = 0;
        const bool signalled = write(claimed[1], &byte, 1) == 1 && read(found[0], &byte, 1) == 1;
        // _exit ends the child without running the destructors and exit handlers that it shares
        // with the test program. The status carries its verdict to the parent.
        _exit(signalled && RunSteps(*source) == StepResult::kDone ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(read(claimed[0], &byte, 1), 1);
    const SourceRef source = Imported(clip);
    EXPECT_EQ(source->GetPeakFilePath(), KRX::String());
    EXPECT_EQ(RunSteps(*source, 2), StepResult::kWaiting);
    // Lets the child go on. It had to be held until now, or it could have finished before the
    // parent saw the peaks as claimed.
    ASSERT_EQ(write(found[1], &byte, 1), 1);

    EXPECT_EQ(RunSteps(*source), StepResult::kDone);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(source->IsComplete(false));
    EXPECT_EQ(std::filesystem::path(source->GetPeakFilePath()).filename(), "Take 1 48000.pek");
    // The child counts its reads in its own copy of the memory, so this is the parent's count
    // alone.
    EXPECT_EQ(clip.mStream->GetReadCount(), 0) << "the parent read nothing";
    EXPECT_EQ(ListCache(), Names{"Take 1 48000.pek"});
    for (const int end : {claimed[0], claimed[1], found[0], found[1]})
        close(end);
}
} // namespace
} // namespace Testing
