/*
 * Serves samples computed from their frame numbers, and lets a test fail reads, hold them and
 * count them. GetAudio and GetNextAudio differ in how they find the first frame; both hand over to
 * Read, which counts the call, waits while it is held, then fails or fills the buffer. One lock
 * guards the counters and limits, and a condition variable carries changes between the reading
 * threads and the test.
 */
#include "Tests/Support/FakeAudioSource.h"

#include "Sonwright/AudioBuffer.h"
#include "Sonwright/AudioWaveform.h"

#include <algorithm>

namespace Testing
{
namespace
{
Samples ToSamples(const SNW::AudioBuffer& inBuffer)
{
    Samples samples;
    for (std::uint32_t channel = 0; channel < inBuffer.GetChannelCount(); ++channel)
        samples.emplace_back(inBuffer.GetChannel(channel).begin(), inBuffer.GetChannel(channel).end());
    return samples;
}
} // namespace

Samples ReadSamples(SNW::IAudioSource& ioSource, std::int64_t inFirstFrame, std::uint32_t inFrameCount)
{
    // Not silence, so that frames which the source leaves alone show.
    constexpr float kUnwritten = 9;
    SNW::AudioBuffer buffer(SNW::GetChannelCountForChannelType(ioSource.GetChannelType()), inFrameCount);
    for (std::uint32_t channel = 0; channel < buffer.GetChannelCount(); ++channel)
        std::fill_n(buffer.GetChannel(channel).data(), inFrameCount, kUnwritten);
    // The result is dropped, so after a failure the caller judges the source by what it left in
    // the buffer.
    ioSource.GetAudio({}, buffer, KRX::Time::FromFrames(inFirstFrame, ioSource.GetFrameRate()), false);
    return ToSamples(buffer);
}

Samples FakeAudioSource::GetExpectedSamples(std::int64_t inFirstFrame, std::uint32_t inFrameCount) const
{
    SNW::AudioBuffer buffer(SNW::GetChannelCountForChannelType(mOptions.mChannelType), inFrameCount);
    // Goes past Read, so it is not counted and can be neither held nor failed.
    Fill(buffer, inFirstFrame);
    return ToSamples(buffer);
}

void FakeAudioSource::FailFrom(std::optional<std::int64_t> inFrame)
{
    const std::lock_guard lock(mLock);
    // Wakes nobody, as no read waits for this. A held read looks at it after its release, so a
    // failure set during the hold still hits that read.
    mFailFrom = inFrame;
}

// Held reads that no longer reach the new frame go on; without a frame, all of them do.
void FakeAudioSource::HoldFrom(std::optional<std::int64_t> inFrame)
{
    const std::lock_guard lock(mLock);
    mHoldFrom = inFrame;
    mChanged.notify_all();
}

void FakeAudioSource::WaitUntilHeld(int inReads)
{
    std::unique_lock lock(mLock);
    // Counts the reads that are held at this moment, not all that ever were.
    mChanged.wait(lock, [&] { return mHeldReads >= inReads; });
}

int FakeAudioSource::GetReadCount() const
{
    const std::lock_guard lock(mLock);
    return mReadCount;
}

int FakeAudioSource::GetRewindCount() const
{
    const std::lock_guard lock(mLock);
    return mRewindCount;
}

KWK::BinaryData FakeAudioSource::GetLastContext() const
{
    const std::lock_guard lock(mLock);
    return mLastContext;
}

KRX::Result FakeAudioSource::GetAudio(const KWK::BinaryData& inContext, SNW::AudioBuffer& ioBuffer, KRX::Time inStart,
                                      bool)
{
    if (!IsSequentialOnly())
        return Read(inContext, ioBuffer, inStart.ToFrame64(mOptions.mRate));
    // A refused call leaves silence and does not add to the read count.
    ioBuffer.Zero();
    return kKRUnsupported;
}

KRX::InterfaceRef<SNW::IAudioWaveform> FakeAudioSource::CreateAudioWaveform()
{
    return nullptr;
}

KRX::Result FakeAudioSource::GetNextAudio(const KWK::BinaryData& inContext, SNW::AudioBuffer& ioBuffer, bool inReset)
{
    std::unique_lock lock(mLock);
    const std::int64_t firstFrame = inReset ? 0 : mNextFrame;
    // The position moves on before the read and stays there even if that fails. After a reset that
    // reads 512 frames, the next call starts at 512.
    mNextFrame = firstFrame + ioBuffer.GetFrameCount();
    mRewindCount += inReset ? 1 : 0;
    // Read takes the same lock itself.
    lock.unlock();
    return Read(inContext, ioBuffer, firstFrame);
}

KRX::Result FakeAudioSource::Read(const KWK::BinaryData& inContext, SNW::AudioBuffer& ioBuffer,
                                  std::int64_t inFirstFrame)
{
    // The end is exclusive: a read of frames 0 to 99 reaches a limit of 99 but not one of 100.
    const auto reaches = [&](const std::optional<std::int64_t>& inFrame)
    { return inFrame && inFirstFrame + ioBuffer.GetFrameCount() > *inFrame; };

    std::unique_lock lock(mLock);
    ++mReadCount;
    mLastContext = inContext;
    if (reaches(mHoldFrom))
    {
        ++mHeldReads;
        mChanged.notify_all();
        mChanged.wait(lock, [&] { return !reaches(mHoldFrom); });
        --mHeldReads;
    }
    if (reaches(mFailFrom))
    {
        ioBuffer.Zero();
        return kKRPluginCallFailed;
    }
    // Samples are computed outside the lock, so reads on several threads may call the sample
    // function at the same time.
    lock.unlock();
    Fill(ioBuffer, inFirstFrame);
    return kKRSuccess;
}

void FakeAudioSource::Fill(SNW::AudioBuffer& outBuffer, std::int64_t inFirstFrame) const
{
    for (std::uint32_t channel = 0; channel < outBuffer.GetChannelCount(); ++channel)
    {
        std::int64_t frame = inFirstFrame;
        for (float& sample : outBuffer.GetChannel(channel))
        {
            // Frames outside the stream are silent: with a stream of three frames, a read of five
            // from -1 gives 0, the three samples and 0.
            sample = frame >= 0 && frame < mOptions.mFrameCount
                         ? mOptions.mSamples(static_cast<std::int32_t>(channel), frame)
                         : 0;
            ++frame;
        }
    }
}
} // namespace Testing
