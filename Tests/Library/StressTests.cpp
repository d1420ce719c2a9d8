// Many threads use the same few files in every way at once, and check all that they get. The sanitizers see the rest.
//
// Each run has another seed, which a failure names. To try harder: --gtest_filter='Stress.*' --gtest_repeat=100.

#include "KRXFoundation/ClassFactory.h"
#include "KRXFoundation/StringUtils.h"
#include "Kestwick/FileManager.h"
#include "Kestwick/MediaManager.h"
#include "QLN/Inc/IAudioSourceQueue.h"
#include "QLN/Inc/Importer/IImporterPrivate.h"
#include "QLN/Inc/PauseControl.h"
#include "Sonwright/AudioBuffer.h"
#include "Sonwright/AudioWaveform.h"
#include "Src/Source/AudioBlocks.h"
#include "Src/Source/NullAudioSource.h"
#include "Tarnwell/FileService.h"
#include "Tarnwell/MediaMetaData.h"
#include "Tarnwell/VideoSource.h"
#include "Tests/Support/ContractRecorder.h"
#include "Tests/Support/Frames.h"
#include "Tests/Support/MessageRecorder.h"
#include "Tests/Support/StartedLibrary.h"
#include "Tests/Support/Threads.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>
#include <random>

namespace Testing
{
namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRoundCount = 3;
constexpr std::size_t kEditorCount = 8;
constexpr int kClipsPerEditor = 20; ///< In each round.
constexpr int kMaxActionsPerClip = 16;

// In bytes, three blocks of one channel's samples. PurgeAndClose draws from zero to just under
// twice this, so a budget may hold anything from nothing to almost six blocks.
constexpr std::size_t kMemoryBudget = 3 * QLN::kAudioBlockFrameCount * sizeof(float);
// Doubled in the same way, which gives a limit of zero to five open files.
constexpr std::size_t kFileBudget = 3;

// A random engine must not be shared between threads, so every thread gets its own Dice by value,
// split off before it starts. The seed thus fixes what each thread draws, though not how the
// threads interleave.
class Dice
{
public:
    explicit Dice(std::uint32_t inSeed) : mEngine(inSeed) {}

    // Gives 0 to inLimit - 1. A limit of zero would divide by zero, so Pick needs a list that
    // isn't empty, and callers that compute a limit must keep it positive.
    std::int32_t Below(std::size_t inLimit) { return static_cast<std::int32_t>(mEngine() % inLimit); }
    bool OneIn(std::size_t inCount) { return Below(inCount) == 0; }
    // Draws one number from this engine as the seed of the next. The order of the calls matters,
    // as another order would hand the threads other sequences for the same seed.
    Dice Split() { return Dice(static_cast<std::uint32_t>(mEngine())); }

    // Returns a reference into the list, so the list has to outlive the use of what was picked.
    template <class List>
    const auto& Pick(const List& inList)
    {
        return inList[Below(std::size(inList))];
    }

private:
    std::mt19937 mEngine;
};

// The media

constexpr std::int32_t kChannelCount = 2;
constexpr std::int32_t kSeconds = 3;
constexpr std::int32_t kFileRate = 48'000;
constexpr std::int32_t kOtherRate = 44'100;
constexpr float kTolerance = 0.001F; ///< Far more than 16 bits and a resampler lose, far less than a sample's step.

constexpr KRX::FrameRate kVideoRate = KRX::kFrameRate_VideoPAL;
// 3 * 25 = 75 frames. PaintFrame keeps the frame number in one byte, so more than 256 frames would
// begin to look alike.
const TestVideo kVideo{.mFrames = kSeconds * 25};
// Built from kVideo, which has to stay above it, since objects in one file are initialized from
// top to bottom.
const TWL::FrameFormat kFrameFormat{KWK::PixelFormat::kBGRA, KRX::Rect::OfSize(kVideo.mWidth, kVideo.mHeight)};

/// A tone of its own in each channel, fading in and out, so that every sample is known at any rate.
class Sound
{
public:
    // Numbers and channels map to separate pitches: Sound 0 has 307 and 348 Hz, Sound 1 has 389
    // and 430, Sound 2 has 471 and 512. A swapped channel or a mixed-up file therefore shows as
    // wrong samples.
    explicit Sound(int inNumber)
    {
        constexpr double kLowestHertz = 307;
        constexpr double kHertzApart = 41;
        constexpr double kPi = std::numbers::pi;
        // Both rates are computed from the formula rather than one from the other, so that what
        // the library resamples is compared with an independent result.
        for (const std::int32_t rate : {kFileRate, kOtherRate})
            for (std::int32_t channel = 0; channel < kChannelCount; ++channel)
            {
                const double hertz = kLowestHertz + kHertzApart * (inNumber * kChannelCount + channel);
                std::vector<float>& samples = mSamples[rate].emplace_back(kSeconds * rate);
                for (double frame = 0; float& sample : samples)
                {
                    // The time comes from the frame's index, so no rounding error adds up. The
                    // second sine is zero at both ends and one in the middle, at 1.5 seconds, and
                    // the halving keeps samples within -0.5 to 0.5.
                    const double time = frame++ / rate;
                    sample = static_cast<float>(std::sin(2 * kPi * hertz * time) * std::sin(kPi * time / kSeconds) / 2);
                }
            }
    }

    // Throws for a rate other than the two above. The span points into this object and is valid as
    // long as it lives.
    std::span<const float> GetChannel(std::int32_t inRate, std::int32_t inChannel) const
    {
        return mSamples.at(inRate)[inChannel];
    }

    TestAudio AsTestAudio() const
    {
        // The function refers to the samples instead of copying them, so the Sound must outlive
        // whichever plug-in or writer uses the result.
        return {kChannelCount, kFileRate, kSeconds * kFileRate,
                [&samples = mSamples.at(kFileRate)](std::int32_t inChannel, std::int64_t inFrame)
                { return samples[inChannel][inFrame]; }};
    }

private:
    std::map<std::int32_t, std::vector<std::vector<float>>> mSamples; ///< By rate, then by channel.
};

// Red is the frame number, green the row and blue the column, so a wrong frame, a shifted line and
// a flipped picture all differ from it.
Picture PaintFrame(std::int32_t inFrame)
{
    Picture picture{kVideo.mWidth, kVideo.mHeight, {}};
    // The counters are bytes and wrap after 255, so the picture's width and height must be at most
    // 255 for the loops to end.
    for (std::uint8_t y = 0; y < picture.mHeight; ++y)
        for (std::uint8_t x = 0; x < picture.mWidth; ++x)
            picture.mRGBA.insert(picture.mRGBA.end(), {static_cast<std::uint8_t>(inFrame), y, x, UINT8_MAX});
    return picture;
}

// What a Clip may do with a file follows from these fields: without a sound it reads no audio,
// with a frame count of zero it reads no frames, and without mTakesXMP it writes no metadata.
struct Medium
{
    KRX::String mPath;
    const Sound* mSound = nullptr;
    std::int32_t mFrameCount = 0; ///< Each frame is PaintFrame of its number.
    bool mIsNumberedStills = false;
    bool mTakesXMP = false;
};

/// A camera's plug-in. It hands out frames asynchronously, needs no conform, and indexes a file before it serves it.
class CameraPlugin
{
public:
    // The handlers keep a pointer to this object, so it has to stay where it was built for as long
    // as the plug-in may be called.
    CameraPlugin(ScriptedPlugin& ioPlugin, const Sound& inSound) : mPlugin(ioPlugin)
    {
        mPlugin.MakeAudio(inSound.AsTestAudio());
        mPlugin.MakeVideo(kVideo);
        mPlugin.Declare([](ImporterCapabilities& ioCan) { ioCan.ImpAvoidAudioConform = true; });
        mPlugin.Describe([this](FileInfoRecord& ioInfo) { Describe(ioInfo); });
        mPlugin.On(kImportCallDeferredStep,
                   [this](const PluginCall& inCall) { return Index(inCall.Get<DeferredStepRecord>()); });
        mPlugin.On(kImportCallObtainAsyncCallback,
                   [this](const PluginCall& inCall) { return MakeReader(inCall.Get<AsyncCallbackRequestRecord>()); });
    }

    // Called by the Flush thread while workers may be counting steps. The next Describe then finds
    // the file unindexed and queues the work anew.
    void ForgetIndex() { mIndexSteps = 0; }

private:
    static constexpr int kStepsPerIndex = 5;

    /// It lives on the heap, so that a use after its release shows, and so does a missing release.
    struct AsyncReader
    {
        const ScriptedPlugin& mPlugin;
    };

    void Describe(FileInfoRecord& ioInfo) const
    {
        ioInfo.mSupportsAsync = true;
        ioInfo.mKeepInLRU = true;
        // Until five steps are done, each call reports the importer as pending and queues work.
        // Several calls may do so before the first step runs, so the count can go past five, hence
        // the comparison with >= instead of ==.
        const auto& suite = mPlugin.GetSuite<DeferredProcessingSuite>(kDeferredProcessingSuiteName);
        const bool isIndexed = mIndexSteps >= kStepsPerIndex;
        suite.SetImporterPending(ioInfo.mCallbackInstanceID, !isIndexed);
        if (!isIndexed)
            suite.QueueDeferredWork(ioInfo.mCallbackInstanceID, 0, 0);
    }

    std::int32_t Index(DeferredStepRecord& ioRecord)
    {
        // From zero, the first four calls yield 1 to 4 and ask for another step, and the fifth
        // ends the work. A ForgetIndex in between starts the count again.
        ioRecord.mMoreSteps = ++mIndexSteps < kStepsPerIndex;
        // The refresh gives Describe another chance to run, which can then report the file as no
        // longer pending.
        ioRecord.mRefreshWhenDone = 1;
        return kImportResultOk;
    }

    std::int32_t MakeReader(AsyncCallbackRequestRecord& outRecord) const
    {
        outRecord.mCallback = Read;
        // The caller owns the reader from here on, and gives it back through Read with
        // kAsyncOpRelease.
        outRecord.mCallbackContext = new AsyncReader{mPlugin};
        return kImportResultOk;
    }

    // What ioData points to depends on the operation: the reader itself for a release, but a
    // request whose mPrivateData is the reader for a frame. Other operations are accepted and do
    // nothing.
    static std::int32_t Read(std::int32_t inOperation, void* ioData)
    {
        if (inOperation == kAsyncOpRelease)
            delete static_cast<AsyncReader*>(ioData);
        // Also the way out after a release, when the reader is gone and must not be touched.
        if (inOperation != kAsyncOpFetchFrame)
            return kAsyncResultOk;
        const auto& record = *static_cast<FrameRequestRecord*>(ioData);
        *record.mRastelOut = static_cast<AsyncReader*>(record.mPrivateData)
                                 ->mPlugin.MakeRastel(KRX::Time::FromTicks(record.mTime).ToFrame64(kVideoRate));
        return kAsyncResultOk;
    }

    ScriptedPlugin& mPlugin;
    // Atomic because index steps, descriptions and ForgetIndex may run on different threads.
    std::atomic<int> mIndexSteps = 0;
};

/// The library with its plug-ins and files.
struct Studio
{
    Studio()
    {
        mTapePlugin.MakeAudio(mSounds[0].AsTestAudio());
        mTapePlugin.Describe([](FileInfoRecord& ioInfo)
                             { ioInfo.mAudioFlags = kAudioFlagSequentialOnly | kAudioFlagSequentialReads; });

        // Still 1.png holds PaintFrame(0) and Still 4.png holds PaintFrame(3). Imported as
        // numbered stills from the first file on, frame n is then PaintFrame(n), as Medium
        // promises.
        constexpr std::int32_t kStillCount = 4;
        for (std::int32_t frame = 0; frame < kStillCount; ++frame)
            WritePng(mLibrary / ("Still " + std::to_string(frame + 1) + ".png"), PaintFrame(frame));

        // Still 2.png appears twice: as a medium whose metadata gets rewritten, and as the second
        // frame of the numbered stills. Writers and readers thus meet in one file. Its own entry
        // has no frame count, so frames are checked through the sequence.
        mMedia = {{.mPath = mTapePlugin.MakeFile(), .mSound = &mSounds[0]},
                  {.mPath = mCameraPlugin.MakeFile(), .mSound = &mSounds[1], .mFrameCount = kVideo.mFrames},
                  {.mPath = WriteWav(mLibrary / "Take.wav", mSounds[2].AsTestAudio()),
                   .mSound = &mSounds[2],
                   .mTakesXMP = true},
                  {.mPath = mLibrary / "Still 2.png", .mTakesXMP = true},
                  {.mPath = mLibrary / "Still 1.png", .mFrameCount = kStillCount, .mIsNumberedStills = true}};
    }

    // The order of these members matters. The plug-ins read from mSounds, which is therefore built
    // first and destroyed last; the plug-in references need mLibrary; and mCamera needs both its
    // plug-in and its sound.
    const std::array<Sound, 3> mSounds{Sound(0), Sound(1), Sound(2)};
    StartedLibrary mLibrary;
    ScriptedPlugin& mTapePlugin = mLibrary.AddPlugin(); ///< Its audio can be read only from front to back.
    ScriptedPlugin& mCameraPlugin = mLibrary.AddPlugin();
    CameraPlugin mCamera{mCameraPlugin, mSounds[1]};
    std::vector<Medium> mMedia;

    // How much was compared, which shows that the checks were not all passed by.
    std::atomic<int> mCheckedFrames = 0;
    std::atomic<int> mCheckedReads = 0;
    std::atomic<int> mCheckedWaveforms = 0;
};

// Those who use the media

KRX::Result LogComment(const Imported& inClip, const KRX::String& inComment)
{
    return inClip.As<TWL::IMediaMetaData>()->SetLoggingInfo({}, {}, {}, {}, inComment, kVideoRate, false);
}

/// One thread's use of one medium, from the import to the release of the last thing that it got.
class Clip
{
public:
    // Picks the medium while the members are initialized, and mRate draws after it, so both depend
    // on mDice being declared before them.
    Clip(Studio& ioStudio, Dice& ioDice) : mStudio(ioStudio), mDice(ioDice), mMedium(mDice.Pick(mStudio.mMedia)) {}

    void Use()
    {
        SCOPED_TRACE(fs::path(mMedium.mPath).filename().string() + " at " + std::to_string(mRate));
        // Every medium can be refreshed and let go; the rest depends on what it contains. An
        // action can come first, last or repeatedly, so each has to fetch what it needs through
        // GetImporter or GetSource.
        std::vector<void (Clip::*)()> actions{&Clip::Refresh, &Clip::ReleaseImporter};
        if (mMedium.mTakesXMP)
            actions.push_back(&Clip::WriteMetadata);
        if (mMedium.mFrameCount > 0)
            actions.push_back(&Clip::ReadFrame);
        if (mMedium.mSound != nullptr)
            actions.insert(actions.end(), {&Clip::Conform, &Clip::ReadAudio, &Clip::DrawWaveform, &Clip::CloseFiles});

        // Runs 1 to 16 actions. A failed ASSERT leaves its own action, not this loop.
        for (int count = 1 + mDice.Below(kMaxActionsPerClip); count > 0; --count)
            (this->*mDice.Pick(actions))();
    }

private:
    const Imported& GetImporter()
    {
        // Imports on first use and again after ReleaseImporter. The reference is to the member, so
        // a later release empties what it refers to.
        if (!mImporter.mMediaInfo)
        {
            mImporter = mStudio.mLibrary.Import(mMedium.mPath, {.mAsNumberedStills = mMedium.mIsNumberedStills});
            EXPECT_GE(mImporter.mResult, 0);
        }
        return mImporter;
    }

    /// Null while the medium is being indexed, when its source is a silent stand-in.
    KRX::InterfaceRef<SNW::IAudioSourceFile> GetSource()
    {
        if (!mSource || mSource.Query<QLN::NullAudioSource>())
        {
            // Asks for the clip's own rate, so half of the clips, on average, need the 48,000 Hz
            // media resampled to 44,100.
            EXPECT_GE(GetImporter()->GetSource(TWL::kMediaType_Audio, 0, {}, KRX::FrameRate(mRate, 1), {}, mSource), 0);
        }
        return mSource.Query<QLN::NullAudioSource>() ? nullptr : mSource.Query<SNW::IAudioSourceFile>();
    }

    KRX::Time At(std::int64_t inFrame) const { return KRX::Time::FromFrames(inFrame, KRX::FrameRate(mRate, 1)); }

    /// Streams and sources outlive it.
    void ReleaseImporter() { mImporter = {}; }

    void Refresh()
    {
        constexpr std::size_t kRefreshesPerChange = 4;
        const Imported& importer = GetImporter();
        // Touches the file without changing its content, so whatever is read after the refresh
        // must still match.
        if (mDice.OneIn(kRefreshesPerChange))
            fs::last_write_time(mMedium.mPath, fs::file_time_type::clock::now());
        if (mDice.OneIn(kRefreshesPerChange))
            importer.As<QLN::IImporterPrivate>()->RequestRefresh();
        KWK::BinaryData privateData;
        TWL::DependencyMap dependencies;
        EXPECT_GE(importer.As<TWL::IMediaFile>()->Refresh(mMedium.mPath, privateData, dependencies), 0);
        importer.As<TWL::IMediaFile>()->Quiet();
    }

    void WriteMetadata()
    {
        // Comments of many lengths move the media within the file.
        constexpr std::size_t kMaxCommentLength = 6'000;
        EXPECT_GE(LogComment(GetImporter(), KRX::String(mDice.Below(kMaxCommentLength), u'x')), 0);
    }

    void ReadFrame()
    {
        // Kept when the importer is released, so later frames may come from a source whose
        // importer this clip no longer holds.
        if (!mVideo)
            mVideo = GetImporter().GetVideo<TWL::IVideoSource>();
        const std::int32_t number = mDice.Below(mMedium.mFrameCount);
        const KRX::Time time = KRX::Time::FromFrames(number, kVideoRate);
        constexpr auto kNoHint = KWK::FieldOrder::kUnknown;
        // The prefetch and the fetch into the cache are optional preludes whose results are not
        // checked. They vary the state in which the real request below finds the frame: under way,
        // cached or neither.
        if (const auto async = mVideo.Query<TWL::IAsyncVideoSource>(); async->SupportsAsyncIO())
            async->PrefetchFrameAsync(time, {kFrameFormat}, kNoHint, {});
        if (mDice.OneIn(2))
            mVideo->FetchAndCacheFrame(time, {}, kFrameFormat, kNoHint);

        // RenderFrameInto draws into an existing frame, so one is made for both ways.
        KWK::VideoFrameRef frame = MakeFrame(kFrameFormat.mBounds);
        // An ASSERT, since after a failure there would be no valid picture to compare.
        ASSERT_GE(mDice.OneIn(2) ? mVideo->GetFrame(time, {kFrameFormat}, kNoHint, {}, false, frame)
                                 : mVideo->RenderFrameInto(time, {}, frame, {}),
                  0);
        EXPECT_TRUE(ToPicture(frame) == PaintFrame(number)) << "frame " << number;
        ++mStudio.mCheckedFrames;
    }

    void Conform()
    {
        const auto source = GetSource();
        if (!source)
            return;
        // The list holds functions, not results, so that just the drawn one runs. Starting,
        // halting and finishing thus come in any order, also from several clips on one file.
        const std::function<KRX::Result()> ways[] = {
            [&] { return source->StartProcessing(); }, [&] { return source->StartProcessingFirst(); },
            [&] { return source->HaltProcessing(); }, [&] { return source->ProcessNow(nullptr, {}); }};
        EXPECT_GE(mDice.Pick(ways)(), 0);
        EXPECT_GE(source->GetLastResult(), 0);
    }

    void CloseFiles()
    {
        // GetSource may give null, and the query on it has to give null too, which skips the pair.
        // Files that were released are reacquired at once, so the clip can go on reading.
        if (const auto owner = GetSource().Query<TWL::IFileOwner>())
        {
            owner->ReleaseFiles({});
            EXPECT_GE(owner->ReacquireFiles({}), 0);
        }
    }

    void ReadAudio()
    {
        constexpr std::int32_t kFrameCount = 10'000;
        const auto source = GetSource();
        if (!source)
            return;
        // Must be asked before the read. Audio that is completed in between still passes, but if
        // asked afterwards, silence from an unfinished source could be judged as if it had been
        // complete.
        const bool mayBeSilent = !source->IsComplete(true);
        // Keeps the whole read inside the sound. At 48,000 Hz the limit is 144,000 - 10,000 =
        // 134,000, so the last possible read ends one frame before the end.
        const std::int32_t first = mDice.Below(kSeconds * mRate - kFrameCount);
        SNW::AudioBuffer buffer(kChannelCount, kFrameCount);
        if (mDice.OneIn(2))
            source.Query<SNW::IAsyncAudioSource>()->PrefetchAudio(At(first), kFrameCount);
        ASSERT_GE(source.Query<SNW::IAudioSource>()->GetAudio({}, buffer, At(first), mDice.OneIn(2)), 0);

        // Until the source is complete, an exact zero is accepted for a sample that isn't there
        // yet. Any other wrong value fails even then.
        const auto isRight = [&](float inSample, float inExpected)
        { return std::abs(inSample - inExpected) <= kTolerance || (mayBeSilent && inSample == 0); };
        for (std::int32_t channel = 0; channel < kChannelCount; ++channel)
        {
            const auto expected = mMedium.mSound->GetChannel(mRate, channel).subspan(first, kFrameCount);
            ASSERT_TRUE(std::ranges::equal(buffer.GetChannel(channel), expected, isRight)) << "from frame " << first;
        }
        // Counts a read only if silence would have failed it, so the final check proves that real
        // audio was compared.
        mStudio.mCheckedReads += !mayBeSilent;
    }

    /// A flush, or audio that isn't there yet, may cut a waveform short. The points that do arrive must be right.
    void DrawWaveform()
    {
        constexpr std::int32_t kPointCount = 200;
        constexpr std::int32_t kSampleStep = 8;
        constexpr std::int32_t kPeakStep = 256;
        if (!GetSource())
            return;
        if (!mWaveform)
            mWaveform = mSource.Query<SNW::IAudioSource>()->CreateAudioWaveform().Query<SNW::IAudioWaveformGenerator>();
        // The two steps are tested because their points cover different ranges, as the length
        // below shows.
        const std::int32_t step = mDice.OneIn(2) ? kSampleStep : kPeakStep;
        // A whole multiple of the step, and at least one step in. With 256 at 48,000 Hz, 144,000 /
        // 256 gives 562, so the factor is 1 to 361; the last point then ends at sample 143,616.
        // The final - 1 leaves room for the extra sample that a point at the small step includes.
        const std::int32_t first = step * (1 + mDice.Below(kSeconds * mRate / step - kPointCount - 1));
        const auto buffer = mWaveform->CreateWaveformBuffer(kPointCount, 0);
        mWaveform->RequestWaveform(At(first), At(first + step * kPointCount), buffer);
        // A failed wait is allowed and just isn't counted. The loop below then checks as many
        // points as were filled, perhaps none.
        mStudio.mCheckedWaveforms += KRX::ResultSucceeded(buffer->WaitForRequests());

        // A point shows the step that follows it, and from samples also the next point's first sample.
        const std::int32_t start = first;
        // With step 8 and first 8, point 3 covers the nine samples 32 to 40, and point 4 begins at
        // 40 again. With step 256 the ranges don't overlap.
        const std::int32_t length = step == kPeakStep ? step : step + 1;
        const SNW::WaveformChannels points = buffer->GetChannelPoints();
        for (std::int32_t channel = 0; channel < kChannelCount; ++channel)
            for (std::uint32_t point = 0; point < buffer->GetFilledPointCount(); ++point)
            {
                const auto [lowest, highest] = std::ranges::minmax(
                    mMedium.mSound->GetChannel(mRate, channel).subspan(start + point * step, length));
                ASSERT_NEAR(points[channel][point].mMin / SNW::kPeakValueScale, lowest, kTolerance) << "step " << step;
                ASSERT_NEAR(points[channel][point].mMax / SNW::kPeakValueScale, highest, kTolerance) << "step " << step;
            }
    }

    // These are initialized from top to bottom: mMedium and mRate both draw from mDice, so moving
    // them above it would use an unset reference.
    Studio& mStudio;
    Dice& mDice;
    const Medium& mMedium;
    const std::int32_t mRate = mDice.OneIn(2) ? kFileRate : kOtherRate;

    Imported mImporter;
    KRX::InterfaceRef<TWL::IVideoSource> mVideo;
    KRX::InterfaceRef<KWK::ISource> mSource;
    KRX::InterfaceRef<SNW::IAudioWaveformGenerator> mWaveform;
};

// Those who get in their way

void Pause(Studio&, Dice& ioDice)
{
    // One call in four pauses the workers, and the others let them run again. With a call about
    // every 2 ms a pause is short, but the last call may leave them paused.
    constexpr std::size_t kCallsPerPause = 4;
    QLN::PauseWorkerThreads(ioDice.OneIn(kCallsPerPause));
}

void Flush(Studio& ioStudio, Dice& ioDice)
{
    // Not too often, or no work would ever get done.
    constexpr std::size_t kCallsPerFlush = 20;
    // With a call about every 2 ms, one in twenty flushes roughly every 40 ms.
    if (!ioDice.OneIn(kCallsPerFlush))
        return;
    const auto queue = KRX::CreateClassInstanceRef(QLN::kAudioSourceQueueClassID).Query<QLN::IAudioSourceQueue>();
    queue->Flush(false);
    // Lets the queue take work again, whatever state it was in. The camera's index is dropped as
    // well, so that its deferred work has to be queued and run once more.
    queue->SetPaused(false);
    ioStudio.mCamera.ForgetIndex();
}

void PurgeAndClose(Studio& ioStudio, Dice& ioDice)
{
    KWK::GetMediaManager()->SetBudget(ioDice.Below(2 * kMemoryBudget));
    KWK::FileManager::SetBudget(ioDice.Below(2 * kFileBudget));
    // Picks a file that an editor may have in use at this moment, so it asks for a close that
    // doesn't wait.
    KWK::FileManager::TryToCloseFileWithoutBlocking(ioDice.Pick(ioStudio.mMedia).mPath);
}

// The test

void RunAllAtOnce(Studio& ioStudio, Dice& ioDice)
{
    // Tells the disturbing threads when to stop and the main thread when to stop pumping. It is
    // set to the full count before any thread starts, so neither can take a slow start for the
    // end.
    std::atomic<std::size_t> editorsAtWork = kEditorCount;
    const auto edit = [&](Dice ioOwnDice)
    {
        // The first failure anywhere makes all editors stop after their current clip. Exceptions
        // are caught here because one that left the thread would end the process, and would skip
        // the countdown below.
        for (int clip = 0; clip < kClipsPerEditor && !testing::Test::HasFailure(); ++clip)
            EXPECT_NO_THROW(Clip(ioStudio, ioOwnDice).Use());
        --editorsAtWork;
    };
    const auto disturb = [&](void (*inDisturb)(Studio&, Dice&), Dice ioOwnDice)
    {
        for (; editorsAtWork > 0; std::this_thread::sleep_for(2ms))
            inDisturb(ioStudio, ioOwnDice);
    };

    // Declared after the counter and the functions that the threads use, so that leaving the scope
    // joins the threads before those are destroyed.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < kEditorCount; ++i)
        threads.emplace_back(edit, ioDice.Split());
    for (const auto disturbance : {Pause, Flush, PurgeAndClose})
        threads.emplace_back(disturb, disturbance, ioDice.Split());
    // The main thread handles messages while it waits, so work that is posted to it can finish.
    // Running out of time is reported as a deadlock.
    EXPECT_TRUE(PumpUntil([&] { return editorsAtWork == 0; })) << "a deadlock";
}

/// Shuts down as the work left it, maybe paused, with a last edit of each file that must not get lost.
void EditAndStop(Studio& ioStudio, const KRX::String& inComment)
{
    // Holds the imports until after Stop, so they are released when the library has already shut
    // down.
    std::vector<Imported> outliveTheLibrary;
    for (const Medium& medium : ioStudio.mMedia)
    {
        // The reference is used within this turn of the loop only, as the next emplace_back may
        // move the elements.
        const Imported& clip = outliveTheLibrary.emplace_back(ioStudio.mLibrary.Import(medium.mPath));
        if (medium.mTakesXMP)
        {
            EXPECT_GE(LogComment(clip, inComment), 0);
        }
    }
    // Comes before the files are read, as an edit may not be written until the shutdown.
    ioStudio.mLibrary.Stop();

    // Checks both directions: the comment must be in files that take XMP and must be absent from
    // the others. The text differs in every round, so one left by an earlier round can't pass for
    // it.
    for (const Medium& medium : ioStudio.mMedia)
        EXPECT_EQ(ReadFile(medium.mPath).find(KRX::StringUtils::ToMultiByte(inComment)) != std::string::npos,
                  medium.mTakesXMP)
            << fs::path(medium.mPath);
}

std::ptrdiff_t CountDescriptors()
{
    // The open directory is itself a descriptor and is counted too. As that happens in every call,
    // differences between two counts are unaffected.
    return std::distance(fs::directory_iterator("/proc/self/fd"), {});
}

void ExpectNothingLeft(const Studio& inStudio, std::size_t inThreadCount, std::ptrdiff_t inDescriptorCount)
{
    // A thread that has been joined can stay in the system's list for a moment.
    EXPECT_TRUE(PumpUntil([&] { return CountThreads(kDeferredMediaWorkers) <= inThreadCount; }));
    // Both baselines were taken before the Studio existed, yet this runs while it lives. A stopped
    // library may therefore keep no file or thread, even with its plug-ins and media still around.
    EXPECT_EQ(CountDescriptors(), inDescriptorCount);
    EXPECT_EQ(inStudio.mTapePlugin.GetOpenFileCount() + inStudio.mCameraPlugin.GetOpenFileCount(), 0);
    EXPECT_EQ(KWK::FileManager::GetOpenFileCount(), 0U);

    // Frames stay in the shared cache until their memory is wanted.
    KWK::GetMediaManager()->SetBudget(0);
    EXPECT_EQ(KWK::GetMediaManager()->GetBytesInUse(), 0U);
}

TEST(Stress, EveryoneAtOnceGetsTheRightMediaAndNothingIsLeftBehind)
{
    const int seed = testing::UnitTest::GetInstance()->random_seed();
    Dice dice(static_cast<std::uint32_t>(seed));
    const ContractRecorder contracts;
    // The budgets belong to the whole process, so they are noted here and restored at the end for
    // the tests that follow.
    const std::size_t memoryBudget = KWK::GetMediaManager()->GetBudget();
    const std::size_t fileBudget = KWK::FileManager::GetBudget();

    std::jthread([] {}).join(); // A sanitizer starts a thread of its own with the first one.
    const std::size_t threadCount = CountThreads(kDeferredMediaWorkers);
    const std::ptrdiff_t descriptorCount = CountDescriptors();

    Studio studio;
    // Every round ends with a stopped library, so the next has to restart it and load the plug-ins
    // before the threads begin.
    for (int round = 0; round < kRoundCount && !HasFailure(); ++round)
    {
        studio.mLibrary.Restart();
        studio.mLibrary.LoadExamplePlugins();
        studio.mLibrary.LoadPlugins();
        RunAllAtOnce(studio, dice);
        EditAndStop(studio, u"Last word " + KRX::MakeString(std::to_string(round)));
        ExpectNothingLeft(studio, threadCount, descriptorCount);
    }

    EXPECT_THAT(contracts.GetExpressions(), testing::IsEmpty());
    EXPECT_THAT((std::array<int, 3>{studio.mCheckedFrames, studio.mCheckedReads, studio.mCheckedWaveforms}),
                testing::Each(testing::Gt(0)));
    EXPECT_FALSE(HasFailure()) << "with --gtest_random_seed=" << seed;
    // Reached after failures too, since this body uses EXPECT throughout; an ASSERT above would
    // return and leave the small budgets in force.
    KWK::GetMediaManager()->SetBudget(memoryBudget);
    KWK::FileManager::SetBudget(fileBudget);
}
} // namespace
} // namespace Testing
