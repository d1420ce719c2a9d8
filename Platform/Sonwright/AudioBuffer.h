#pragma once

#include "KRXFoundation/Export.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace SNW
{
/// Sample frames as 32-bit floats, in one array for each channel. No operation reaches outside the channels and frames
/// that the buffer has: counts and offsets that would are cut. [one thread at a time, or any number of readers]
class KRX_EXPORT AudioBuffer
{
public:
    /// Each channel of a buffer that owns its samples starts at a multiple of this many bytes.
    static constexpr std::size_t kAlignment = 64;

    AudioBuffer() = default;

    /// That much silence.
    AudioBuffer(std::uint32_t inChannelCount, std::uint32_t inFrameCount) { Init(inChannelCount, inFrameCount); }

    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    /// Replaces the samples with that much silence. Views of the old samples dangle.
    void Init(std::uint32_t inChannelCount, std::uint32_t inFrameCount);

    std::uint32_t GetChannelCount() const { return static_cast<std::uint32_t>(mChannels.size()); }
    std::uint32_t GetFrameCount() const { return mFrameCount; }
    std::uint64_t GetByteSize() const { return std::uint64_t{mFrameCount} * mChannels.size() * sizeof(float); }

    /// The samples of one channel; none for a channel that the buffer lacks.
    std::span<float> GetChannel(std::uint32_t inChannel) { return GetSamples(inChannel); }
    std::span<const float> GetChannel(std::uint32_t inChannel) const { return GetSamples(inChannel); }

    /// The array of channel pointers, as a plug-in takes it.
    float** GetChannels() { return mChannels.data(); }
    const float* const* GetChannels() const { return mChannels.data(); }

    /// Silences all frames, or those from inFirstFrame on.
    void Zero(std::uint32_t inFirstFrame = 0);

    /// Copies that many frames, the first of them inSourceOffset frames into the source, to the start of this buffer.
    /// Channels that the source lacks become silent for those frames; channels that this buffer lacks are left out.
    void CopyFrom(const AudioBuffer& inSource, std::uint32_t inFrameCount, std::uint32_t inSourceOffset = 0);

protected:
    /// Makes this a view. The pointers stay the caller's.
    void SetView(std::span<float*> inChannels, std::uint32_t inFrameCount)
    {
        mChannels = inChannels;
        mFrameCount = inFrameCount;
    }

private:
    std::span<float> GetSamples(std::uint32_t inChannel) const
    {
        return inChannel < mChannels.size() ? std::span(mChannels[inChannel], mFrameCount) : std::span<float>();
    }

    std::span<float*> mChannels;
    std::uint32_t mFrameCount = 0;

    // Both are empty in a view.
    std::unique_ptr<float[]> mOwnSamples;
    std::vector<float*> mOwnChannels;
};

/// A view of channel arrays that belong to somebody else. It allocates nothing, and can be passed wherever a buffer is.
class KRX_EXPORT AudioBufferShell : public AudioBuffer
{
public:
    /// A view has at most as many channels as the widest channel type, and leaves out any others.
    static constexpr std::uint32_t kMaxChannelCount = 16;

    /// Views inFrameCount frames of each array, from inOffset on. The samples must outlive the view.
    AudioBufferShell(std::span<float* const> inChannels, std::uint32_t inFrameCount, std::uint32_t inOffset = 0);

    void Init(std::uint32_t, std::uint32_t) = delete;

private:
    std::array<float*, kMaxChannelCount> mViewedChannels;
};

/// A view of a stretch of another buffer, or of another view.
class KRX_EXPORT AudioSubBuffer : public AudioBufferShell
{
public:
    static constexpr std::uint32_t kToTheEnd = UINT32_MAX;

    AudioSubBuffer(AudioBuffer& ioBuffer, std::uint32_t inOffset, std::uint32_t inFrameCount = kToTheEnd);
};
} // namespace SNW
