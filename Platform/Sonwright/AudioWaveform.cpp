/*
 * Turns float samples into 16-bit points and keeps them in a buffer that one thread can fill while
 * others read it. A filler brackets its work with BeginRequest and EndRequest, and in between
 * copies points in and raises the filled count. Readers take copies of the points, or block in
 * WaitForRequests until the count of open requests is back to zero. Points, station, request count
 * and last result share one mutex, while the simple flags and numbers are atomics that are read
 * without it.
 */
#include "Sonwright/AudioWaveform.h"

#include "KRXFoundation/Implements.h"
#include "Sonwright/AudioWaveformQueue.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace SNW
{
namespace
{
std::int16_t ToPeakValue(float inSample)
{
    // A NaN would pass through the clamp unchanged, and converting it to an integer is undefined.
    if (std::isnan(inSample))
        return 0;
    // With the default rounding mode 0.5 gives 16383.5 and so 16384, while -1.0 gives -32767, so
    // -32768 never occurs.
    return static_cast<std::int16_t>(std::nearbyint(std::clamp<double>(inSample, -1.0, 1.0) * kPeakValueScale));
}

class AudioWaveformBuffer final : public KRX::Implements<IAudioWaveformBuffer>
{
public:
    // Members are initialised in the order of their declaration, so both counts are read before
    // inPoints is moved from; mPoints must stay declared after them.
    explicit AudioWaveformBuffer(WaveformChannels inPoints)
        : mChannelCount(static_cast<std::uint32_t>(inPoints.size())),
          mPointCount(inPoints.empty() ? 0 : static_cast<std::uint32_t>(inPoints.front().size())),
          mPoints(std::move(inPoints))
    {
        // The first channel sets the length, and the others are cut or padded with zero points, so
        // WritePoints can check every channel against mPointCount alone.
        for (std::vector<WaveformPoint>& channel : mPoints)
            channel.resize(mPointCount);
    }

    void SetStation(const KRX::ImmutableString& inStation, std::uint32_t inTag) override
    {
        const std::lock_guard lock(mMutex);
        mStation = inStation;
        mTag = inTag;
    }

    KRX::ImmutableString GetStation() const override
    {
        const std::lock_guard lock(mMutex);
        return mStation;
    }

    WaveformChannels GetChannelPoints() const override
    {
        const std::lock_guard lock(mMutex);
        return mPoints;
    }

    void WritePoints(std::uint32_t inFirstPoint, const WaveformChannels& inPoints, std::uint32_t inOffset,
                     std::uint32_t inCount) override
    {
        const std::lock_guard lock(mMutex);
        for (std::size_t channel = 0; channel < std::min(inPoints.size(), mPoints.size()); ++channel)
        {
            const std::vector<WaveformPoint>& source = inPoints[channel];
            // This also keeps the unsigned subtractions below from wrapping round.
            if (inOffset >= source.size() || inFirstPoint >= mPointCount)
                continue;
            // Writing 20 points at 90 into a buffer of 100, from offset 5 of 30, copies min(20,
            // 25, 10) = 10.
            const auto count = std::min<std::size_t>({inCount, source.size() - inOffset, mPointCount - inFirstPoint});
            std::copy_n(&source[inOffset], count, &mPoints[channel][inFirstPoint]);
        }
    }

    void BeginRequest() override
    {
        const std::lock_guard lock(mMutex);
        ++mOpenRequests;
    }

    bool HasOpenRequests() const override
    {
        const std::lock_guard lock(mMutex);
        return mOpenRequests > 0;
    }

    void EndRequest(KRX::Result inResult) override
    {
        const std::lock_guard lock(mMutex);
        // Requests may overlap, and the one that ends last sets the result, even if an earlier one
        // failed.
        mLastResult = inResult;
        --mOpenRequests;
        mRequestEnded.notify_all();
    }

    KRX::Result WaitForRequests() const override
    {
        std::unique_lock lock(mMutex);
        // Without an open request this returns at once, with kKRNoError if none has ever ended.
        mRequestEnded.wait(lock, [this] { return mOpenRequests <= 0; });
        return mLastResult;
    }

    std::uint32_t GetTag() const override { return mTag; }
    std::uint32_t GetChannelCount() const override { return mChannelCount; }
    std::uint32_t GetRequestedPointCount() const override { return mPointCount; }
    std::uint32_t GetFilledPointCount() const override { return mFilledCount; }
    void SetFilledPointCount(std::uint32_t inCount) override { mFilledCount = std::min(inCount, mPointCount); }
    bool GetSampleFlag() const override { return mSpansSamples; }
    void SetSampleFlag(bool inSpansSamples) override { mSpansSamples = inSpansSamples; }
    bool IsInvalid() const override { return mInvalid; }
    void SetInvalid(bool inInvalid) override { mInvalid = inInvalid; }
    std::uint32_t GetCreatorValue() const override { return mCreatorValue; }
    void SetCreatorValue(std::uint32_t inValue) override { mCreatorValue = inValue; }
    // Nothing clears this flag, and it wakes no waiter: a cancelled request still has to reach
    // EndRequest.
    void Cancel() override { mCancelled = true; }
    bool IsCancelled() const override { return mCancelled; }

private:
    const std::uint32_t mChannelCount;
    const std::uint32_t mPointCount;

    // A filler that writes points before it raises this count lets a reader who loads the count
    // first find those points in its copy.
    std::atomic<std::uint32_t> mFilledCount = 0;
    std::atomic<std::uint32_t> mTag = 0;
    std::atomic<std::uint32_t> mCreatorValue = 0;
    std::atomic<bool> mSpansSamples = false;
    std::atomic<bool> mInvalid = false;
    std::atomic<bool> mCancelled = false;

    mutable std::mutex mMutex; ///< Guards all that follows.
    mutable std::condition_variable mRequestEnded;
    WaveformChannels mPoints;
    KRX::ImmutableString mStation;
    std::int32_t mOpenRequests = 0;
    KRX::Result mLastResult = kKRNoError;
};
} // namespace

WaveformPoint MakeWaveformPoint(float inMax, float inMin)
{
    return {.mMax = ToPeakValue(inMax), .mMin = ToPeakValue(inMin)};
}

KRX::InterfaceRef<IAudioWaveformBuffer> AudioWaveformQueue::CreateAudioWaveformBuffer(WaveformChannels inPoints)
{
    return KRX::MakeRef<AudioWaveformBuffer>(std::move(inPoints));
}

KRX::InterfaceRef<IAudioWaveformBuffer> AudioWaveformQueue::CreateAudioWaveformBuffer(std::uint32_t inChannelCount,
                                                                                      std::uint32_t inPointCount)
{
    return CreateAudioWaveformBuffer(WaveformChannels(inChannelCount, std::vector<WaveformPoint>(inPointCount)));
}
} // namespace SNW
