/*
 * Allocates, silences and copies sample buffers, and makes views of them. Owning buffers and views
 * both end in SetView, so the other operations work on one channel span and frame count, whoever
 * owns the memory. CopyFrom and AudioSubBuffer cut their ranges with the same helper.
 */
#include "Sonwright/AudioBuffer.h"

#include <algorithm>
#include <new>

namespace SNW
{
namespace
{
/// How many of the wanted frames the buffer has from that offset on.
std::uint32_t CountFramesFrom(const AudioBuffer& inBuffer, std::uint32_t inOffset, std::uint32_t inWanted)
{
    // The offset is tested first because the unsigned subtraction would wrap. With 1000 frames,
    // offset 900 and 200 wanted, the answer is 100.
    return inOffset < inBuffer.GetFrameCount() ? std::min(inWanted, inBuffer.GetFrameCount() - inOffset) : 0;
}
} // namespace

void AudioBuffer::Init(std::uint32_t inChannelCount, std::uint32_t inFrameCount)
{
    constexpr std::size_t kAlignedFloats = kAlignment / sizeof(float);
    // Rounds each channel up to whole steps of 16 floats, so that all channels are aligned once
    // the first is: 1000 frames take 1008 floats.
    const std::size_t stride = (inFrameCount + kAlignedFloats - 1) / kAlignedFloats * kAlignedFloats;
    const std::size_t sampleCount = stride * inChannelCount;

    // Nothing changes unless both allocations succeed.
    auto samples = std::make_unique<float[]>(sampleCount + kAlignedFloats);
    std::vector<float*> channels(inChannelCount);

    void* start = samples.get();
    // The 16 spare floats give std::align room to move the start up to a boundary.
    std::size_t space = (sampleCount + kAlignedFloats) * sizeof(float);
    auto* first = static_cast<float*>(std::align(kAlignment, sampleCount * sizeof(float), start, space));
    for (std::size_t channel = 0; channel < channels.size(); ++channel)
        channels[channel] = first + channel * stride;

    mOwnSamples = std::move(samples);
    mOwnChannels = std::move(channels);
    SetView(mOwnChannels, inFrameCount);
}

void AudioBuffer::Zero(std::uint32_t inFirstFrame)
{
    if (inFirstFrame >= mFrameCount)
        return;
    for (float* channel : mChannels)
        std::fill(channel + inFirstFrame, channel + mFrameCount, 0.0F);
}

void AudioBuffer::CopyFrom(const AudioBuffer& inSource, std::uint32_t inFrameCount, std::uint32_t inSourceOffset)
{
    const std::uint32_t count = CountFramesFrom(inSource, inSourceOffset, std::min(inFrameCount, mFrameCount));
    if (count == 0)
        return;
    for (std::size_t channel = 0; channel < mChannels.size(); ++channel)
    {
        if (channel < inSource.mChannels.size())
            std::copy_n(inSource.mChannels[channel] + inSourceOffset, count, mChannels[channel]);
        else
            std::fill_n(mChannels[channel], count, 0.0F);
    }
}

AudioBufferShell::AudioBufferShell(std::span<float* const> inChannels, std::uint32_t inFrameCount,
                                   std::uint32_t inOffset)
{
    const std::size_t channelCount = std::min(inChannels.size(), mViewedChannels.size());
    for (std::size_t channel = 0; channel < channelCount; ++channel)
        mViewedChannels[channel] = inChannels[channel] + inOffset;
    SetView({mViewedChannels.data(), channelCount}, inFrameCount);
}

// An offset past the end is pulled back to it, which gives a view of no frames instead of pointers
// beyond the arrays.
AudioSubBuffer::AudioSubBuffer(AudioBuffer& ioBuffer, std::uint32_t inOffset, std::uint32_t inFrameCount)
    : AudioBufferShell({ioBuffer.GetChannels(), ioBuffer.GetChannelCount()},
                       CountFramesFrom(ioBuffer, inOffset, inFrameCount), std::min(inOffset, ioBuffer.GetFrameCount()))
{
}
} // namespace SNW
