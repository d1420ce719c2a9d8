/*
 * Renders audio on demand, either from one source, with its rate and channels converted, or as the
 * sum of several generators placed in time. A mix asks each input for just the frames it
 * contributes, in the mix's own channel count, and a stream renderer converts to whatever count it
 * is handed. Both keep scratch buffers between calls, so one generator must not render on two
 * threads at once.
 */
#include "Sonwright/AudioGenerator.h"

#include "KRXFoundation/Implements.h"
#include "Sonwright/AudioBuffer.h"
#include "Sonwright/AudioResampler.h"

#include <algorithm>

namespace SNW
{
namespace
{
class RenderContext final : public KRX::Implements<IRenderContext>
{
public:
    explicit RenderContext(KRX::FrameRate inRate) : mRate(inRate) {}

    KRX::FrameRate GetFrameRate() const override { return mRate; }

    void BeginGenerator() override
    {
        // The test comes before the increment, so a call that throws leaves the depth as it was
        // and must not be paired with EndGenerator.
        if (mDepth == kMaxDepth)
            throw KRX::Exception("Audio is nested too deeply.");
        ++mDepth;
    }

    void EndGenerator() override { --mDepth; }

private:
    static constexpr int kMaxDepth = 256;

    const KRX::FrameRate mRate;
    int mDepth = 0;
};

/// That many frames of a buffer that is kept from call to call, and grows when it must.
AudioSubBuffer Borrow(AudioBuffer& ioScratch, std::uint32_t inChannelCount, std::uint32_t inFrameCount)
{
    // A larger buffer is reused: one of 1024 frames serves a request for 512. Its old samples are
    // still there, so whoever gets the view must write every frame. Growing it makes earlier views
    // dangle, so only one view of a scratch buffer may be in use at a time.
    if (ioScratch.GetChannelCount() != inChannelCount || ioScratch.GetFrameCount() < inFrameCount)
        ioScratch.Init(inChannelCount, inFrameCount);
    return {ioScratch, 0, inFrameCount};
}

void Add(std::span<const float> inSamples, float inGain, std::span<float> ioSum)
{
    for (std::size_t frame = 0; frame < std::min(inSamples.size(), ioSum.size()); ++frame)
        ioSum[frame] += inSamples[frame] * inGain;
}

// Source channels are dealt out in turn. From 6 to 2, channels 0, 2 and 4 go to the first at a
// third each, and 1, 3 and 5 to the second. A source without channels leaves silence.
void MapChannels(const AudioBuffer& inFrom, AudioBuffer& outTo)
{
    const std::uint32_t fromCount = inFrom.GetChannelCount();
    const std::uint32_t toCount = outTo.GetChannelCount();
    outTo.Zero();
    if (toCount == 0)
        return;

    // Folded channels are averaged, so that a full-scale source stays within full scale.
    const std::uint32_t foldCount = (fromCount + toCount - 1) / toCount;
    for (std::uint32_t channel = 0; channel < fromCount; ++channel)
        Add(inFrom.GetChannel(channel), 1.0F / static_cast<float>(foldCount), outTo.GetChannel(channel % toCount));
    // Mono is heard on the first two channels, not just the first. In a mono target GetChannel(1)
    // is empty, and Add does nothing.
    if (fromCount == 1)
        Add(inFrom.GetChannel(0), 1, outTo.GetChannel(1));
}

class StreamRenderer final : public KRX::Implements<IAudioGenerator>
{
public:
    // The members are initialised in the order of their declaration. The channel count is read
    // through mSource because inSource has been moved from by then, and the resampler needs that
    // count.
    StreamRenderer(KRX::InterfaceRef<IAudioSource> inSource, KRX::FrameRate inSourceRate, KRX::FrameRate inRate)
        : mSource(std::move(inSource)), mSourceRate(inSourceRate),
          mChannelCount(GetChannelCountForChannelType(mSource->GetChannelType())),
          mResampler(inRate == inSourceRate
                         ? nullptr
                         : AudioResamplerFactory::CreateSpecializedResampler(inSourceRate, inRate, mChannelCount))
    {
    }

    KRX::Result Render(std::int64_t inFirstFrame, AudioBuffer& ioBuffer) override
    {
        if (ioBuffer.GetChannelCount() == mChannelCount)
            return RenderOwnChannels(inFirstFrame, ioBuffer);

        AudioSubBuffer own = Borrow(mOwnChannels, mChannelCount, ioBuffer.GetFrameCount());
        const KRX::Result result = RenderOwnChannels(inFirstFrame, own);
        MapChannels(own, ioBuffer);
        return result;
    }

private:
    KRX::Result RenderOwnChannels(std::int64_t inFirstFrame, AudioBuffer& ioBuffer)
    {
        if (!mResampler)
            return Read(inFirstFrame, ioBuffer);

        // The position comes first, as it tells where in the source to read, in frames at the
        // source's rate. Setting it on each call lets renders jump about.
        const std::int64_t firstInputFrame = mResampler->SetPosition(inFirstFrame);
        const std::uint32_t needed = mResampler->GetInputFramesNeeded(ioBuffer.GetFrameCount());
        AudioSubBuffer input = Borrow(mInput, mChannelCount, needed);
        const KRX::Result result = Read(firstInputFrame, input);
        mResampler->Process(input, ioBuffer, needed, ioBuffer.GetFrameCount());
        return result;
    }

    KRX::Result Read(std::int64_t inFirstFrame, AudioBuffer& ioBuffer)
    {
        // A source that caches passes a failed read off as silence in GetAudio, which a render would store for good.
        const KRX::Time start = KRX::Time::FromFrames(inFirstFrame, mSourceRate);
        if (const auto caching = mSource.Query<IAsyncAudioSource>())
            return KRX::ResultFailed(caching->LoadAudio(start, ioBuffer)) ? kKRFailed : kKRNoError;
        return mSource->GetAudio({}, ioBuffer, start, false);
    }

    const KRX::InterfaceRef<IAudioSource> mSource;
    const KRX::FrameRate mSourceRate;
    const std::uint32_t mChannelCount;
    const KRX::InterfaceRef<IAudioResamplerSpecialized> mResampler; ///< Null if the rates are equal.
    // Separate from mInput, because a render that converts both channels and rate has views of
    // both at once.
    AudioBuffer mOwnChannels;
    AudioBuffer mInput;
};

class MixRenderer final : public KRX::Implements<IAudioGenerator>
{
public:
    explicit MixRenderer(std::vector<MixInput> inInputs) : mInputs(std::move(inInputs)) {}

    KRX::Result Render(std::int64_t inFirstFrame, AudioBuffer& ioBuffer) override
    {
        ioBuffer.Zero();
        for (const MixInput& input : mInputs)
        {
            // Added to a frame of the mix, this gives the input's own frame. Take an input that
            // starts at 1000 with mInFrame 200, and a render of 512 frames from 800: shift is
            // -800, first 1000 and end 1312, so 312 frames are read from frame 200 on and added
            // 200 frames into the buffer. The bound of -shift keeps the input's frames from being
            // negative.
            const std::int64_t shift = input.mInFrame - input.mStartFrame;
            const std::int64_t first = std::max({inFirstFrame, input.mStartFrame, -shift});
            const std::int64_t end = std::min(inFirstFrame + ioBuffer.GetFrameCount(), input.mEndFrame);
            if (first >= end)
                continue;

            AudioSubBuffer heard = Borrow(mHeard, ioBuffer.GetChannelCount(), static_cast<std::uint32_t>(end - first));
            const KRX::Result result = input.mGenerator->Render(first + shift, heard);
            if (KRX::ResultFailed(result))
                return result;
            for (std::uint32_t channel = 0; channel < ioBuffer.GetChannelCount(); ++channel)
                Add(heard.GetChannel(channel), 1, ioBuffer.GetChannel(channel).subspan(first - inFirstFrame));
        }
        return kKRNoError;
    }

private:
    const std::vector<MixInput> mInputs;
    AudioBuffer mHeard;
};
} // namespace

KRX::InterfaceRef<IRenderContext> SonwrightFactory::CreateRenderContext(KRX::FrameRate inRate)
{
    return KRX::MakeRef<RenderContext>(inRate);
}

KRX::Result SonwrightFactory::CreateAudioStreamRenderer(const IRenderContext& inContext, KRX::FrameRate inSourceRate,
                                                        KRX::InterfaceRef<IAudioSource> inSource,
                                                        KRX::InterfaceRef<IAudioGenerator>& outGenerator)
{
    const KRX::FrameRate rate = inContext.GetFrameRate();
    // Checked before construction, since the renderer's constructor creates the resampler and has
    // no result to return. On refusal outGenerator is left untouched.
    if (rate != inSourceRate && !AudioResamplerFactory::IsSpecializedResamplerAvailable(inSourceRate, rate))
        return kKRUnsupported;
    outGenerator = KRX::MakeRef<StreamRenderer>(std::move(inSource), inSourceRate, rate);
    return kKRNoError;
}

KRX::InterfaceRef<IAudioGenerator> SonwrightFactory::CreateMixRenderer(std::vector<MixInput> inInputs)
{
    return KRX::MakeRef<MixRenderer>(std::move(inInputs));
}
} // namespace SNW
