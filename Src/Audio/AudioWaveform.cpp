#include "Src/Audio/AudioWaveform.h"

#include "KRXFoundation/ThreadedWorkQueue.h"
#include "KRXMessaging/Station.h"
#include "Kestwick/MediaMap.h"
#include "Sonwright/AudioWaveformQueue.h"
#include "Src/Audio/WaveformBlock.h"
#include "Src/Source/AudioPeakFile.h"
#include "Src/Source/AudioSourceImpl.h"
#include "Src/Source/RenderedAudioSourceFile.h"
#include "zefkit/Contract.h"

#include <cmath>

namespace QLN
{
namespace
{
/// Where the points of a range lie among all the points of their rate.
struct PointGrid
{
    KRX::FrameRate mPointRate; ///< Points for each second of the source.
    std::int64_t mStartPoint;
};

std::optional<PointGrid> FindPointGrid(KRX::Time inStart, KRX::Time inEnd, std::uint32_t inPointCount, double inSpeed)
{
    // A rate's terms have 31 bits, and point numbers must leave room for arithmetic.
    constexpr double kMaxRate = 0x1p30;
    constexpr double kMaxPoint = 0x1p60;

    const std::int64_t ticks = (inEnd - inStart).GetTicks();
    if (ticks <= 0 || inPointCount > SNW::IAudioWaveformGenerator::kMaxPointCount)
        return std::nullopt;

    const __int128_t startPoint = __int128_t{inStart.GetTicks()} * inPointCount / ticks;
    const double rate = inPointCount / ((inEnd - inStart).GetSeconds() * inSpeed);
    if (rate > kMaxRate || rate < 1 / kMaxRate || std::abs(static_cast<double>(startPoint)) > kMaxPoint)
        return std::nullopt;

    // At normal speed the rate is an exact fraction, and points that should start on a sample do.
    return PointGrid{inSpeed == 1 ? KRX::FrameRate(inPointCount * KRX::Time::kTicksPerSecond, ticks)
                                  : KRX::FrameRate(rate),
                     static_cast<std::int64_t>(startPoint)};
}

void PostUpdate(const SNW::IAudioWaveformBuffer& inBuffer)
{
    if (const KRX::ImmutableString station = inBuffer.GetStation(); !station.empty())
        KRX::StationUtils::PostMessageToUIThread(station, SNW::AudioWaveformUpdate(inBuffer.GetTag()));
}

void WriteSilence(SNW::IAudioWaveformBuffer& ioBuffer, std::uint32_t inPointCount)
{
    const std::vector<SNW::WaveformPoint> silence(std::min(inPointCount, ioBuffer.GetRequestedPointCount()));
    ioBuffer.WritePoints(0, SNW::WaveformChannels(ioBuffer.GetChannelCount(), silence), 0, inPointCount);
}

WaveformAudio DescribeAudio(const KRX::InterfaceRef<SNW::IAudioSource>& inSource, const AudioSourceImpl* inSourceImpl,
                            std::int32_t inSingleChannel)
{
    WaveformAudio audio;
    audio.mSource = inSource;
    audio.mSampleRate = inSource->GetFrameRate();
    audio.mDuration = inSource.Query<KWK::ISource>()->GetDuration();
    audio.mChannelCount = SNW::GetChannelCountForChannelType(inSource->GetChannelType());
    if (inSingleChannel != SNW::IAudioWaveform::kAllChannels)
    {
        audio.mFirstChannel = static_cast<std::uint32_t>(inSingleChannel);
        audio.mChannelCount = 1;
    }
    audio.mSourceImpl = inSourceImpl;
    if (inSourceImpl != nullptr)
        audio.mPeakFile = inSourceImpl->GetPeakFile();
    return audio;
}
} // namespace

/// The arguments of one fill.
struct AudioWaveform::FillOrder
{
    KRX::Time mStart;
    KRX::Time mEnd;
    std::uint32_t mPointCount;
    SNW::IAudioWaveformBuffer& mBuffer;
    WaveformEffort mEffort;
    std::uint32_t mFilledAlready = 0;
    KRX::Time* mEndOfReads = nullptr; ///< Set, unless it is null, when a read fails.
};

KRX::InterfaceRef<SNW::IAudioWaveform>
AudioWaveform::CreateForAudioSourceImpl(const KRX::InterfaceRef<AudioSourceImpl>& inSource)
{
    return KRX::MakeRef<AudioWaveform>(inSource, inSource);
}

KRX::InterfaceRef<SNW::IAudioWaveform>
AudioWaveform::CreateForAudioSource(const KRX::InterfaceRef<SNW::IAudioSource>& inSource)
{
    return KRX::MakeRef<AudioWaveform>(inSource, nullptr);
}

AudioWaveform::AudioWaveform(KRX::InterfaceRef<SNW::IAudioSource> inSource,
                             KRX::InterfaceRef<AudioSourceImpl> inSourceImpl)
    : mNumChannels(SNW::GetChannelCountForChannelType(inSource->GetChannelType())),
      mCache(KRX::MakeRef<BlockCache>()), mBinding{std::move(inSource), std::move(inSourceImpl)}
{
}

AudioWaveform::~AudioWaveform() = default;

void AudioWaveform::SetSpeed(double inSpeed)
{
    const double speed = std::abs(inSpeed);
    if (!zefkit::Require(speed > 0, "inSpeed != 0"))
        return;
    const std::lock_guard lock(mBindingLock);
    mBinding.mSpeed = speed;
}

void AudioWaveform::SetSingleChannel(std::int32_t inSingleChannel)
{
    if (!zefkit::Require(inSingleChannel < static_cast<std::int32_t>(mNumChannels),
                         "inSingleChannel < static_cast<KRX::SInt32>(mNumChannels)"))
        return;
    const std::lock_guard lock(mBindingLock);
    mBinding.mSingleChannel = std::max(inSingleChannel, kAllChannels);
}

void AudioWaveform::Detach()
{
    Binding released; // The source may go with it, which must not happen under the lock.
    const std::lock_guard lock(mBindingLock);
    std::swap(released.mAudioSource, mBinding.mAudioSource);
    std::swap(released.mAudioSourceImpl, mBinding.mAudioSourceImpl);
}

AudioWaveform::Binding AudioWaveform::GetBinding() const
{
    const std::lock_guard lock(mBindingLock);
    return mBinding;
}

KRX::InterfaceRef<SNW::IAudioWaveformBuffer> AudioWaveform::CreateWaveformBuffer(std::uint32_t inPointCount,
                                                                                 std::uint32_t inCreatorValue)
{
    zefkit::Require(inPointCount <= kMaxPointCount, "inPointCount <= kMaxPointCount");
    const std::uint32_t channelCount = GetBinding().mSingleChannel == kAllChannels ? mNumChannels : 1;
    auto buffer =
        SNW::AudioWaveformQueue::CreateAudioWaveformBuffer(channelCount, std::min(inPointCount, kMaxPointCount));
    buffer->SetCreatorValue(inCreatorValue);
    return buffer;
}

void AudioWaveform::RequestWaveform(KRX::Time inStart, KRX::Time inEnd,
                                    const KRX::InterfaceRef<SNW::IAudioWaveformBuffer>& ioBuffer)
{
    RequestWaveformWithListener(inStart, inEnd, ioBuffer, nullptr);
}

void AudioWaveform::RequestWaveformWithListener(KRX::Time inStart, KRX::Time inEnd,
                                                const KRX::InterfaceRef<SNW::IAudioWaveformBuffer>& ioBuffer,
                                                const KRX::InterfaceRef<SNW::IAudioWaveformListener>& inListener)
{
    if (!zefkit::Require(inEnd > inStart, "inEnd > inStart"))
        return SNW::AudioWaveformRequest::EndAtOnce(*ioBuffer, inListener, kKRFailed);

    // An earlier request for this buffer would overwrite what is filled in now, so then all is left to the queue.
    const std::uint32_t pointCount = ioBuffer->GetRequestedPointCount();
    if (!ioBuffer->HasOpenRequests())
    {
        ioBuffer->SetFilledPointCount(0);
        const KRX::Result result = FillWaveform(inStart, inEnd, pointCount, ioBuffer, true, inListener, nullptr);
        if (ioBuffer->IsCancelled() || ioBuffer->GetFilledPointCount() == pointCount)
            return SNW::AudioWaveformRequest::EndAtOnce(*ioBuffer, inListener, result);
    }
    SNW::AudioWaveformQueue::GetQueue().QueueRequest(
        SNW::AudioWaveformRequest::CreateAudioWaveformRequest(this, inStart, inEnd, pointCount, ioBuffer, inListener));
}

KRX::Result AudioWaveform::FillWaveform(KRX::Time inStart, KRX::Time inEnd, std::uint32_t inPointCount,
                                        const KRX::InterfaceRef<SNW::IAudioWaveformBuffer>& ioBuffer, bool inCacheOnly,
                                        const KRX::InterfaceRef<SNW::IAudioWaveformListener>& /*inListener*/,
                                        KRX::Time* outEnd)
{
    zefkit::Require(inEnd > inStart, "inEnd > inStart");
    zefkit::Require(inStart >= KRX::kTime_Zero, "inStart >= KRX::kTime_Zero");
    const WaveformEffort effort = inCacheOnly ? WaveformEffort::kCacheOnly : WaveformEffort::kCompute;
    return Fill({inStart, inEnd, inPointCount, *ioBuffer, effort, 0, outEnd});
}

KRX::Result AudioWaveform::LoadAndFillWaveform(KRX::Time inStart, KRX::Time inEnd, std::uint32_t inPointCount,
                                               const KRX::InterfaceRef<SNW::IAudioWaveformBuffer>& ioBuffer)
{
    return Fill(
        {inStart, inEnd, inPointCount, *ioBuffer, WaveformEffort::kLoadAndCompute, ioBuffer->GetFilledPointCount()});
}

KRX::Result AudioWaveform::Fill(const FillOrder& inOrder)
{
    if (SNW::AudioWaveformQueue::IsAborted())
        return kKRWaveformAborted;

    SNW::IAudioWaveformBuffer& buffer = inOrder.mBuffer;
    const Binding binding = GetBinding();
    if (!binding.mAudioSource)
    {
        buffer.SetFilledPointCount(inOrder.mPointCount);
        PostUpdate(buffer);
        return kKRWaveformPastEnd;
    }

    const KRX::InterfaceRef<AudioSourceImpl>& source = binding.mAudioSourceImpl;
    const bool isUnrendered = source.Query<RenderedAudioSourceFile>() && !source->IsComplete(false);
    buffer.SetInvalid(isUnrendered);
    if (isUnrendered)
        return kKRWaveformPastEnd;

    KRX::Result result = kKRNoError;
    if (source && !source->GetPeakFile())
        WriteSilence(buffer, inOrder.mPointCount);
    else if (inOrder.mPointCount != 0)
        result = FillFromBlocks(inOrder, binding);
    if (KRX::ResultSucceeded(result))
        PostUpdate(buffer);
    return result;
}

KRX::Result AudioWaveform::FillFromBlocks(const FillOrder& inOrder, const Binding& inBinding)
{
    SNW::IAudioWaveformBuffer& buffer = inOrder.mBuffer;
    buffer.SetFilledPointCount(inOrder.mFilledAlready);

    const WaveformAudio audio =
        DescribeAudio(inBinding.mAudioSource, inBinding.mAudioSourceImpl.Get(), inBinding.mSingleChannel);
    const auto grid = FindPointGrid(inOrder.mStart, inOrder.mEnd, inOrder.mPointCount, inBinding.mSpeed);
    if (!grid || audio.mSampleRate <= KRX::kFrameRate_Zero)
        return kKRFailed;

    WaveformBlockGenerator generator(audio, grid->mPointRate, inOrder.mEffort, buffer);
    const std::uint32_t wanted = std::min(inOrder.mPointCount, buffer.GetRequestedPointCount());
    for (std::uint32_t filled = inOrder.mFilledAlready; filled < wanted;)
    {
        if (buffer.IsCancelled() || SNW::AudioWaveformQueue::IsAborted())
            return kKRWaveformAborted;

        // In unsigned arithmetic the remainder is right for points before zero too.
        const std::int64_t point = grid->mStartPoint + filled;
        const std::uint32_t offset = static_cast<std::uint32_t>(point) % kWaveformBlockPointCount;
        const std::int64_t blockIndex = (point - offset) / kWaveformBlockPointCount;

        Block block;
        const KRX::Result result =
            GetBlock({inBinding.mSingleChannel, grid->mPointRate, blockIndex}, inOrder.mEffort, generator, block);
        if (result == kKRWaveformReadFailed && inOrder.mEndOfReads != nullptr)
            *inOrder.mEndOfReads = generator.GetEndOfReads(grid->mStartPoint + inOrder.mPointCount);
        if (KRX::ResultFailed(result))
            return result;

        const std::uint32_t count = std::min(kWaveformBlockPointCount - offset, wanted - filled);
        buffer.WritePoints(filled, *block, offset, count);
        buffer.SetSampleFlag(audio.mSampleRate >= grid->mPointRate);
        filled += count;
        buffer.SetFilledPointCount(filled);
    }
    return kKRNoError;
}

KRX::Result AudioWaveform::GetBlock(const AudioWaveformDataKey& inKey, WaveformEffort inEffort,
                                    WaveformBlockGenerator& ioGenerator, Block& outBlock)
{
    outBlock = mCache->FindData(inKey).value_or(nullptr);
    if (outBlock)
        return kKRNoError;
    if (inEffort == WaveformEffort::kCacheOnly)
        return kKRWaveformNotCached;

    SNW::WaveformChannels points;
    if (const KRX::Result result = ioGenerator.GenerateBlock(inKey.mBlockIndex, points); KRX::ResultFailed(result))
        return result;

    const std::size_t byteCount = points.size() * kWaveformBlockPointCount * sizeof(SNW::WaveformPoint);
    outBlock = std::make_shared<const SNW::WaveformChannels>(std::move(points));
    mCache->InsertData(inKey, outBlock, byteCount, KWK::CachePriority::kWaveformBlock);
    return kKRNoError;
}
} // namespace QLN
