#include "Src/Audio/WaveformBlock.h"

#include "Sonwright/AudioWaveformQueue.h"
#include "Src/Audio/SampleRange.h"
#include "Src/Source/AudioPeakFile.h"
#include "Src/Source/AudioSourceImpl.h"

#include <algorithm>

namespace QLN
{
namespace
{
/// Samples and peak entries are read this many at a time, however many a point spans.
constexpr std::uint32_t kWaveformReadFrameCount = 16'384;
constexpr std::uint32_t kWaveformMaxChannelCount = SNW::GetChannelCountForChannelType(SNW::ChannelType::k16Channel);
constexpr KRX::Time kWaveformPeakSourceMinDuration{300.0};
constexpr std::int64_t kSamplesPerPeak = AudioPeakFile::kSamplesPerPeak;

/// Samples or peak entries, from the first up to but not including the end.
struct Stretch
{
    std::int64_t mFirst = 0;
    std::int64_t mEnd = 0;

    bool Contains(std::int64_t inPosition) const { return inPosition >= mFirst && inPosition < mEnd; }
    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(mEnd - mFirst); }
};

/// What each point of a block shows.
using BlockLayout = std::array<Stretch, kWaveformBlockPointCount>;

/// Finds points among samples or peak entries by an exact fraction, so that no error grows along the audio.
class PointScale
{
public:
    PointScale(KRX::FrameRate inSampleRate, KRX::FrameRate inPointRate, std::int64_t inSamplesPerUnit)
        : mNumerator(Wide{inSampleRate.GetNumerator()} * inPointRate.GetDenominator()),
          mDenominator(Wide{inSampleRate.GetDenominator()} * inPointRate.GetNumerator() * inSamplesPerUnit)
    {
    }

    bool SpansWholeUnit() const { return mNumerator >= mDenominator; }

    std::int64_t Floor(std::int64_t inPoint) const
    {
        // Far beyond any audio, and small enough for sums of a few.
        constexpr Wide kFar = Wide{1} << 60;
        const Wide scaled = inPoint * mNumerator;
        const Wide whole = scaled / mDenominator - (scaled % mDenominator < 0 ? 1 : 0);
        return static_cast<std::int64_t>(std::clamp(whole, -kFar, kFar));
    }

    std::int64_t Ceil(std::int64_t inPoint) const { return -Floor(-inPoint); }

private:
    using Wide = __int128_t;

    const Wide mNumerator;
    const Wide mDenominator;
};

BlockLayout LayOutPeaks(const PointScale& inScale, std::int64_t inFirstPoint)
{
    // An entry belongs to the point in which it begins, so the last one of the audio, which covers its end, is shown
    // too. The partition is taken over the whole stream, not the block, so that where blocks meet every entry still
    // falls in exactly one point. A point spans at least one entry, so none is empty.
    BlockLayout layout;
    for (std::int64_t point = inFirstPoint; Stretch & stretch : layout)
    {
        stretch = {inScale.Ceil(point), inScale.Ceil(point + 1)};
        ++point;
    }
    return layout;
}

BlockLayout LayOutSamples(const PointScale& inScale, std::int64_t inFirstPoint, std::int64_t inSampleCount)
{
    // A point shows the samples from its own up to the next point's, which it shares, so that the line is unbroken. The
    // audio's last point has no sample to share: what lies beyond it is silence only if the point reaches there.
    BlockLayout layout;
    for (std::int64_t point = inFirstPoint; Stretch & stretch : layout)
    {
        stretch = {inScale.Floor(point), inScale.Floor(point + 1) + 1};
        if (stretch.mFirst < inSampleCount && stretch.mEnd == inSampleCount + 1)
            stretch.mEnd = inSampleCount;
        ++point;
    }
    return layout;
}

/// The highest and the lowest of the peak entries seen so far.
class PeakRange
{
public:
    void Fold(std::span<const SNW::WaveformPoint> inEntries)
    {
        SNW::WaveformPoint range = mRange;
        for (const SNW::WaveformPoint& entry : inEntries)
        {
            range.mMax = entry.mMax > range.mMax ? entry.mMax : range.mMax;
            range.mMin = entry.mMin < range.mMin ? entry.mMin : range.mMin;
        }
        mRange = range;
    }

    SNW::WaveformPoint ToPoint() const { return mRange; }

private:
    SNW::WaveformPoint mRange{.mMax = INT16_MIN, .mMin = INT16_MAX};
};

/// Holds one stretch of the source's samples at a time.
class SampleReader
{
public:
    using Value = float;
    using Range = SampleRange;

    SampleReader(const WaveformAudio& inAudio, WaveformEffort inEffort, SNW::AudioBuffer& ioScratch)
        : mAudio(inAudio), mSource(inAudio.mSource.Query<SNW::IAsyncAudioSource>()), mEffort(inEffort),
          mScratch(ioScratch)
    {
        if (mScratch.GetFrameCount() == 0)
            mScratch.Init(inAudio.mFirstChannel + inAudio.mChannelCount, kWaveformReadFrameCount);
    }

    KRX::Result Read(const Stretch& inStretch)
    {
        SNW::AudioSubBuffer samples(mScratch, 0, inStretch.GetCount());
        const KRX::Time start = KRX::Time::FromFrames(inStretch.mFirst, mAudio.mSampleRate);
        const KRX::Result result = mEffort == WaveformEffort::kLoadAndCompute
                                       ? mSource->LoadAudio(start, samples)
                                       : mSource->GetCachedAudioConcurrent(start, samples);
        return KRX::ResultFailed(result) ? kKRWaveformReadFailed : kKRNoError;
    }

    std::span<const Value> GetChannel(std::uint32_t inChannel) const { return mScratch.GetChannel(inChannel); }

private:
    const WaveformAudio& mAudio;
    const KRX::InterfaceRef<SNW::IAsyncAudioSource> mSource;
    const WaveformEffort mEffort;
    SNW::AudioBuffer& mScratch;
};

/// Holds one stretch of the source's peak entries at a time.
class PeakReader
{
public:
    using Value = SNW::WaveformPoint;
    using Range = PeakRange;

    explicit PeakReader(const WaveformAudio& inAudio) : mAudio(inAudio) {}

    KRX::Result Read(const Stretch& inStretch)
    {
        mPeaks = GetPeaks(inStretch)->GetChannelPoints();

        // What a source leaves out is silence.
        mPeaks.resize(mAudio.mFirstChannel + mAudio.mChannelCount);
        for (std::vector<Value>& channel : mPeaks)
            channel.resize(inStretch.GetCount());
        return kKRNoError;
    }

    std::span<const Value> GetChannel(std::uint32_t inChannel) const { return mPeaks[inChannel]; }

private:
    KRX::InterfaceRef<SNW::IAudioWaveformBuffer> GetPeaks(const Stretch& inStretch) const
    {
        if (mAudio.mPeakFile)
        {
            const auto first = static_cast<std::uint32_t>(std::min<std::int64_t>(inStretch.mFirst, UINT32_MAX));
            return mAudio.mPeakFile->GetPeaks(first, inStretch.GetCount());
        }
        const KRX::FrameRate rate = mAudio.mSampleRate;
        return mAudio.mSource.Query<SNW::IPeakAudioSource>()->GetPeaks(
            {}, KRX::Time::FromFrames(inStretch.mFirst * kSamplesPerPeak, rate),
            KRX::FrameRate(rate.GetNumerator(), rate.GetDenominator() * kSamplesPerPeak), inStretch.GetCount());
    }

    const WaveformAudio& mAudio;
    SNW::WaveformChannels mPeaks;
};

/// Folds stretches of what a reader gives into points. Stretches that come in order have everything read once.
template <class Reader>
class Reducer
{
public:
    /// Nothing from inEnd on is read.
    Reducer(Reader inReader, const WaveformAudio& inAudio, std::int64_t inEnd,
            const SNW::IAudioWaveformBuffer& inTarget)
        : mReader(std::move(inReader)), mAudio(inAudio), mEnd(inEnd), mTarget(inTarget)
    {
    }

    KRX::Result Reduce(const BlockLayout& inLayout, SNW::WaveformChannels& outPoints)
    {
        outPoints.assign(mAudio.mChannelCount, std::vector<SNW::WaveformPoint>(inLayout.size()));
        for (std::size_t point = 0; point < inLayout.size(); ++point)
        {
            Ranges ranges;
            if (const KRX::Result result = Fold(inLayout[point], ranges); KRX::ResultFailed(result))
                return result;
            for (std::uint32_t channel = 0; channel < mAudio.mChannelCount; ++channel)
                outPoints[channel][point] = ranges[channel].ToPoint();
        }
        return kKRNoError;
    }

private:
    using Ranges = std::array<typename Reader::Range, kWaveformMaxChannelCount>;

    KRX::Result Fold(const Stretch& inStretch, Ranges& ioRanges)
    {
        if (inStretch.mFirst < 0 || inStretch.mEnd > mEnd)
        {
            static constexpr std::array<typename Reader::Value, 1> kSilence{};
            for (auto& range : ioRanges)
                range.Fold(kSilence);
        }

        const std::int64_t end = std::min(inStretch.mEnd, mEnd);
        for (std::int64_t position = std::max<std::int64_t>(inStretch.mFirst, 0); position < end;)
        {
            if (const KRX::Result result = Hold(position); KRX::ResultFailed(result))
                return result;
            const auto offset = static_cast<std::size_t>(position - mHeld.mFirst);
            const Stretch piece{position, std::min(end, mHeld.mEnd)};
            for (std::uint32_t channel = 0; channel < mAudio.mChannelCount; ++channel)
                ioRanges[channel].Fold(
                    mReader.GetChannel(mAudio.mFirstChannel + channel).subspan(offset, piece.GetCount()));
            position = piece.mEnd;
        }
        return kKRNoError;
    }

    KRX::Result Hold(std::int64_t inPosition)
    {
        if (mHeld.Contains(inPosition))
            return kKRNoError;
        if (SNW::AudioWaveformQueue::IsAborted() || mTarget.IsCancelled())
            return kKRWaveformAborted;
        mHeld = {inPosition, std::min(inPosition + kWaveformReadFrameCount, mEnd)};
        return mReader.Read(mHeld);
    }

    Reader mReader;
    const WaveformAudio& mAudio;
    const std::int64_t mEnd;
    const SNW::IAudioWaveformBuffer& mTarget;
    Stretch mHeld; ///< What the reader has.
};

bool HasAudioUpTo(const AudioSourceImpl* inSource, KRX::Time inEnd)
{
    if (inSource == nullptr || inEnd < inSource->GetAvailableDuration())
        return true;

    // A source whose pass failed counts as complete, but what it never reached must not be cached as silence.
    return inSource->IsComplete(false) && (KRX::ResultSucceeded(inSource->GetLastResult()) ||
                                           inSource->GetAvailableDuration() >= inSource->GetDuration());
}
} // namespace

KRX::Result WaveformBlockGenerator::GenerateBlock(std::int64_t inBlockIndex, SNW::WaveformChannels& outPoints)
{
    const bool usesPeaks = UsesPeaks();
    const std::int64_t samplesPerUnit = usesPeaks ? kSamplesPerPeak : 1;
    const PointScale scale(mAudio.mSampleRate, mPointRate, samplesPerUnit);
    const std::int64_t firstPoint = inBlockIndex * kWaveformBlockPointCount;
    const std::int64_t sampleCount = mAudio.mDuration.ToFrame64(mAudio.mSampleRate);
    const BlockLayout layout =
        usesPeaks ? LayOutPeaks(scale, firstPoint) : LayOutSamples(scale, firstPoint, sampleCount);

    const std::int64_t end = std::min(layout.back().mEnd, (sampleCount + samplesPerUnit - 1) / samplesPerUnit);
    const KRX::Time endTime =
        KRX::Time::FromFrames(std::max<std::int64_t>(end, 0) * samplesPerUnit, mAudio.mSampleRate);
    const KRX::Result pastEnd = usesPeaks ? kKRWaveformPeaksPastEnd : kKRWaveformPastEnd;
    const auto countSetbacks = [&] { return mAudio.mSourceImpl ? mAudio.mSourceImpl->GetSetbackCount() : 0; };
    const std::uint32_t setbackCount = countSetbacks();
    if (!HasAudioUpTo(mAudio.mSourceImpl, endTime))
        return pastEnd;

    const KRX::Result result =
        usesPeaks ? Reducer(PeakReader(mAudio), mAudio, end, mTarget).Reduce(layout, outPoints)
                  : Reducer(SampleReader(mAudio, mEffort, mScratch), mAudio, end, mTarget).Reduce(layout, outPoints);

    // A source that has started over meanwhile gave silence, which must not be cached, even if it has caught up since.
    return countSetbacks() == setbackCount ? result : pastEnd;
}

KRX::Time WaveformBlockGenerator::GetEndOfReads(std::int64_t inEndPoint) const
{
    constexpr std::int64_t kSpareBlocks = 2;
    const std::int64_t points = (inEndPoint / kWaveformBlockPointCount + kSpareBlocks) * kWaveformBlockPointCount;
    return KRX::Time::FromFrames(points, mPointRate) +
           KRX::Time::FromFrames(kWaveformReadFrameCount, mAudio.mSampleRate);
}

bool WaveformBlockGenerator::UsesPeaks() const
{
    return (mAudio.mPeakFile || mAudio.mDuration > kWaveformPeakSourceMinDuration) &&
           PointScale(mAudio.mSampleRate, mPointRate, kSamplesPerPeak).SpansWholeUnit();
}
} // namespace QLN
