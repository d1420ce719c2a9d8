/*
 * Drives the pass that turns a clip's audio into a cached pair, a .cfa file of samples and a .pek
 * file of peaks. A test builds a Clip, usually over a fake stream, has Conformed make a source
 * from it and runs the pass with ProcessNow, RunSteps or StartProcessing. It then compares files,
 * messages and stream counters with what is expected. The clip's mRate must be set before
 * Conformed is called, since the source takes its rate then. Later tests break the pass off with
 * failed reads, full disks, killed processes and cancels, and check what stays in the cache.
 */
#include "Kestwick/FileManager.h"
#include "SDK/ImporterSDK.h"
#include "Sonwright/AudioWaveform.h"
#include "Src/Source/PeakFileLookupCache.h"
#include "Tarnwell/FileService.h"
#include "Tests/Source/SourceTest.h"
#include "Tests/Support/FullDisk.h"
#include "Tests/Support/ScriptedPlugin.h"
#include "Tests/Support/SmallDisk.h"

#include "KRXFoundation/PathUtils.h"
#include "Tests/Support/AudioSamples.h"
#include "Tests/Support/Folders.h"
#include "Tests/Support/Program.h"

#include <sys/mount.h>

#include <future>
#include <set>

namespace Testing
{
namespace
{
using namespace QLN;
using ConformPass = SourceTest;

/// Aborts from its second question on.
struct AbortAfterOneStep final : KRX::Implements<KWK::IAbort>
{
    // std::exchange returns the old value, so the first call answers false and later ones true.
    // ProcessNow thus gets one step done before it finds itself aborted. The flag is mutable
    // because IsAborted is const.
    bool IsAborted() const override { return std::exchange(mWasAsked, true); }
    mutable bool mWasAsked = false;
};

TEST_F(ConformPass, AtEqualRatesTheFilesHoldExactlyTheSamplesAndTheirPeaks)
{
    // Files are made of whole blocks: 2 * kBlock + 100 frames reach into a third block, so both
    // files hold three. Mono audio of one block differs, with two blocks in the sample file but
    // one in the peaks. No frames at all still give one block.
    const struct
    {
        FakeAudioSource::Options mAudio;
        std::uint32_t mFileBlocks;
        std::uint32_t mPeakBlocks;
    } cases[] = {
        {{.mFrameCount = 2 * kBlock + 100}, 3, 3},
        {{.mFrameCount = kBlock, .mChannelType = SNW::ChannelType::kMono}, 2, 1},
        {{.mFrameCount = 0}, 1, 1},
        {{.mFrameCount = 1000, .mChannelType = SNW::ChannelType::k16Channel}, 1, 1},
        {{.mFrameCount = 2 * kBlock + 1, .mRate{22'254, 1}}, 3, 3},
        {{.mFrameCount = kBlock + 7, .mAccess = Access::kSequentialOnly}, 2, 2},
    };
    for (const auto& [audio, fileBlocks, peakBlocks] : cases)
    {
        SCOPED_TRACE(audio.mFrameCount);
        Clip clip(audio);
        // The clip plays at the rate of its stream, so nothing is resampled and the samples can be
        // compared exactly, even at 22,254 frames per second.
        clip.mRate = audio.mRate;
        const SourceRef source = Conformed(clip);
        EXPECT_FALSE(source->IsComplete(true));
        ASSERT_EQ(source->ProcessNow(nullptr, {}), kKRNoError);

        // The range runs to the end of the last block, past the end of the audio, so the padding
        // in the files is compared as well.
        const Samples expected = clip.mStream->GetExpectedSamples(0, fileBlocks * kBlock);
        EXPECT_TRUE(AreSame(ReadConformedFile(source->GetCacheFilePath(), source->GetChannelCount()), expected));
        EXPECT_TRUE(AreSame(ReadSamples(*source, 0, fileBlocks * kBlock), expected));
        EXPECT_TRUE(HoldsPeaksOf(source->GetPeakFilePath(), clip.mStream->GetExpectedSamples(0, peakBlocks * kBlock)));
        // A pass rewinds a sequential stream once and leaves one with random access alone.
        EXPECT_EQ(clip.mStream->GetRewindCount(), audio.mAccess == Access::kSequentialOnly ? 1 : 0);
        EXPECT_TRUE(IsReusedByNextRun(clip, {}));
    }
}

TEST_F(ConformPass, ResampledAudioHasItsFullLengthAndStaysInTime)
{
    // The first two end just after a block, where the input, which runs ahead, has ended a block earlier.
    const struct
    {
        KRX::FrameRate mFrom, mTo;
        std::int64_t mFrames;
        Access mAccess;
    } cases[] = {
        {{44'100, 1}, {48'000, 1}, 123'000, Access::kRandom},
        {{96'000, 1}, {44'100, 1}, 149'000, Access::kSequentialOnly},
        {{244'800, 11}, {48'000, 1}, 40'000, Access::kRandom},
        {{24'000, 1}, {48'000, 1}, kBlock, Access::kRandom},
    };
    for (const auto& [from, to, frames, access] : cases)
    {
        SCOPED_TRACE(from.GetValue());
        Clip clip({frames, from, SNW::ChannelType::kStereo, access, Tone(1000, from.GetValue())});
        clip.mRate = to;
        const SourceRef source = Conformed(clip);
        ASSERT_EQ(source->ProcessNow(nullptr, {}), kKRNoError);

        const Samples samples = ReadConformedFile(source->GetCacheFilePath(), 2);
        // Part of a frame at the end counts as a whole one: 123,000 * 48,000 / 44,100 is
        // 133,877.55, which makes 133,878 frames. A block has 65,536 frames (256 peak entries of
        // 256 frames), so this ends 2,806 frames after the second block.
        const auto length = static_cast<std::int64_t>(std::ceil(frames * to.GetValue() / from.GetValue()));
        EXPECT_LT(GetToneError(samples, to, length), kMaxToneError);
        // The last frame must still carry the tone and what follows must be exactly zero, so a
        // pass that loses the tail fails here and one that runs on fails below.
        EXPECT_NE(samples[0].at(length - 1), 0);
        EXPECT_TRUE(std::all_of(samples[0].begin() + length, samples[0].end(), std::logical_not()));
        EXPECT_TRUE(IsReusedByNextRun(clip, {}));
    }
}

// Without frames there is nothing to read or resample, so a single step writes the pair and closes
// it, although the rates differ.
TEST_F(ConformPass, ResampledAudioOfNoLengthGetsOneWholePairThatIsReused)
{
    Clip clip({.mFrameCount = 0, .mRate = KRX::kFrameRate_Audio44100});
    const SourceRef source = Conformed(clip);
    EXPECT_EQ(source->ProcessStep(false, {}), StepResult::kDone);
    EXPECT_EQ(clip.mStream->GetReadCount(), 0);
    EXPECT_TRUE(source->IsComplete(false));
    EXPECT_EQ(source->GetLastResult(), kKRSuccess);

    // One block of silence, and the 256 silent entries of its peaks in each channel.
    EXPECT_TRUE(AreSame(ReadConformedFile(source->GetCacheFilePath(), 2), Silence(2, kBlock)));
    EXPECT_TRUE(HoldsPeaksOf(source->GetPeakFilePath(), Silence(2, kBlock)));
    EXPECT_TRUE(IsReusedByNextRun(clip, {}));
    EXPECT_EQ(ListCache(), (Names{"Take 1 48000.cfa", "Take 1 48000.pek"}));
}

TEST_F(ConformPass, PluginIsAskedForBoundedPiecesHoweverHighItsRate)
{
    // Ten times the rate of the source, so one block of output takes about ten blocks of input.
    // The plug-in must still be asked for no more than two blocks at a time.
    constexpr std::int32_t kRate = 480'000;
    std::int32_t mostFrames = 0;
    ScriptedPlugin& plugin = mLibrary.AddPlugin();
    plugin.MakeAudio({.mChannels = 1, .mRate = kRate, .mFrames = kRate, .mSample = Tone(1000, kRate)});
    // Notes the size of a request, then hands it on to the default handling. The lambda holds
    // mostFrames and plugin by reference, so both must outlive the pass.
    plugin.On(kImportCallReadAudioRange,
              [&](const PluginCall& inCall)
              {
                  mostFrames = std::max(mostFrames, inCall.Get<AudioReadRecord>().mFrameCount);
                  return plugin.CallDefault(inCall);
              });

    KRX::InterfaceRef<KWK::ISource> source;
    mLibrary.Import(plugin.MakeFile())->GetSource(TWL::kMediaType_Audio, 0, {}, KRX::kFrameRate_Audio48000, {}, source);
    ASSERT_EQ(source.Query<SNW::IAudioSourceFile>()->ProcessNow(nullptr, {}), kKRNoError);

    EXPECT_LE(mostFrames, 2 * std::int64_t{kBlock});
    // One second of audio is 480,000 frames in and 48,000 out. The tone also proves that the
    // plug-in was asked at all, since a mostFrames that stayed zero would pass the check above.
    const Samples samples = ReadSamples(*source.Query<SNW::IAudioSource>(), 0, 48'000);
    EXPECT_LT(GetToneError(samples, KRX::kFrameRate_Audio48000, 48'000), kMaxToneError);
}

TEST_F(ConformPass, TellsTheStationsAndPassesTheContextOn)
{
    Clip clip;
    clip.mContext = {1, 2, 3};
    const SourceRef source = Conformed(clip);
    // No station is named here, so the start and the finish arrive at mMessages, while the
    // waveform change arrives at mClipMessages.
    source->ProcessNow(nullptr, {});
    EXPECT_THAT(mMessages.GetIDs(), (AreMessages<AudioConformationStarted, AudioConformationFinished>()));
    EXPECT_EQ(mMessages.Get<AudioConformationStarted>().at(0).mName, clip.mName);
    EXPECT_THAT(mClipMessages.GetIDs(), AreMessages<SNW::AudioWaveformChangedMessage>());
    EXPECT_EQ(clip.mStream->GetLastContext(), clip.mContext);

    // A further step only closes again, on the station that the caller names.
    mClipMessages.Clear();
    EXPECT_EQ(source->ProcessNow(nullptr, mClipStation), kKRNoError);
    EXPECT_THAT(mClipMessages.GetIDs(), (AreMessages<AudioConformationFinished, SNW::AudioWaveformChangedMessage>()));
    // Still the one read of the first pass, as closing again needs no audio.
    EXPECT_EQ(clip.mStream->GetReadCount(), 1);
}

TEST_F(ConformPass, ReportsProgressWhenItHasTakenAWhile)
{
    const Clip clip({.mFrameCount = 2 * kBlock});
    const SourceRef source = Conformed(clip);
    // The stream blocks in its first read, so the pass has begun but has no block done while time
    // goes by. The wait until it is held has to come before the sleep, or a worker that starts
    // late would see too little time pass.
    clip.mStream->HoldFrom(0);
    source->StartProcessing();
    clip.mStream->WaitUntilHeld();
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // The passing of time is what is tested.
    clip.mStream->HoldFrom(std::nullopt);

    ASSERT_TRUE(mMessages.WaitFor<AudioConformationFinished>());
    // The report comes after the first of two blocks, which gives 0.5. The second block follows
    // without delay and must not add another report.
    EXPECT_THAT(mMessages.Get<AudioConformationProgress>(),
                testing::ElementsAre(testing::Field(&AudioConformationProgress::mProgress, 0.5f)));
}

TEST_F(ConformPass, FailedReadDeletesThePairAtOnceAndTheSourceStillPlaysWhatItDid)
{
    // clip.mRate stays at 48,000 while the rate of the stream changes, so the first round copies
    // and the second resamples.
    for (const KRX::FrameRate rate : {KRX::kFrameRate_Audio48000, KRX::kFrameRate_Audio44100})
    {
        mMessages.Clear();
        const Clip clip({.mFrameCount = 3 * kBlock, .mRate = rate});
        // Two of the three blocks can be read, so there is something to play when the pass breaks
        // off.
        clip.mStream->FailFrom(2 * kBlock);
        SourceRef source = Conformed(clip);
        const KRX::String path = source->GetCacheFilePath();

        EXPECT_EQ(source->ProcessNow(nullptr, {}), kKRPluginCallFailed);
        EXPECT_TRUE(source->IsComplete(false));
        // The stream works again, yet the source must keep its first result. Neither another
        // ProcessNow nor the queue may revive a pass whose files are deleted, and no second error
        // may be sent.
        clip.mStream->FailFrom(std::nullopt);
        EXPECT_EQ(source->ProcessNow(nullptr, {}), kKRPluginCallFailed);
        source->StartProcessing();
        WaitForWorkers();
        EXPECT_EQ(source->GetLastResult(), kKRPluginCallFailed);
        EXPECT_LT(source->GetProcessedDuration(), source->GetDuration());

        const auto errors = mMessages.Get<AudioSourceError>();
        ASSERT_EQ(errors.size(), 1U);
        EXPECT_EQ(errors[0].mResult, kKRPluginCallFailed);
        EXPECT_EQ(errors[0].mPath, path);

        // The names are gone at once. What the pass did can still be had, also once the files have been let go of.
        EXPECT_EQ(ListCache(), Names());
        const Samples done = ReadSamples(*source, 0, 2 * kBlock);
        // Resampled audio has no exact expectation here, so this makes sure that the comparison
        // after the release isn't one of silence with silence.
        EXPECT_FALSE(AreSame(done, Silence(2, 2 * kBlock)));
        if (rate == clip.mRate)
        {
            EXPECT_TRUE(AreSame(done, clip.mStream->GetExpectedSamples(0, 2 * kBlock)));
        }
        source.Query<TWL::IFileOwner>()->ReleaseFiles({});
        // Both files refuse to be closed. Their names are gone, so a closed file could not be
        // opened again and the audio that was done would be lost.
        for (std::uint32_t fileIndex : {0, 1})
            EXPECT_EQ(source.Query<KWK::IOpenFileOwner>()->CloseOpenFile(fileIndex), kKRUnspecifiedFailure);
        EXPECT_TRUE(AreSame(ReadSamples(*source, 0, 2 * kBlock), done));
        source = nullptr;
        EXPECT_FALSE(IsReusedByNextRun(clip, path));
    }
}

TEST_F(ConformPass, StreamThatThrowsFailsTheSource)
{
    // The return type is written out because a body that only throws would deduce void. The
    // exception has to come back from ProcessNow as a result, with the finish still announced
    // after the error.
    const Clip clip({.mSamples = [](auto, auto) -> float { throw std::bad_alloc(); }});
    const SourceRef source = Conformed(clip);
    EXPECT_EQ(source->ProcessNow(nullptr, {}), kKROutOfMemory);
    EXPECT_THAT(mMessages.GetIDs(),
                (AreMessages<AudioConformationStarted, AudioSourceError, AudioConformationFinished>()));
    EXPECT_FALSE(IsReusedByNextRun(clip, source->GetCacheFilePath()));
}

TEST_F(ConformPass, WriteThatFindsTheDiskFullDeletesThePair)
{
    // As on a file system that can't reserve room, the disk runs full only once the pass writes.
    const Clip clip({.mFrameCount = 2 * kBlock - 1});
    const SourceRef source = Conformed(clip);
    {
        // Stereo audio of 2 * kBlock - 1 frames fills two blocks in two channels, which is four
        // planes. With one byte less than that, the end of the sample file is what doesn't fit.
        const FullDisk oneByteShort(4 * kPlaneBytes - 1);
        EXPECT_EQ(source->ProcessNow(nullptr, {}), kKRCacheFileWriteFailed);
        EXPECT_EQ(ListCache(), Names());
    }
    EXPECT_FALSE(IsReusedByNextRun(clip, source->GetCacheFilePath()));
    // The limit ended with its scope, so a new source of the same clip has to succeed where the
    // last one failed.
    EXPECT_EQ(Conformed(clip)->ProcessNow(nullptr, {}), kKRNoError);
}

TEST_F(ConformPass, PeakFileThatCannotBeFinishedFailsTheSource)
{
    const Clip clip;
    const SourceRef source = Conformed(clip);
    // The peak file is there as soon as the source is made. Permissions are checked when a file is
    // opened, so this stops a pass that opens the peaks for writing later on.
    std::filesystem::permissions(source->GetPeakFilePath(), std::filesystem::perms::owner_read);
    EXPECT_EQ(source->ProcessNow(nullptr, {}), kKRCacheFileWriteFailed);
    EXPECT_FALSE(IsReusedByNextRun(clip, source->GetCacheFilePath()));
}

TEST_F(ConformPass, PassesOfKilledProcessesLeaveOnePairThatTheNextPassTakesOver)
{
    constexpr std::int64_t kFrames = 2 * kBlock + 10;
    MortalNoise noise;
    const Clip clip({.mFrameCount = kFrames, .mSamples = noise.GetSamples()});
    const Names pair{"Take 1 48000.cfa", "Take 1 48000.pek"};
    // The passes die at the first frame, at the start of the second block and at the last frame,
    // which lies in the third. The check wants the same two names in the cache, without a numbered
    // extra from a pass that didn't recognise what was left behind.
    noise.KillPassesAt(
        {0, kBlock, kFrames - 1}, [&] { return Conformed(clip)->ProcessNow(nullptr, {}); },
        [&] { EXPECT_EQ(ListCache(), pair); });

    const SourceRef source = Conformed(clip);
    // The pair that was left behind must not count as finished, because no pass got as far as
    // closing it.
    EXPECT_FALSE(source->IsComplete(false));
    EXPECT_EQ(source->ProcessNow(nullptr, {}), kKRNoError);
    EXPECT_EQ(ListCache(), pair);
    EXPECT_TRUE(IsReusedByNextRun(clip, {}));

    // A finished pair is nobody's to remove.
    EXPECT_NE(Conformed(Clip())->GetCacheFilePath(), source->GetCacheFilePath());
    EXPECT_TRUE(IsReusedByNextRun(clip, {}));
}

TEST_F(ConformPass, CancelDoomsUnfinishedFilesOnly)
{
    const Clip clip({.mFrameCount = kBlock + 1});
    SourceRef source = Conformed(clip);
    // One step of two, since kBlock + 1 frames reach into a second block.
    RunSteps(*source, 1);
    source->CancelUnlessBusy();
    EXPECT_THAT(mMessages.Get<AudioConformationFinished>(), testing::SizeIs(1));
    EXPECT_FALSE(source->IsComplete(false));
    source = nullptr;
    // The cache is listed after the source has let go, which is when cancelled files must be gone.
    EXPECT_EQ(ListCache(), Names());

    source = Conformed(clip);
    RunSteps(*source);
    // After the last step there is nothing unfinished, so this cancel must leave the pair as it
    // is.
    source->CancelUnlessBusy();
    source = nullptr;
    EXPECT_TRUE(IsReusedByNextRun(clip, {}));
}

TEST_F(ConformPass, PassThatStartsAgainGivesTheSameFiles)
{
    for (const bool isCancelled : {true, false})
    {
        const Clip clip({.mFrameCount = 3 * kBlock - 1, .mAccess = Access::kSequentialOnly});
        SourceRef source = Conformed(clip);
        // Two of three blocks are done when StartProcessing begins again, once with a cancel in
        // between and once without.
        RunSteps(*source, 2);
        if (isCancelled)
            source->CancelUnlessBusy();
        source->StartProcessing();
        WaitForWorkers();

        const Samples expected = clip.mStream->GetExpectedSamples(0, 3 * kBlock);
        // One rewind for each start. Without the second, a sequential stream would go on at its
        // third block and the files would begin with the wrong samples.
        EXPECT_EQ(clip.mStream->GetRewindCount(), 2);
        EXPECT_TRUE(AreSame(ReadConformedFile(source->GetCacheFilePath(), 2), expected));
        EXPECT_TRUE(HoldsPeaksOf(source->GetPeakFilePath(), expected));
        source = nullptr;
        EXPECT_TRUE(IsReusedByNextRun(clip, {}));
    }
}

TEST_F(ConformPass, AbortedPassGoesOnWhereItStopped)
{
    const Clip clip({.mFrameCount = 2 * kBlock + 1});
    const SourceRef source = Conformed(clip);
    // One block is done before the second question aborts the pass. The queue's own abort then
    // stops the next call before it adds anything, so the processed duration stays at one block.
    EXPECT_EQ(source->ProcessNow(KRX::MakeRef<AbortAfterOneStep>(), {}), kKRCancelled);
    mQueue->SetAbortAll(true);
    EXPECT_EQ(source->ProcessNow(nullptr, {}), kKRCancelled);
    mQueue->SetAbortAll(false);
    EXPECT_EQ(source->GetProcessedDuration(), KRX::Time::FromFrames(kBlock, clip.mRate));

    EXPECT_EQ(source->ProcessNow(nullptr, {}), kKRNoError);
    // Three blocks took three reads, so the pass went on with its second block and read none of
    // them twice.
    EXPECT_EQ(clip.mStream->GetReadCount(), 3);
}

TEST_F(ConformPass, RunningStepKeepsOtherStepsAndCancelsOut)
{
    const Clip clip;
    const SourceRef source = Conformed(clip);
    clip.mStream->HoldFrom(0);
    // This step hangs in its read on a thread of its own. The three calls below must return
    // meanwhile, because the stream is let go after them; a call that waited for the step would
    // never come back.
    auto first = std::async(std::launch::async, [&] { return RunSteps(*source); });
    clip.mStream->WaitUntilHeld();

    EXPECT_EQ(source->ProcessStep(false, {}), StepResult::kMore);
    EXPECT_EQ(source->ProcessStep(true, {}), StepResult::kAborted);
    source->CancelUnlessBusy();
    clip.mStream->HoldFrom(std::nullopt);
    EXPECT_EQ(first.get(), StepResult::kDone);
    // One start and one finish show that neither the calls that were turned away nor the cancel
    // touched the running pass.
    EXPECT_THAT(mMessages.GetIDs(), (AreMessages<AudioConformationStarted, AudioConformationFinished>()));
}

TEST_F(ConformPass, TwoPassesOverOneSequentialStreamEachGetAllOfIt)
{
    Clip clip({.mFrameCount = 3 * kBlock, .mAccess = Access::kSequentialOnly, .mSamples = Tone(1000, 48'000)});
    const SourceRef plain = Conformed(clip);
    // A source keeps the rate it was made with. Changing the clip now gives a second source at
    // 44,100 over the same stream and leaves the first at 48,000.
    clip.mRate = KRX::kFrameRate_Audio44100;
    const SourceRef resampled = Conformed(clip);

    // The steps alternate, so a pass finds the stream where the other one left it and has to get
    // back to its own position first.
    for (int step = 0; step < 3; ++step)
        for (const SourceRef& source : {plain, resampled})
            RunSteps(*source, 1);

    EXPECT_TRUE(AreSame(ReadSamples(*plain, 0, 3 * kBlock), clip.mStream->GetExpectedSamples(0, 3 * kBlock)));
    // 3 * 65,536 frames at 48,000 become about 180,633 at 44,100, so the 180,000 compared here lie
    // within the audio.
    EXPECT_LT(GetToneError(ReadSamples(*resampled, 0, 180'000), clip.mRate, 180'000), kMaxToneError);
}
/// Mounts are made private before the library starts a thread.
struct PrivateMounts
{
    // Bases are built in the order in which they are listed. A fixture must name this one before
    // SourceTest, or the mounts would be changed too late.
    const bool mArePrivate = SmallDisk::MakeMountsPrivate();
};

/// The cache folder on a disk of its own, where the process may mount one. Elsewhere a limit on the size of every file
/// stands in for it, which fails the same calls, but leaves the room that comes back untold.
class ConformOnSmallDisk : private PrivateMounts, public SourceTest
{
protected:
    // mDisk is built before this body runs, so whether the mount worked is known by now.
    ConformOnSmallDisk()
    {
        if (!mDisk.IsMounted())
            mLimit.emplace(kSize);
    }

    /// What a source answers when its files don't fit.
    KRX::Result GetRefusal() const { return mDisk.IsMounted() ? kKRDiskFull : kKRUnspecifiedFailure; }

    // Eight times kSize is 16 planes, which holds the four planes of the first clip and the six of
    // the second, with space left for peaks. Without a disk of its own, lifting the limit is
    // enough and Resize is not called.
    void MakeRoom()
    {
        mLimit.reset();
        EXPECT_TRUE(!mDisk.IsMounted() || mDisk.Resize(8 * kSize));
    }

    // Two planes, the size of one block of stereo.
    static constexpr std::uint64_t kSize = 2 * kPlaneBytes;
    // Takes its folder from mLibrary, which the base has built by then. As it is declared before
    // mLimit it is destroyed after it, so the limit is lifted before the disk goes.
    SmallDisk mDisk{mLibrary.GetCacheFolder(), kSize};
    std::optional<FullDisk> mLimit;
};

TEST_F(ConformOnSmallDisk, WithoutRoomNothingIsWrittenAndOnceThereIsRoomAllIs)
{
    // Two blocks of stereo: twice the room that there is.
    const Clip clip({.mFrameCount = kBlock + 1});
    const SourceRef refused = Conformed(clip);
    // The refusal is known as soon as the source is made, before a pass runs. ProcessNow repeats
    // it without reading audio or sending a second error.
    EXPECT_EQ(refused->GetLastResult(), GetRefusal());
    EXPECT_EQ(refused->ProcessNow(nullptr, {}), GetRefusal());
    EXPECT_THAT(mMessages.Get<AudioSourceError>(),
                testing::ElementsAre(testing::Field(&AudioSourceError::mResult, GetRefusal())));
    EXPECT_EQ(clip.mStream->GetReadCount(), 0);
    EXPECT_EQ(ListCache(), Names());

    MakeRoom();
    EXPECT_EQ(Conformed(clip)->ProcessNow(nullptr, {}), kKRNoError);
    const Names pair{"Take 1 48000.cfa", "Take 1 48000.pek"};
    EXPECT_EQ(ListCache(), pair);

    // A pass that fails gives its room back once the source, the last reader, has let go.
    const std::uint64_t freeBefore = mDisk.GetFreeByteCount();
    Clip failing({.mFrameCount = 3 * kBlock});
    // Under a name of its own the failing pass can't touch the finished pair, so the list of the
    // cache must come out unchanged.
    failing.mName = u"Take 2.wav";
    failing.mStream->FailFrom(2 * kBlock);
    SourceRef source = Conformed(failing);
    EXPECT_EQ(source->ProcessNow(nullptr, {}), kKRPluginCallFailed);
    EXPECT_EQ(ListCache(), pair);
    source = nullptr;
    EXPECT_EQ(mDisk.GetFreeByteCount(), freeBefore);
}

/// The media cache database on a read-only mount of its own, where the process may make one.
class ConformWithReadOnlyDatabase : private PrivateMounts, public SourceTest
{
protected:
    // Runs before the destructors of the bases, so the mount is gone when SourceTest is destroyed.
    // MNT_DETACH unhooks it even if the database is still open.
    ~ConformWithReadOnlyDatabase() override
    {
        if (mIsReadOnly)
            umount2(mDatabase.c_str(), MNT_DETACH);
    }

    // Linux ignores the read-only flag when a bind mount is first made, so a second call remounts
    // it with the flag. mIsReadOnly is set once the first call succeeds, so the destructor also
    // undoes a mount whose second call failed.
    bool MakeDatabaseReadOnly()
    {
        mIsReadOnly = mArePrivate && mount(mDatabase.c_str(), mDatabase.c_str(), nullptr, MS_BIND, nullptr) == 0;
        return mIsReadOnly &&
               mount(nullptr, mDatabase.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }

    const std::string mDatabase = KRX::PathUtils::ToNativePath(mLibrary / "MediaCache.db");
    bool mIsReadOnly = false;
};

TEST_F(ConformWithReadOnlyDatabase, PairsAreUsedOnceAndWhatCanNotBeRecordedIsReported)
{
    const Clip recorded;
    // Has to finish while the database can still be written, so that this pair is recorded.
    ASSERT_EQ(Conformed(recorded)->ProcessNow(nullptr, {}), kKRNoError);
    if (!MakeDatabaseReadOnly())
        GTEST_SKIP() << "no mounts of its own";

    // What is recorded already needs no write.
    ClearPeakFileLookupCache();
    const SourceRef again = Conformed(recorded);
    EXPECT_TRUE(again->IsComplete(false));
    EXPECT_EQ(again->GetLastResult(), kKRSuccess);

    Clip unrecorded;
    unrecorded.mName = u"Take 2.wav";
    const SourceRef source = Conformed(unrecorded);
    // The audio is conformed and can be played, but the pass answers with a failure because its
    // pair could not be recorded.
    EXPECT_EQ(source->ProcessNow(nullptr, {}), kKRFailed);
    EXPECT_TRUE(AreSame(ReadSamples(*source, 0, 100), unrecorded.mStream->GetExpectedSamples(0, 100)));
    ClearPeakFileLookupCache();
    // A later source takes the finished pair without a record and answers with the same failure,
    // which makes two errors in all. The files of both clips stay.
    const SourceRef next = Conformed(unrecorded);
    EXPECT_TRUE(next->IsComplete(false));
    EXPECT_EQ(next->GetLastResult(), kKRFailed);
    EXPECT_THAT(mMessages.Get<AudioSourceError>(), testing::SizeIs(2));
    EXPECT_EQ(ListCache(), (Names{"Take 1 48000.cfa", "Take 1 48000.pek", "Take 2 48000.cfa", "Take 2 48000.pek"}));
}

TEST(ConformProcesses, TwoThatConformOneFileAtOnceShareOnePair)
{
    const TemporaryFolder folder;
    const std::string home = folder.GetPath() / "home";
    // 441,000 frames at 44,100 are ten seconds of audio, which the host has to resample to 48,000.
    const std::string media =
        KRX::PathUtils::ToNativePath(WriteWav(folder / "Take 1.wav", {.mRate = 44'100, .mFrames = 441'000}));
    const auto conform = [&] { return RunHost(home, {"conform", media}); };

    // The first round starts with an empty cache, the second with the pair but no database, the
    // third with the sample file but no peaks.
    for (int round = 0; round < 3; ++round)
    {
        // The policy makes both calls start at once. Left to choose, std::async could put a call
        // off until get(), and the two would run one after the other.
        auto one = std::async(std::launch::async, conform);
        auto two = std::async(std::launch::async, conform);
        const ProgramResult first = one.get();
        const ProgramResult second = two.get();
        EXPECT_EQ(first.mStatus, 0) << first.mErrors;
        EXPECT_EQ(second.mStatus, 0) << second.mErrors;
        EXPECT_EQ(first.mOutput, second.mOutput);

        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.GetPath() / "home/MediaCache"))
            names.insert(entry.path().filename());
        // A numbered second pair would mean that the processes did not notice each other.
        EXPECT_EQ(names, (std::set<std::string>{"Take 1 48000.cfa", "Take 1 48000.pek"}));

        // The next round finds the pair without the database, or makes it anew.
        std::filesystem::remove(folder.GetPath() /
                                (round == 0 ? "home/MediaCache.db" : "home/MediaCache/Take 1 48000.pek"));
    }
}
} // namespace
} // namespace Testing
