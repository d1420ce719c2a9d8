/*
 * Serves the audio of a generating stream in whole blocks and keeps them in memory. GetAudio,
 * LoadAudio and PrefetchAudio get their blocks through FindOrRenderBlock, which asks the stream
 * for what is missing; the two cached reads use FindBlock and never call the stream. The context
 * and frame rate are fixed for the life of the source, so a block's number is enough as its cache
 * key.
 */
#include "Src/Source/SyntheticAudioSource.h"

#include "Kestwick/MediaMap.h"
#include "Src/Audio/AudioWaveform.h"

#include <functional>

namespace QLN
{
KRX::InterfaceRef<SNW::IAudioSource> SyntheticAudioSource::Create(KRX::InterfaceRef<SNW::IAudioSource> inStream,
                                                                  const KWK::BinaryData& inContext,
                                                                  KRX::FrameRate inRate)
{
    return KRX::MakeRef<SyntheticAudioSource>(std::move(inStream), inContext, inRate);
}

// The channel type is read from mStream, not from inStream, which has been moved from by then.
// This relies on mStream being declared before mChannelType.
SyntheticAudioSource::SyntheticAudioSource(KRX::InterfaceRef<SNW::IAudioSource> inStream, KWK::BinaryData inContext,
                                           KRX::FrameRate inRate)
    : mStream(std::move(inStream)), mContext(std::move(inContext)), mFrameRate(inRate),
      mChannelType(mStream->GetChannelType()), mBlockCache(KRX::MakeRef<BlockCache>())
{
}

SyntheticAudioSource::~SyntheticAudioSource() = default;

KRX::InterfaceRef<SNW::IAudioWaveform> SyntheticAudioSource::CreateAudioWaveform()
{
    return AudioWaveform::CreateForAudioSource(this);
}

KRX::Result SyntheticAudioSource::GetAudio(const KWK::BinaryData& /*inContext*/, SNW::AudioBuffer& ioBuffer,
                                           KRX::Time inStart, bool /*inNoCache*/)
{
    // The caller's context and inNoCache have no effect: the read goes through the block cache
    // with mContext.
    LoadAudio(inStart, ioBuffer);
    return kKRSuccess;
}

KRX::Result SyntheticAudioSource::LoadAudio(KRX::Time inStart, SNW::AudioBuffer& ioBuffer)
{
    // GetCached renders here too, because the function it is given decides how a block is
    // obtained.
    return AudioBlockWalk(inStart, mFrameRate)
        .GetCached(ioBuffer, std::bind_front(&SyntheticAudioSource::FindOrRenderBlock, this));
}

void SyntheticAudioSource::PrefetchAudio(KRX::Time inStart, std::uint32_t inFrameCount)
{
    AudioBlockWalk(inStart, mFrameRate)
        .Prefetch(inFrameCount, std::bind_front(&SyntheticAudioSource::FindOrRenderBlock, this));
}

KRX::Result SyntheticAudioSource::GetCachedAudio(KRX::Time inStart, SNW::AudioBuffer& ioBuffer)
{
    return GetCachedAudioConcurrent(inStart, ioBuffer);
}

KRX::Result SyntheticAudioSource::GetCachedAudioConcurrent(KRX::Time inStart, SNW::AudioBuffer& ioBuffer)
{
    return AudioBlockWalk(inStart, mFrameRate)
        .GetCached(ioBuffer, std::bind_front(&SyntheticAudioSource::FindBlock, this));
}

KRX::InterfaceRef<SNW::IAudioWaveformBuffer> SyntheticAudioSource::GetPeaks(const KWK::BinaryData& /*inContext*/,
                                                                            KRX::Time inStart, KRX::FrameRate inRate,
                                                                            std::uint32_t inCount)
{
    return mStream.Query<SNW::IPeakAudioSource>()->GetPeaks(mContext, inStart, inRate, inCount);
}

SharedAudioBufferRef SyntheticAudioSource::FindBlock(std::uint32_t inBlock)
{
    return mBlockCache->FindData(inBlock).value_or(nullptr);
}

// No lock spans the lookup and the insertion, so two threads that miss the same block may both
// render it.
SharedAudioBufferRef SyntheticAudioSource::FindOrRenderBlock(std::uint32_t inBlock)
{
    if (SharedAudioBufferRef cached = FindBlock(inBlock))
        return cached;

    const auto block =
        std::make_shared<SNW::AudioBuffer>(SNW::GetChannelCountForChannelType(mChannelType), kAudioBlockFrameCount);
    // If a block had 1000 frames, block 3 would start at frame 3000, which is 0.0625 s at 48000
    // frames a second.
    const KRX::Time start = KRX::Time::FromFrames(GetFirstFrameOfBlock(inBlock), mFrameRate);
    // Nothing is inserted after a failure, so the next request for this block asks the stream
    // again.
    if (KRX::ResultFailed(mStream->GetAudio(mContext, *block, start, false)))
        return nullptr;
    // From here on other readers may share the block, so its samples mustn't be changed any more.
    mBlockCache->InsertData(inBlock, block, block->GetByteSize(), KWK::CachePriority::kAudioBlock);
    return block;
}
} // namespace QLN
