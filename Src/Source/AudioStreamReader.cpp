#include "Src/Source/AudioStreamReader.h"

#include "KRXFoundation/Immortal.h"
#include "Sonwright/AudioResampler.h"

#include <map>

namespace QLN
{
/// Where a stream stands that can be read only in order. All readers of the stream share one, for two sources may
/// conform it to different rates, and each would otherwise get the frames that follow the other's.
class AudioStreamReader::SequentialCursor
{
public:
    /// Null for a stream that can be read anywhere. The caller keeps the stream alive as long as the cursor.
    static std::shared_ptr<SequentialCursor> Of(const KRX::InterfaceRef<SNW::IAudioSource>& inStream)
    {
        struct Cursors
        {
            std::mutex mLock;
            std::map<const SNW::ISequentialAudioSource*, std::weak_ptr<SequentialCursor>> mByStream;
        };
        static KRX::Immortal<Cursors> sCursors;

        const auto stream = inStream.Query<SNW::ISequentialAudioSource>();
        if (!stream || !stream->IsSequentialOnly())
            return nullptr;

        const std::lock_guard lock(sCursors->mLock);
        std::erase_if(sCursors->mByStream, [](const auto& inEntry) { return inEntry.second.expired(); });
        std::weak_ptr<SequentialCursor>& entry = sCursors->mByStream[stream.Get()];
        auto cursor = entry.lock();
        if (!cursor)
            entry = cursor = std::make_shared<SequentialCursor>(*stream);
        return cursor;
    }

    explicit SequentialCursor(SNW::ISequentialAudioSource& ioStream) : mStream(ioStream) {}

    std::mutex mTurn; ///< Held by a pass over the stream, from its first block to its last.

    /// Rewinds and skips as far as it must. The buffer isn't empty.
    KRX::Result ReadAt(const KWK::BinaryData& inContext, std::int64_t inFirstFrame, SNW::AudioBuffer& outBuffer)
    {
        const std::lock_guard lock(mLock);
        if (mNextFrame > inFirstFrame)
            mNextFrame = 0;

        while (mNextFrame < inFirstFrame)
        {
            const std::int64_t count = std::min<std::int64_t>(inFirstFrame - mNextFrame, outBuffer.GetFrameCount());
            SNW::AudioSubBuffer skipped(outBuffer, 0, static_cast<std::uint32_t>(count));
            if (const KRX::Result result = ReadNext(inContext, skipped); KRX::ResultFailed(result))
                return result;
        }
        return ReadNext(inContext, outBuffer);
    }

private:
    KRX::Result ReadNext(const KWK::BinaryData& inContext, SNW::AudioBuffer& outBuffer)
    {
        // After a failure nobody knows where the stream stands, so the next read rewinds.
        const std::int64_t firstFrame = std::exchange(mNextFrame, 0);
        const KRX::Result result = mStream.GetNextAudio(inContext, outBuffer, firstFrame == 0);
        if (KRX::ResultSucceeded(result))
            mNextFrame = firstFrame + outBuffer.GetFrameCount();
        return result;
    }

    SNW::ISequentialAudioSource& mStream;
    std::mutex mLock;            ///< Taken before the stream's own.
    std::int64_t mNextFrame = 0; ///< Guarded by mLock.
};

/// Reads on from one position, through a resampler if it is given one. The resampler makes kResampleChunkFrames at a
/// time, from input that is read in pieces of the given length.
class AudioStreamReader::Supplier final : public AudioBlockSupplier
{
public:
    /// Output frames that one call of the resampler makes: a block is 128 chunks.
    static constexpr std::uint32_t kResampleChunkFrames = 512;

    Supplier(AudioStreamReader inReader, KRX::InterfaceRef<SNW::IAudioResampler> inResampler,
             std::int64_t inStreamFrame, std::uint32_t inInputFrames)
        : mReader(std::move(inReader)), mResampler(std::move(inResampler)),
          mOutputFrameCount(CountFrames(mReader.mFormat.mDuration, mReader.mFormat.mFrameRate)),
          mStreamFrame(inStreamFrame)
    {
        if (mResampler)
            mInput.Init(SNW::GetChannelCountForChannelType(mReader.mFormat.mChannelType),
                        std::max(inInputFrames, kResampleChunkFrames));
    }

    KRX::Result ReadNextBlock(SNW::AudioBuffer& outBlock) override
    {
        if (!mResampler)
            return ReadOn(outBlock);

        KRX::Result result = kKRNoError;
        const std::uint32_t frameCount = outBlock.GetFrameCount();
        for (std::uint32_t done = 0; done < frameCount && KRX::ResultSucceeded(result); done += kResampleChunkFrames)
        {
            SNW::AudioSubBuffer chunk(outBlock, done, std::min(kResampleChunkFrames, frameCount - done));
            result = ResampleChunk(chunk);
        }
        mOutputFrame += frameCount;
        return result;
    }

    /// Resampled audio has no block at all if it has no frame.
    bool HasNextBlock() const override { return !mResampler || mOutputFrame < mOutputFrameCount; }

private:
    KRX::Result ResampleChunk(SNW::AudioBuffer& outChunk)
    {
        const std::uint32_t needed = mResampler->GetInputFramesNeeded(outChunk.GetFrameCount());
        if (mInputEnd - mInputNext >= needed)
        {
            const SNW::AudioSubBuffer input(mInput, mInputNext, needed);
            mResampler->Process(input, outChunk, needed, outChunk.GetFrameCount());
            mInputNext += needed;
            return kKRNoError;
        }

        // Where the input runs out, the chunk's share is gathered from this piece and the next, or more of them at
        // a rate far above the output's.
        if (mSeam.GetFrameCount() < needed)
            mSeam.Init(mInput.GetChannelCount(), needed);
        KRX::Result result = kKRNoError;
        for (std::uint32_t gathered = 0; gathered < needed && KRX::ResultSucceeded(result);)
        {
            if (mInputNext == mInputEnd)
            {
                result = ReadOn(mInput);
                mInputNext = 0;
                mInputEnd = mInput.GetFrameCount();
            }
            const std::uint32_t count = std::min(needed - gathered, mInputEnd - mInputNext);
            SNW::AudioSubBuffer(mSeam, gathered).CopyFrom(mInput, count, mInputNext);
            gathered += count;
            mInputNext += count;
        }
        if (KRX::ResultSucceeded(result))
            mResampler->Process(mSeam, outChunk, needed, outChunk.GetFrameCount());
        return result;
    }

    /// A read that fails is silence, and the audio after it keeps its place.
    KRX::Result ReadOn(SNW::AudioBuffer& outBuffer)
    {
        return mReader.ReadStream(std::exchange(mStreamFrame, mStreamFrame + outBuffer.GetFrameCount()), outBuffer);
    }

    const AudioStreamReader mReader;
    const KRX::InterfaceRef<SNW::IAudioResampler> mResampler;
    const std::int64_t mOutputFrameCount;
    std::int64_t mOutputFrame = 0;
    std::int64_t mStreamFrame;

    SNW::AudioBuffer mInput;      ///< The piece of input that was read last.
    std::uint32_t mInputNext = 0; ///< Its first frame that the resampler hasn't had.
    std::uint32_t mInputEnd = 0;  ///< Its frames, once it has been read.
    SNW::AudioBuffer mSeam;
};

AudioStreamReader::AudioStreamReader(KRX::InterfaceRef<SNW::IAudioSource> inStream, KWK::BinaryData inContext,
                                     KRX::FrameRate inRate)
    : mStream(std::move(inStream)),
      mContext(std::move(inContext)), mFormat{mStream->GetChannelType(), inRate,
                                              mStream.Query<KWK::ISource>()->GetDuration()},
      mStreamRate(mStream->GetFrameRate()), mStreamFrameCount(CountFrames(mFormat.mDuration, mStreamRate)),
      mSequentialCursor(SequentialCursor::Of(mStream))
{
}

std::shared_ptr<std::mutex> AudioStreamReader::GetSequentialTurn() const
{
    return mSequentialCursor ? std::shared_ptr<std::mutex>(mSequentialCursor, &mSequentialCursor->mTurn) : nullptr;
}

bool AudioStreamReader::PrefersSequentialRead() const
{
    const auto sequential = mStream.Query<SNW::ISequentialAudioSource>();
    return sequential && sequential->PrefersSequentialRead();
}

bool AudioStreamReader::CanConvert() const
{
    return SNW::AudioResamplerFactory::IsResamplerAvailable(mStreamRate, mFormat.mFrameRate);
}

bool AudioStreamReader::CanStartAnywhere() const
{
    return mStreamRate == mFormat.mFrameRate ||
           SNW::AudioResamplerFactory::IsSpecializedResamplerAvailable(mStreamRate, mFormat.mFrameRate);
}

KRX::Result AudioStreamReader::ReadAt(std::int64_t inFirstFrame, SNW::AudioBuffer& outBuffer) const
{
    if (mStreamRate == mFormat.mFrameRate)
        return ReadStream(inFirstFrame, outBuffer);

    // A resampler of its own keeps this read apart from all others, earlier or on other threads.
    const auto resampler = SNW::AudioResamplerFactory::CreateSpecializedResampler(mStreamRate, mFormat.mFrameRate,
                                                                                  outBuffer.GetChannelCount());
    // It reads just what the buffer needs, in one piece.
    const std::int64_t streamFrame = resampler->SetPosition(inFirstFrame);
    const std::uint32_t inputFrames = resampler->GetInputFramesNeeded(outBuffer.GetFrameCount());
    return Supplier(*this, resampler, streamFrame, inputFrames).ReadNextBlock(outBuffer);
}

std::unique_ptr<AudioBlockSupplier> AudioStreamReader::CreateBlockSupplier() const
{
    KRX::InterfaceRef<SNW::IAudioResampler> resampler;
    if (mStreamRate != mFormat.mFrameRate)
        resampler = SNW::AudioResamplerFactory::CreateAudioResampler(
            mStreamRate, mFormat.mFrameRate, SNW::GetChannelCountForChannelType(mFormat.mChannelType));
    return std::make_unique<Supplier>(*this, std::move(resampler), 0, kAudioBlockFrameCount);
}

KRX::Result AudioStreamReader::ReadStream(std::int64_t inFirstFrame, SNW::AudioBuffer& outBuffer) const
{
    // At an absurd rate a block needs millions of frames, and a plug-in gets room for them in all of its channels.
    constexpr std::uint32_t kMaxReadFrameCount = 2 * kAudioBlockFrameCount;

    // A plug-in may refuse a read that begins past its end, and that is no fault.
    const std::int64_t frameCount = std::min<std::int64_t>(outBuffer.GetFrameCount(), mStreamFrameCount - inFirstFrame);
    KRX::Result result = kKRNoError;
    for (std::uint32_t done = 0; done < frameCount && KRX::ResultSucceeded(result); done += kMaxReadFrameCount)
    {
        SNW::AudioSubBuffer piece(outBuffer, done, kMaxReadFrameCount);
        const std::int64_t first = inFirstFrame + done;
        result = mSequentialCursor
                     ? mSequentialCursor->ReadAt(mContext, first, piece)
                     : mStream->GetAudio(mContext, piece, KRX::Time::FromFrames(first, mStreamRate), false);
    }

    SilenceAfter(KRX::ResultFailed(result) ? 0 : mStreamFrameCount - inFirstFrame, outBuffer);
    return result;
}
} // namespace QLN
