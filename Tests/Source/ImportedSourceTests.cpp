#include "Src/Source/ImportedAudioSource.h"
#include "Src/Source/PeakFileLookupCache.h"
#include "Tarnwell/FileService.h"
#include "Tests/Source/SourceTest.h"
#include "Tests/Support/FullDisk.h"

#include <cstring>

namespace Testing
{
namespace
{
using namespace QLN;

class ImportedSource : public SourceTest
{
protected:
    ~ImportedSource() override { SuppressPeakFileGeneration(false); }
};

TEST_F(ImportedSource, PlaysAtOnceAndCachesUnlessToldNotTo)
{
    const Clip clip;
    const SourceRef source = Imported(clip);
    EXPECT_TRUE(source->IsComplete(true));
    EXPECT_EQ(source->GetProcessedDuration(), source->GetDuration());

    SNW::AudioBuffer buffer(2, 10);
    source->GetAudio({}, buffer, KRX::kTime_Zero, true);
    EXPECT_EQ(buffer.GetChannel(1)[9], NoiseSample(1, 9));
    EXPECT_EQ(ReadCached(*source, 0), kKRBlockNotCached);

    EXPECT_TRUE(AreSame(ReadSamples(*source, 0, kBlock + 10), clip.mStream->GetExpectedSamples(0, kBlock + 10)));
    ReadSamples(*source, 100, 10);
    EXPECT_EQ(clip.mStream->GetReadCount(), 2);
}

TEST_F(ImportedSource, IsNotMadeForRatesThatCannotBeConvertedFromAnywhere)
{
    EXPECT_EQ(Imported(Clip({.mRate{44'100'001, 1000}})), nullptr);
    EXPECT_EQ(ListCache(), Names());
}

TEST_F(ImportedSource, BuildsPeaksOnTheQueueOnlyAndFindsThemAgain)
{
    const Clip clip({.mFrameCount = kBlock + 100});
    const SourceRef source = Imported(clip);
    EXPECT_EQ(source->ProcessNow(nullptr, {}), kKRNoError);
    EXPECT_FALSE(source->IsComplete(false));

    source->StartProcessing();
    ASSERT_TRUE(mClipMessages.WaitFor<SNW::AudioWaveformChangedMessage>());
    EXPECT_THAT(mMessages.Get<AudioPeakGenerationStarted>(), testing::SizeIs(1));
    EXPECT_EQ(mMessages.Get<AudioPeakGenerationFinished>().at(0).mName, clip.mName);
    EXPECT_TRUE(HoldsPeaksOf(source->GetPeakFilePath(), clip.mStream->GetExpectedSamples(0, 2 * kBlock)));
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
    const KRX::String path = [&]
    {
        const SourceRef source = Imported(clip);
        RunSteps(*source);
        return source->GetPeakFilePath();
    }();

    // Each channel loses its last entry, and the header counts the bytes that are left.
    const std::string whole = ReadFile(path);
    ASSERT_EQ(whole.size(), kHeaderSize + 2 * kEntryCount * kEntryBytes);
    std::string damaged = whole.substr(0, kHeaderSize);
    for (std::size_t channel = 0; channel < 2; ++channel)
        damaged += whole.substr(kHeaderSize + channel * kEntryCount * kEntryBytes, (kEntryCount - 1) * kEntryBytes);
    const auto dataBytes = static_cast<std::uint32_t>(damaged.size() - kHeaderSize);
    std::memcpy(&damaged[64], &dataBytes, sizeof dataBytes);
    WriteFile(path, damaged);

    ClearPeakFileLookupCache();
    EXPECT_FALSE(Imported(clip)->IsComplete(false));
    ClearPeakFileLookupCache();
    EXPECT_FALSE(Imported(clip, path)->IsComplete(false));
}

TEST_F(ImportedSource, APeakFileThatDoesNotFitTellsSo)
{
    const Clip clip;
    KRX::InterfaceRef<SNW::IAudioSource> source;
    KRX::Result result = kKRNoError;
    {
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
    const auto quietNoise = [](auto inChannel, auto inFrame) { return NoiseSample(inChannel, inFrame) / 4; };
    const SourceRef source =
        Imported(Clip({.mFrameCount = kBlock, .mRate = KRX::kFrameRate_Audio44100, .mSamples = quietNoise}));
    RunSteps(*source);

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
    RunSteps(*source, 1);
    source->CancelUnlessBusy();
    RunSteps(*source);
    source->CancelUnlessBusy();
    source = nullptr;
    EXPECT_TRUE(HoldsPeaksOf(path, clip.mStream->GetExpectedSamples(0, 2 * kBlock)));
}

TEST_F(ImportedSource, PeaksWithAFailedReadAreDrawnButNotKept)
{
    const Clip clip({.mFrameCount = kBlock + 100});
    clip.mStream->FailFrom(kBlock);
    const SourceRef source = Imported(clip);
    EXPECT_EQ(RunSteps(*source), StepResult::kDone);
    EXPECT_THAT(mMessages.Get<AudioSourceError>(), testing::IsEmpty());
    EXPECT_GT(source->GetPeakFile()->GetPeaks(0, 1)->GetChannelPoints()[0][0].mMax, 0);
    EXPECT_FALSE(Imported(clip)->IsComplete(false));
}

TEST_F(ImportedSource, PreferredPathIsOverwrittenOnlyIfItIsALonePeakFile)
{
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
    noise.KillPassesAt(
        {0, kBlock, kFrames - 1}, [&] { return static_cast<int>(RunSteps(*Imported(clip))); },
        [&] { EXPECT_EQ(ListCache(), lone); });

    const SourceRef source = Imported(clip);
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
    const KRX::String strayPath = Conformed(clip)->GetCacheFilePath();
    std::filesystem::remove(mLibrary / "Cache/Take 1 48000.pek");
    RunSteps(*Imported(clip));
    EXPECT_FALSE(IsReusedByNextRun(clip, strayPath));
}

TEST_F(ImportedSource, SuppressionLeavesNoPeakFileAndFinishesNoPartialOne)
{
    const Clip clip({.mFrameCount = kBlock + 100});
    const SourceRef interrupted = Imported(clip);
    RunSteps(*interrupted, 1);

    SuppressPeakFileGeneration(true);
    const SourceRef bare = Imported(clip);
    EXPECT_TRUE(bare->IsComplete(false));
    EXPECT_EQ(bare->GetPeakFilePath(), u"");
    EXPECT_EQ(bare->CopyCacheFiles({}, mLibrary / "Copy.pek"), kKRNoPeakFile);
    EXPECT_EQ(RunSteps(*interrupted, 1), StepResult::kDone);

    SuppressPeakFileGeneration(false);
    EXPECT_EQ(RunSteps(*bare), StepResult::kDone);
    EXPECT_EQ(ListCache(), Names{"Take 1 48000.pek"});
    EXPECT_FALSE(Imported(clip)->IsComplete(false));
}

TEST_F(ImportedSource, KeepsItsPeaksWhenAskedToDeleteAndRebuildsThemWhenTheyHaveGone)
{
    const Clip clip;
    const SourceRef source = Imported(clip);
    const auto owner = source.Query<TWL::IFileOwner>();
    RunSteps(*source);
    EXPECT_EQ(owner->DeleteFiles({}), kKRSuccess);
    owner->ReleaseFiles({});
    EXPECT_EQ(owner->ReacquireFiles({}), kKRSuccess);
    EXPECT_TRUE(source->IsComplete(false));

    owner->ReleaseFiles({});
    std::filesystem::remove(source->GetPeakFilePath());
    EXPECT_EQ(owner->ReacquireFiles({}), kKRSuccess);
    EXPECT_FALSE(source->IsComplete(false));
    RunSteps(*source);
    EXPECT_TRUE(HoldsPeaksOf(source->GetPeakFilePath(), clip.mStream->GetExpectedSamples(0, kBlock)));
}
} // namespace
} // namespace Testing
