/*
 * Checks drawn waveforms against extremes measured straight from a fake stream, both for points
 * made from peak entries of 256 frames and for points made from samples. A View names a range of
 * frames and a number of points. Waveform asks a source's generator for it, through the queue or
 * by a direct fill, and the Expected functions work out what should come back. The tests differ in
 * the source that they put around the stream. Where timing matters, they hold the stream's reads
 * or pause a queue, which fixes the order of events.
 */
#include "KRXFoundation/ThreadedWorkQueue.h"
#include "Kestwick/MediaManager.h"
#include "QLNFoundation/WorkQueues.h"
#include "Sonwright/AudioWaveformQueue.h"
#include "Src/Source/AudioSourceFactory.h"
#include "Src/Source/ConformedAudioSourceFile.h"
#include "Src/Source/ImportedAudioSource.h"
#include "Src/Source/NullAudioSource.h"
#include "Src/Source/SyntheticAudioSource.h"
#include "Tarnwell/InMemory.h"
#include "Tests/Support/ContractRecorder.h"
#include "Tests/Support/FakeAudioSource.h"
#include "Tests/Support/MessageRecorder.h"
#include "Tests/Support/StartedLibrary.h"

#include <gmock/gmock.h>

#include <cmath>
#include <future>
#include <thread>

namespace QLN
{
namespace
{
using SNW::ChannelType;
using SNW::WaveformChannels;
using SNW::WaveformPoint;
using Testing::FakeAudioSource;
using BufferRef = KRX::InterfaceRef<SNW::IAudioWaveformBuffer>;
using SourceRef = KRX::InterfaceRef<SNW::IAudioSource>;
using StreamRef = KRX::InterfaceRef<FakeAudioSource>;

constexpr KRX::FrameRate kRate = KRX::kFrameRate_Audio48000;
constexpr std::int64_t kHour = 3600 * 48'000;

KRX::Time At(std::int64_t inFrame)
{
    return KRX::Time::FromFrames(inFrame, kRate);
}

/// So many points over a range of frames.
struct View
{
    std::int64_t mFirstFrame;
    std::int64_t mFrameCount;
    std::uint32_t mPointCount;

    KRX::Time GetStart() const { return At(mFirstFrame); }
    KRX::Time GetEnd() const { return At(mFirstFrame + mFrameCount); }

    /// Where a point of the view starts, in frames. Points lie on a grid that starts at frame 0.
    double Locate(std::int64_t inPoint) const
    {
        // The first division is in whole numbers and rounds down to the grid. For 100 points over
        // 25600 frames from frame 30000, a point has 256 frames and 30000 lies in point 117, so
        // point 0 of the view starts at 117 * 256 = 29952, which is 48 frames before the view.
        return static_cast<double>((mFirstFrame * mPointCount / mFrameCount + inPoint) * mFrameCount) / mPointCount;
    }
};

/// The extremes of the frames from the first up to the end, straight from the audio.
std::vector<WaveformPoint> Measure(const FakeAudioSource& inStream, double inFirst, double inEnd)
{
    // A range may not begin before the audio does. The values are scaled to 16 bits with 32767 as
    // full scale, and nearbyint takes a half to the even number in the default rounding mode.
    const auto first = std::max<std::int64_t>(std::llround(inFirst), 0);
    std::vector<WaveformPoint> points;
    for (const std::vector<float>& channel : inStream.GetExpectedSamples(first, std::llround(inEnd) - first))
        points.push_back({static_cast<std::int16_t>(std::nearbyint(std::ranges::max(channel) * 32767.0)),
                          static_cast<std::int16_t>(std::nearbyint(std::ranges::min(channel) * 32767.0))});
    return points;
}

// The function gives one entry per channel for a point. This turns that around into one list of
// points per channel, the layout in which a buffer returns them. The number of channels comes from
// the measurements, so a view of no points has no channels.
WaveformChannels MeasureEach(const View& inView, const std::function<std::vector<WaveformPoint>(int)>& inMeasure)
{
    WaveformChannels channels;
    for (std::uint32_t point = 0; point < inView.mPointCount; ++point)
    {
        const std::vector<WaveformPoint> measured = inMeasure(point);
        channels.resize(measured.size());
        for (std::size_t channel = 0; channel < measured.size(); ++channel)
            channels[channel].push_back(measured[channel]);
    }
    return channels;
}

/// The peak entries of 256 frames each, from the first on.
WaveformChannels MeasureEntries(const FakeAudioSource& inStream, std::int64_t inFirstEntry, std::uint32_t inCount)
{
    // MeasureEach reads only the number of points from the view, so the frames given here don't
    // matter.
    return MeasureEach({0, inCount, inCount},
                       [&](int inEntry) {
                           return Measure(inStream, (inFirstEntry + inEntry) * 256, (inFirstEntry + inEntry + 1) * 256);
                       });
}

/// Point p of the whole stream shows the entries that begin in it: from ceil(p * e) up to ceil((p + 1) * e), where e is
/// the number of entries to a point, here in whole numbers.
WaveformChannels ExpectedFromPeaks(const FakeAudioSource& inStream, const View& inView)
{
    const std::int64_t firstPoint = inView.mFirstFrame * inView.mPointCount / inView.mFrameCount;
    const auto firstEntryOf = [&](std::int64_t inPoint)
    {
        const std::int64_t framesPerEntryOfPoints = std::int64_t{inView.mPointCount} * 256;
        // Adding the divisor less one makes the whole-number division round up. For 201 points
        // over 80001 frames the divisor is 201 * 256 = 51456, and points 0, 1 and 2 begin at
        // entries 0, 2 and 4. Since a point ends where the next begins, no entry is left out or
        // used twice.
        return (inPoint * inView.mFrameCount + framesPerEntryOfPoints - 1) / framesPerEntryOfPoints;
    };
    return MeasureEach(inView,
                       [&](int inPoint)
                       {
                           const std::int64_t point = firstPoint + inPoint;
                           return Measure(inStream, static_cast<double>(firstEntryOf(point) * 256),
                                          static_cast<double>(firstEntryOf(point + 1) * 256));
                       });
}

/// Each point has the frames from its own up to the next point's, if the audio has that one. For a whole number of
/// frames to the point.
WaveformChannels ExpectedFromSamples(const FakeAudioSource& inStream, const View& inView)
{
    const auto frameCount = static_cast<double>(inStream.GetDuration().ToFrame64(kRate));
    return MeasureEach(inView,
                       [&](int inPoint)
                       {
                           const double first = inView.Locate(inPoint);
                           // The 1 adds the first frame of the next point, so that neighbouring
                           // points join up. At the end of the audio there is no such frame: with
                           // 1000 frames and 100 to a point, point 0 has the frames 0 to 100, but
                           // point 9 only 900 to 999. Without that exception, silence from past
                           // the end would get into the last point.
                           const double end = inView.Locate(inPoint + 1) + 1;
                           return Measure(inStream, first,
                                          first < frameCount && end == frameCount + 1 ? frameCount : end);
                       });
}

/// A stream that knows its peaks, as the stream of a plug-in does.
class StreamWithPeaks final : public KRX::Implements<KWK::ISource, SNW::IAudioSource, SNW::IPeakAudioSource>
{
public:
    explicit StreamWithPeaks(StreamRef inStream) : mStream(std::move(inStream)) {}

    KRX::Time GetDuration() const override { return mStream->GetDuration(); }
    KWK::SourceKind GetSourceKind() const override { return KWK::SourceKind::kTimed; }
    KRX::FrameRate GetFrameRate() const override { return kRate; }
    ChannelType GetChannelType() const override { return mStream->GetChannelType(); }
    SNW::SampleType GetSampleType() const override { return SNW::SampleType::kFloat32; }
    // The tests draw through the source that wraps this stream, which has a waveform of its own.
    KRX::InterfaceRef<SNW::IAudioWaveform> CreateAudioWaveform() override { return nullptr; }

    KRX::Result GetAudio(const KWK::BinaryData& inContext, SNW::AudioBuffer& ioBuffer, KRX::Time inStart,
                         bool inNoCache) override
    {
        return mStream->GetAudio(inContext, ioBuffer, inStart, inNoCache);
    }

    BufferRef GetPeaks(const KWK::BinaryData& inContext, KRX::Time inStart, KRX::FrameRate inRate,
                       std::uint32_t inCount) override
    {
        // The context must be the one that Synthetic hands to the source, and the rate one entry
        // to 256 frames. The start is turned into frames and then into the index of an entry.
        EXPECT_EQ(inContext, KWK::BinaryData{7});
        EXPECT_EQ(inRate, KRX::FrameRate(48'000, 256));
        return SNW::AudioWaveformQueue::CreateAudioWaveformBuffer(
            MeasureEntries(*mStream, inStart.ToFrame64(kRate) / 256, inCount));
    }

private:
    const StreamRef mStream;
};

class Listener final : public KRX::Implements<SNW::IAudioWaveformListener>
{
public:
    void OnWaveformRequestEnded(SNW::IAudioWaveformBuffer&, KRX::Result inResult) noexcept override
    {
        // Takes no lock. The tests look at the list only after they have waited for the buffer, or
        // while the queue is paused or after it was shut down.
        mResults.push_back(inResult);
    }

    std::vector<KRX::Result> mResults;
};

/// Both faces of a source's waveform.
struct Waveform
{
    explicit Waveform(const SourceRef& inSource)
        : mSettings(inSource->CreateAudioWaveform()), mGenerator(mSettings.Query<SNW::IAudioWaveformGenerator>())
    {
    }

    BufferRef MakeBuffer(const View& inView) const { return mGenerator->CreateWaveformBuffer(inView.mPointCount, 0); }

    // Returns without waiting for the queue, so the buffer may still be empty or partly filled. A
    // caller that needs the points waits for the buffer first, as Draw does.
    BufferRef Request(const View& inView, const KRX::InterfaceRef<Listener>& inListener = nullptr) const
    {
        const BufferRef buffer = MakeBuffer(inView);
        mGenerator->RequestWaveformWithListener(inView.GetStart(), inView.GetEnd(), buffer, inListener);
        return buffer;
    }

    WaveformChannels Draw(const View& inView) const
    {
        const BufferRef buffer = Request(inView);
        EXPECT_EQ(buffer->WaitForRequests(), kKRNoError);
        EXPECT_EQ(buffer->GetFilledPointCount(), inView.mPointCount);
        return buffer->GetChannelPoints();
    }

    // Works on the calling thread and reports through its result, without a listener. With
    // inCacheOnly, points that aren't cached yet give kKRWaveformNotCached.
    KRX::Result Fill(const View& inView, const BufferRef& ioBuffer, bool inCacheOnly, KRX::Time* outEnd = nullptr) const
    {
        return mGenerator->FillWaveform(inView.GetStart(), inView.GetEnd(), inView.mPointCount, ioBuffer, inCacheOnly,
                                        nullptr, outEnd);
    }

    KRX::InterfaceRef<SNW::IAudioWaveform> mSettings;
    KRX::InterfaceRef<SNW::IAudioWaveformGenerator> mGenerator;
};

class WaveformTest : public testing::Test
{
protected:
    // Some tests lower the budget, and the manager isn't the fixture's own. This body runs before
    // the members go, so the manager can still be reached.
    ~WaveformTest() override { mMemory->SetBudget(mBudget); }

    static SourceRef Synthetic(const StreamRef& inStream)
    {
        // The 7 is an arbitrary context that GetPeaks expects to get back.
        return SyntheticAudioSource::Create(KRX::MakeRef<StreamWithPeaks>(inStream), {7}, kRate);
    }

    /// Its pass has yet to run.
    KRX::InterfaceRef<AudioSourceImpl> Conformed(const StreamRef& inStream) const
    {
        return ConformedAudioSourceFile::Create(inStream, {}, kRate, u"Take", KRX::Guid::CreateUnique(),
                                                KRX::Guid::CreateUnique(), {}, 0, mStation)
            .Query<AudioSourceImpl>();
    }

    // The order of the members matters: the library starts before anything uses it and stops after
    // everything else is gone, the budget is read from the manager above it, and the recorder
    // listens to the station above it.
    Testing::StartedLibrary mLibrary;
    const KRX::InterfaceRef<KWK::IMediaManager> mMemory = KWK::GetMediaManager();
    const std::size_t mBudget = mMemory->GetBudget();
    const KRX::ImmutableString mStation = KRX::StationRegistry::RegisterUniqueStation();
    Testing::MessageRecorder mMessages{mStation};
    // One frame more than the 140000 that many views span, so that their last point still has a
    // next frame to share.
    const StreamRef mStream = FakeAudioSource::Make({.mFrameCount = 140'001});
};

TEST_F(WaveformTest, PointsFromPeaksAndFromSamplesAreTheAudiosExtremesForEveryLayout)
{
    for (const ChannelType type :
         {ChannelType::kMono, ChannelType::kStereo, ChannelType::k6Channel, ChannelType::k16Channel})
    {
        SCOPED_TRACE(static_cast<int>(type));
        const StreamRef stream = FakeAudioSource::Make({.mFrameCount = 80'001, .mChannelType = type});
        const auto source = Conformed(stream);
        ASSERT_EQ(source->ProcessNow(nullptr, {}), kKRNoError);
        const Waveform waveform(source);

        // 398, 80001 and 256 frames to a point come from peaks. The last view starts within a
        // point of the grid, not at its edge.
        for (const View& view : {View{0, 80'001, 201}, View{0, 80'001, 1}, View{30'000, 25'600, 100}})
            EXPECT_EQ(waveform.Draw(view), ExpectedFromPeaks(*stream, view)) << view.mPointCount;
        // 1 and 255 frames to a point come from samples, so 255 and 256 test both sides of the
        // limit. The second view runs to frame 85500, past the end of the audio at 80001.
        for (const View& view : {View{0, 300, 300}, View{60'000, 25'500, 100}})
            EXPECT_EQ(waveform.Draw(view), ExpectedFromSamples(*stream, view)) << view.mPointCount;
    }
}

TEST_F(WaveformTest, TheAudiosEndIsInItsLastPointFromPeaksAndFromSamples)
{
    // A quarter of full scale, and full scale in the last frame, which lies in a peak entry of 100 frames.
    constexpr std::int64_t kFrames = 256 * 300 + 100;
    const auto loudEnd = [](std::int32_t, std::int64_t inFrame) { return inFrame == kFrames - 1 ? 1.0F : 0.25F; };
    const StreamRef stream =
        FakeAudioSource::Make({.mFrameCount = kFrames, .mChannelType = ChannelType::kMono, .mSamples = loudEnd});
    const auto source = Conformed(stream);
    ASSERT_EQ(source->ProcessNow(nullptr, {}), kKRNoError);
    const Waveform waveform(source);

    // 0.25 * 32767 is 8191.75. A peak entry spans 256 frames, and past the end they are silence.
    constexpr WaveformPoint kQuiet{.mMax = 8192, .mMin = 8192};
    // The last entry starts at frame 76800 and has 100 frames of audio and 156 of silence, which
    // bring its minimum down to 0. Samples stop where the audio does, so there the minimum stays
    // at the quiet level.
    constexpr WaveformPoint kLastFromPeaks{.mMax = 32767, .mMin = 0};
    constexpr WaveformPoint kLastFromSamples{.mMax = 32767, .mMin = 8192};

    // 769 and 384.5 frames a point come from peaks, 100 from samples.
    for (const auto& [pointCount, last] :
         {std::pair(100U, kLastFromPeaks), std::pair(200U, kLastFromPeaks), std::pair(769U, kLastFromSamples)})
    {
        SCOPED_TRACE(pointCount);
        const std::vector<WaveformPoint> points = waveform.Draw({0, kFrames, pointCount})[0];
        ASSERT_EQ(points.size(), pointCount);
        EXPECT_EQ(points.back(), last);
        // No other point may show the loud frame or the silence behind it.
        EXPECT_EQ(std::count(points.begin(), points.end() - 1, kQuiet), pointCount - 1);
    }
}

TEST_F(WaveformTest, PointsFromPeaksPartitionTheEntriesAlsoWhereBlocksMeet)
{
    // At 720 frames a point, 128 points end on an entry; at 1001 they end halfway into one.
    const StreamRef stream = FakeAudioSource::Make({.mFrameCount = 1001 * 400});
    const auto source = Conformed(stream);
    ASSERT_EQ(source->ProcessNow(nullptr, {}), kKRNoError);
    const Waveform waveform(source);
    // Blocks have 128 points and are counted from frame 0, not from the start of the view. The
    // views that begin at points 100 and 50 therefore meet the first border at their points 28 and
    // 78.
    for (const View& view : {View{0, 720 * 300, 300}, View{720 * 100, 720 * 200, 200}, View{0, 1001 * 390, 390},
                             View{1001 * 50, 1001 * 250, 250}})
        EXPECT_EQ(waveform.Draw(view), ExpectedFromPeaks(*stream, view)) << view.mFrameCount / view.mPointCount;
}

TEST_F(WaveformTest, PointsAreExactFarIntoALongSource)
{
    // 39 hours are 6739200000 frames, more than 32 bits can count.
    const StreamRef stream = FakeAudioSource::Make({.mFrameCount = 40 * kHour, .mChannelType = ChannelType::kMono});
    const Waveform waveform(Synthetic(stream));

    const View zoomedOut{39 * kHour + 5, 100'003, 300};
    EXPECT_EQ(waveform.Draw(zoomedOut), ExpectedFromPeaks(*stream, zoomedOut));
    // The stream gave its peaks, so no audio had to be read.
    EXPECT_EQ(stream->GetReadCount(), 0);

    // Seven frames to a point. The view starts 6 frames into a point of the grid, so the first
    // point begins at frame 6739199999.
    const View zoomedIn{39 * kHour + 5, 2100, 300};
    EXPECT_EQ(waveform.Draw(zoomedIn), ExpectedFromSamples(*stream, zoomedIn));
}

TEST_F(WaveformTest, PointsBetweenSamplesSkipNoneAndStayInPlace)
{
    // Sample n has the value n, so each point tells which samples it shows.
    const auto ramp = [](std::int32_t, std::int64_t inFrame) { return inFrame / SNW::kPeakValueScale; };
    const Waveform waveform(Synthetic(FakeAudioSource::Make({.mSamples = ramp})));

    // These have 2.5, about 30 and about 0.27 frames to a point. No view goes beyond frame 30008,
    // so the values of the ramp fit into 16 bits.
    for (const View& view : {View{0, 1000, 400}, View{7, 30'001, 999}, View{100, 100, 370}})
    {
        const std::vector<WaveformPoint> points = waveform.Draw(view)[0];
        for (std::size_t point = 1; point < points.size(); ++point)
        {
            SCOPED_TRACE(testing::Message() << "point " << point << " of " << points.size());
            // If a point began more than one sample after the highest of the point before it, a
            // sample would be missing between them.
            EXPECT_LE(points[point].mMin, points[point - 1].mMax + 1);
            EXPECT_NEAR(points[point].mMin, view.Locate(point), 2);
            EXPECT_NEAR(points[point].mMax, view.Locate(point + 1), 3);
        }
    }
    // The flag is expected with 2.5 frames to a point, but not where several points share one
    // frame.
    EXPECT_TRUE(waveform.Request({0, 1000, 400})->GetSampleFlag());
    EXPECT_FALSE(waveform.Request({100, 100, 370})->GetSampleFlag());
}

TEST_F(WaveformTest, WidePointAtTheEndOfABlockSharesTheNextBlocksFirstSample)
{
    // Point 127 is the last of the first block of points, and point 128 the first of the next.
    constexpr std::int64_t kSpan = 20'000;
    const auto click = [](std::int32_t, std::int64_t inFrame) { return inFrame == 128 * kSpan ? 1.0F : 0.0F; };
    const StreamRef stream =
        FakeAudioSource::Make({.mFrameCount = 129 * kSpan, .mChannelType = ChannelType::kMono, .mSamples = click});
    const Waveform waveform(Synthetic(stream));
    // The click is at frame 2560000, the first of point 128. Point 127 shows it as the frame that
    // it shares, point 128 as its own, and point 126 ends too early, with frame 2540000.
    EXPECT_EQ(waveform.Draw({127 * kSpan, kSpan, 1})[0][0].mMax, 32767);
    EXPECT_EQ(waveform.Draw({128 * kSpan, kSpan, 1})[0][0].mMax, 32767);
    EXPECT_EQ(waveform.Draw({126 * kSpan, kSpan, 1})[0][0].mMax, 0);
}

TEST_F(WaveformTest, ColdSourceArrivesOnTheQueueAndThenComesFromTheCacheAtOnce)
{
    const View view{0, 140'000, 700};
    const Waveform waveform(Synthetic(mStream));
    const BufferRef buffer = waveform.MakeBuffer(view);
    buffer->SetStation(mStation, 42);
    // Neither direct fill gets points from a source whose audio hasn't been read, and neither
    // sends a message. Only the request through the queue below brings the audio in.
    EXPECT_EQ(waveform.Fill(view, buffer, true), kKRWaveformNotCached);
    EXPECT_EQ(waveform.Fill(view, buffer, false), kKRWaveformReadFailed);
    EXPECT_THAT(mMessages.GetIDs(), testing::IsEmpty());

    waveform.mGenerator->RequestWaveform(view.GetStart(), view.GetEnd(), buffer);
    // The message carries the tag that SetStation gave the buffer, and it arrives once the points
    // are there, so they are compared without another wait.
    EXPECT_EQ(mMessages.WaitFor<SNW::AudioWaveformUpdate>().value().mBufferTag, 42U);
    EXPECT_EQ(buffer->GetChannelPoints(), ExpectedFromSamples(*mStream, view));

    // With the queue paused, only the calling thread can deliver. The points and the listener's
    // result must therefore be there when Request returns. Without Resume, later requests would
    // stay in the queue.
    SNW::AudioWaveformQueue::GetQueue().Pause();
    const auto listener = KRX::MakeRef<Listener>();
    EXPECT_EQ(waveform.Request(view, listener)->GetChannelPoints(), buffer->GetChannelPoints());
    EXPECT_THAT(listener->mResults, testing::ElementsAre(kKRNoError));
    SNW::AudioWaveformQueue::GetQueue().Resume();
}

TEST_F(WaveformTest, WaveformArrivesWhenNothingCanStayInMemory)
{
    const auto conformed = Conformed(mStream);
    conformed->ProcessNow(nullptr, {});
    // The budget drops only after the pass, so the pass itself runs under the usual one. The
    // fixture's destructor puts it back.
    mMemory->SetBudget(0);

    const View view{40'000, 60'000, 300};
    for (const SourceRef& source : {Synthetic(mStream), SourceRef(conformed)})
        EXPECT_EQ(Waveform(source).Draw(view), ExpectedFromSamples(*mStream, view));
}

TEST_F(WaveformTest, FailingReadEndsTheRequestKeepsEarlierPointsAndCachesNoSilence)
{
    const View view{0, 500 * 200, 200}; // The first block of points lies in the first block of audio.
    const Waveform waveform(Synthetic(mStream));
    // Points 0 to 127 need the frames up to 64000, which can be read. Points 128 to 199 need
    // frames past 70000, so the request fails with 128 points filled, and these must stay.
    mStream->FailFrom(70'000);

    const auto listener = KRX::MakeRef<Listener>();
    const BufferRef buffer = waveform.Request(view, listener);
    EXPECT_EQ(buffer->WaitForRequests(), kKRWaveformReadFailed);
    EXPECT_THAT(listener->mResults, testing::ElementsAre(kKRWaveformReadFailed));
    EXPECT_EQ(buffer->GetFilledPointCount(), 128U);

    KRX::Time end;
    EXPECT_EQ(waveform.Fill(view, buffer, false, &end), kKRWaveformReadFailed);
    EXPECT_EQ(end, At(3 * 128 * 500 + 16'384));

    // The same view is drawn again with reads that work. If the failed read had left silence in
    // the cache, it would show up here.
    mStream->FailFrom(std::nullopt);
    EXPECT_EQ(waveform.Draw(view), ExpectedFromSamples(*mStream, view));
}

TEST_F(WaveformTest, SourceThatIsBeingConformedOrHasFailedGivesOnlyWhatItHas)
{
    const auto source = Conformed(mStream);
    const Waveform waveform(source);
    const View peaks{0, 300 * 400, 400};
    const View samples{0, 200 * 400, 400};
    // One step of the pass, which leaves more to do. It is enough for the first 128 points of 300
    // frames, up to frame 38400, but not for the rest.
    ASSERT_EQ(source->ProcessStep(false, {}), StepResult::kMore);

    BufferRef buffer = waveform.Request(peaks);
    EXPECT_EQ(buffer->WaitForRequests(), kKRWaveformPeaksPastEnd);
    EXPECT_EQ(buffer->GetFilledPointCount(), 128U);
    EXPECT_EQ(waveform.Request(samples)->WaitForRequests(), kKRWaveformPastEnd);

    // The same waveform is used again, so the refusals above must not have been remembered.
    source->ProcessNow(nullptr, {});
    EXPECT_EQ(waveform.Draw(peaks), ExpectedFromPeaks(*mStream, peaks));
    EXPECT_EQ(waveform.Draw(samples), ExpectedFromSamples(*mStream, samples));

    // The pass now fails partway. The view of the peaks goes up to frame 120000, beyond what could
    // be read.
    mStream->FailFrom(70'000);
    const auto failed = Conformed(mStream);
    ASSERT_TRUE(KRX::ResultFailed(failed->ProcessNow(nullptr, {})));
    EXPECT_EQ(Waveform(failed).Request(peaks)->WaitForRequests(), kKRWaveformPeaksPastEnd);

    // The block that it did is drawn from what it read, also once its files have been let go of.
    failed.Query<TWL::IFileOwner>()->ReleaseFiles({});
    // Both views end before frame 70000, at 38400 and 20000. The stream still fails from there on,
    // but Measure asks it for the expected samples and not for a read.
    const View donePeaks{0, 384 * 100, 100};
    const View doneSamples{0, 200 * 100, 100};
    const Waveform failedWaveform(failed);
    EXPECT_EQ(failedWaveform.Draw(donePeaks), ExpectedFromPeaks(*mStream, donePeaks));
    EXPECT_EQ(failedWaveform.Draw(doneSamples), ExpectedFromSamples(*mStream, doneSamples));
}

TEST_F(WaveformTest, BlockIsRefusedIfItsSourceStartsOverWhileItIsComputed)
{
    SourceRef imported;
    ImportedAudioSource::Create(mStream, {}, kRate, imported, u"Take", KRX::Guid::CreateUnique(),
                                KRX::Guid::CreateUnique(), {}, 0, mStation);
    const auto source = imported.Query<AudioSourceImpl>();
    ASSERT_EQ(source->ProcessStep(false, {}), StepResult::kMore);

    // The order is essential. The request must be in the middle of its read before the source
    // starts over, and the deferred queue must be paused before that, so that the new pass can't
    // provide the audio again. Then the read is let go, and what it computed belongs to a state
    // that is gone.
    mStream->HoldFrom(0);
    const BufferRef buffer = Waveform(imported).Request({0, 200 * 128, 128});
    mStream->WaitUntilHeld();
    GetDeferredMediaProcessingQueue().Pause();
    source->StartProcessing();
    mStream->HoldFrom(std::nullopt);
    EXPECT_EQ(buffer->WaitForRequests(), kKRWaveformPastEnd);
    // The queue is used beyond this test, so it may not stay paused.
    GetDeferredMediaProcessingQueue().Resume();
}

TEST_F(WaveformTest, ChannelSelectionAndSpeedHaveBlocksOfTheirOwn)
{
    const auto conformed = Conformed(mStream);
    conformed->ProcessNow(nullptr, {});
    const Waveform waveform(conformed);

    // 100 frames to a point come from samples and 300 from peaks, so both ways are tried.
    for (const View& view : {View{2000, 20'000, 200}, View{2000, 60'000, 200}})
    {
        const WaveformChannels both = waveform.Draw(view);
        for (const std::int32_t channel : {1, 0})
        {
            // Channel 1 comes first, and each choice must give just that channel of the points
            // drawn before. Points cached for both channels, or for the other one, would fail
            // here.
            waveform.mSettings->SetSingleChannel(channel);
            EXPECT_EQ(waveform.Draw(view), WaveformChannels{both[channel]});
        }
        waveform.mSettings->SetSingleChannel(SNW::IAudioWaveform::kAllChannels);
        waveform.mSettings->SetSpeed(2);
        // At double speed, half the range covers the same audio: 10000 frames from frame 1000 show
        // what 20000 from 2000 did. The unchanged range must then differ, which it wouldn't if
        // blocks of the normal speed were used for it.
        EXPECT_EQ(waveform.Draw({view.mFirstFrame / 2, view.mFrameCount / 2, view.mPointCount}), both);
        EXPECT_NE(waveform.Draw(view), both);
        // The next view is compared with points at normal speed and with all channels, so both
        // settings go back.
        waveform.mSettings->SetSpeed(1);
    }
}

TEST_F(WaveformTest, AbsurdArgumentsAreReportedAndCostLittle)
{
    const Testing::ContractRecorder contracts;
    const Waveform waveform(Synthetic(mStream));
    // None of these calls may take effect. The stream has the channels 0 and 1, so 2 is one too
    // many, and the view of no frames ends where it starts. The drawing further down still finds a
    // second channel, which shows that the choice was refused.
    waveform.mSettings->SetSpeed(0);
    waveform.mSettings->SetSingleChannel(2);
    EXPECT_EQ(waveform.Request({10, 0, 5})->WaitForRequests(), kKRFailed);
    EXPECT_EQ(waveform.mGenerator->CreateWaveformBuffer(UINT32_MAX, 0)->GetRequestedPointCount(),
              SNW::IAudioWaveformGenerator::kMaxPointCount);
    // The expressions must come in the order of the calls above.
    EXPECT_THAT(contracts.GetExpressions(),
                testing::ElementsAre("inSpeed != 0", "inSingleChannel < static_cast<KRX::SInt32>(mNumChannels)",
                                     "inEnd > inStart", "inPointCount <= kMaxPointCount"));

    // A year of audio, of which three blocks exist, all in the first point.
    EXPECT_EQ(waveform.Draw({0, 9000 * kHour, 3})[1],
              (std::vector<WaveformPoint>{Measure(*mStream, 0, 140'001)[1], {}, {}}));
    // Only the audio that exists is read, however long the view is.
    EXPECT_EQ(mStream->GetReadCount(), 3);

    // A buffer of 2 points, asked to take 1000, is filled only as far as it goes. These fills must
    // follow the drawing above, because a direct fill from a source that hasn't been read fails.
    const BufferRef small = waveform.MakeBuffer({0, 1, 2});
    EXPECT_EQ(waveform.Fill({0, 1000, 1000}, small, false), kKRNoError);
    EXPECT_EQ(small->GetFilledPointCount(), 2U);
    EXPECT_EQ(waveform.Fill({0, 1000, UINT32_MAX}, small, false), kKRFailed);
    // A start before the audio and a count of no points are both accepted.
    EXPECT_EQ(waveform.Fill({-500, 1000, 100}, small, false), kKRNoError);
    EXPECT_EQ(waveform.Fill({0, 1000, 0}, small, false), kKRNoError);
    const KRX::Time last = KRX::Time::FromTicks(INT64_MAX);
    // A range of one tick at the very end of what a time can hold is refused.
    EXPECT_EQ(waveform.mGenerator->FillWaveform(last - KRX::Time::FromTicks(1), last, 2, small, false, {}, nullptr),
              kKRFailed);
}

TEST_F(WaveformTest, SilentUnrenderedAndDetachedSourcesAnswerInTheirOwnWays)
{
    const View view{0, 1000, 10};
    const Waveform drawn(Synthetic(mStream));
    const BufferRef buffer = drawn.Request(view);
    ASSERT_EQ(buffer->WaitForRequests(), kKRNoError);
    // The station is set only now, so the first request has sent no message that could be mistaken
    // for a later one.
    buffer->SetStation(mStation, 0);

    // A silent source succeeds and sends its message, but it clears the ten points of the earlier
    // drawing and counts none as filled.
    Waveform(NullAudioSource::Create(mStream, kRate)).mGenerator->RequestWaveform({}, view.GetEnd(), buffer);
    EXPECT_EQ(buffer->WaitForRequests(), kKRNoError);
    EXPECT_THAT(buffer->GetChannelPoints(), testing::Each(testing::Each(WaveformPoint())));
    EXPECT_EQ(buffer->GetFilledPointCount(), 0U);
    EXPECT_THAT(mMessages.Get<SNW::AudioWaveformUpdate>(), testing::Not(testing::IsEmpty()));
    mMessages.Clear();

    const auto sequence = TWL::InMemory::MakeSequence(kRate, ChannelType::kStereo);
    const auto rendered = AcquireAudioSourceFactorySingleton()->CreateAudioSourceFile(
        sequence->GetTrackGroup(TWL::kMediaType_Audio).Query<TWL::IAudioRenderable>(), view.GetEnd(), {}, kRate,
        u"Mix");
    // Audio that hasn't been rendered yet makes the buffer invalid and sends nothing.
    EXPECT_EQ(Waveform(rendered.Query<SNW::IAudioSource>()).Fill(view, buffer, false), kKRWaveformPastEnd);
    EXPECT_TRUE(buffer->IsInvalid());
    EXPECT_THAT(mMessages.GetIDs(), testing::IsEmpty());

    // After Detach the fill reports the end of the audio, yet all ten points count as filled and
    // one message goes out.
    drawn.mGenerator->Detach();
    EXPECT_EQ(drawn.Fill(view, buffer, false), kKRWaveformPastEnd);
    EXPECT_EQ(buffer->GetFilledPointCount(), view.mPointCount);
    EXPECT_EQ(mMessages.Get<SNW::AudioWaveformUpdate>().size(), 1U);
}

TEST_F(WaveformTest, DetachingFreesTheSourceAndGoingFreesTheBlocks)
{
    {
        // The source is a temporary, so the waveform alone keeps it alive, and Detach lets it go.
        // 256 points of 10 frames make the two blocks, and 2048 bytes are all that may remain. The
        // audio that was read must be gone by then.
        const Waveform waveform(Synthetic(mStream));
        waveform.Draw({0, 2560, 256});
        waveform.mGenerator->Detach();
        // Two blocks of two channels, with two 16-bit values to a point.
        EXPECT_EQ(mMemory->GetBytesInUse(), 2U * 2 * 128 * (2 * 2));
    }
    // The end of the scope has released the waveform, and its blocks with it.
    EXPECT_EQ(mMemory->GetBytesInUse(), 0U);
}

TEST_F(WaveformTest, CancelStopsARunningRequest)
{
    mStream->HoldFrom(0);
    // The Waveform is a temporary too, and the request goes on without it. Waiting for the held
    // read makes sure that the request runs, and isn't just queued, when Cancel comes.
    const BufferRef buffer = Waveform(Synthetic(mStream)).Request({0, 140'000, 2});
    mStream->WaitUntilHeld();
    buffer->Cancel();
    mStream->HoldFrom(std::nullopt);
    EXPECT_EQ(buffer->WaitForRequests(), kKRWaveformAborted);
    // The view needs more than one read, so a count of 1 shows that the request stopped after the
    // one that was held.
    EXPECT_EQ(mStream->GetReadCount(), 1);
}

TEST_F(WaveformTest, LaterRequestForABufferWinsOverOneThatStillRuns)
{
    const View cached{0, 1000, 100};
    const Waveform waveform(Synthetic(mStream));
    // Puts the points of this view into the cache, so that the later request needs no read.
    const WaveformChannels expected = waveform.Draw(cached);

    mStream->HoldFrom(100'000);
    // This request is stuck in its read when the second one takes over the buffer. Once the read
    // is let go, its result must neither replace the points of the second request nor become the
    // buffer's result.
    const BufferRef buffer = waveform.Request({100'000, 1000, 100});
    mStream->WaitUntilHeld();
    waveform.mGenerator->RequestWaveform(cached.GetStart(), cached.GetEnd(), buffer);
    mStream->HoldFrom(std::nullopt);
    EXPECT_EQ(buffer->WaitForRequests(), kKRNoError);
    EXPECT_EQ(buffer->GetChannelPoints(), expected);
}

TEST_F(WaveformTest, ShutdownEndsEveryRequestAndTheQueueWorksAgain)
{
    const View view{0, 140'000, 2};
    const Waveform waveform(Synthetic(mStream));
    const auto listener = KRX::MakeRef<Listener>();
    mStream->HoldFrom(0);
    const BufferRef running = waveform.Request(view);
    const BufferRef waiting = waveform.Request(view, listener);
    // Now the first request is inside a read and the second can only wait behind it, so the
    // shutdown meets one of each kind.
    mStream->WaitUntilHeld();

    // Shutdown has a thread of its own, so that this one can let the held read go. It does so only
    // after the abort is visible, or the running request might still finish with success.
    std::thread stopper(SNW::AudioWaveformQueue::Shutdown);
    while (!SNW::AudioWaveformQueue::IsAborted())
        std::this_thread::yield();
    mStream->HoldFrom(std::nullopt);
    stopper.join();

    EXPECT_FALSE(running->HasOpenRequests());
    EXPECT_EQ(running->WaitForRequests(), kKRWaveformAborted);
    // The waiting request must be told too, and just once.
    EXPECT_THAT(listener->mResults, testing::ElementsAre(kKRWaveformAborted));
    // A new request after the shutdown must start the queue again.
    EXPECT_EQ(waveform.Draw(view), ExpectedFromSamples(*mStream, view));
}

TEST_F(WaveformTest, QueuesThreadEndsWithTheLibraryAndComesBackWithIt)
{
    for (int run = 0; run < 2; ++run)
    {
        std::promise<void> exited;
        const std::future<void> exit = exited.get_future();
        const auto noteThread = [&](std::int32_t inChannel, std::int64_t inFrame)
        {
            if (inChannel == 0 && inFrame == 0)
                exited.set_value_at_thread_exit();
            return 0.5F;
        };
        // 0.5 * 32767 is 16383.5, which rounds to the even 16384.
        EXPECT_EQ(Waveform(Synthetic(FakeAudioSource::Make({.mSamples = noteThread}))).Draw({0, 1, 1})[0][0].mMax,
                  16384);
        mLibrary.Restart();
        // Waits for no time at all, so the thread must have ended by the time Restart returned.
        // The second run shows that a new thread has taken its place. The promise is destroyed
        // only after that check, while the thread refers to it until its end.
        EXPECT_EQ(exit.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    }
}

TEST_F(WaveformTest, ThreadsThatDrawAndReadAtOnceGetTheRightPoints)
{
    const auto source = Conformed(mStream);
    source->ProcessNow(nullptr, {});
    const Waveform waveform(source);
    mMemory->SetBudget(600'000);

    const auto draw = [&](const View& inView, const WaveformChannels& inExpected)
    {
        for (int round = 0; round < 10; ++round)
        {
            const BufferRef buffer = waveform.Request(inView);
            // The count is read before the points. More points may be filled in between, but those
            // counted must already be right while the request still runs.
            const std::uint32_t filled = buffer->GetFilledPointCount();
            EXPECT_TRUE(std::equal(inExpected[0].begin(), inExpected[0].begin() + filled,
                                   buffer->GetChannelPoints()[0].begin()));
            // Adds a direct fill from this thread to the requests on the queue. Its result isn't
            // checked.
            waveform.Fill(inView, waveform.MakeBuffer(inView), false);
            EXPECT_EQ(buffer->WaitForRequests(), kKRNoError);
            EXPECT_EQ(buffer->GetChannelPoints(), inExpected);
        }
    };
    // 100, 200 and 280 frames to a point: two views from samples and one from peaks.
    const View first{0, 140'000, 1400};
    const View second{0, 140'000, 700};
    const View third{0, 140'000, 500};
    // The expected points are worked out here before each thread starts. The threads are declared
    // last, so they are joined before the function and the waveform that they use go away.
    const std::jthread one(draw, first, ExpectedFromSamples(*mStream, first));
    const std::jthread two(draw, second, ExpectedFromSamples(*mStream, second));
    const std::jthread three(draw, third, ExpectedFromPeaks(*mStream, third));
}
} // namespace
} // namespace QLN
