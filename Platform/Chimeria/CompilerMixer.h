#pragma once

#include "Tarnwell/AudioRenderable.h"

namespace QLN
{
/// Mixes a renderable's audio from a start time on, buffer after buffer. [one thread at a time]
class KRX_EXPORT CompilerMixer
{
public:
    CompilerMixer(KRX::InterfaceRef<TWL::IAudioRenderable> inRenderable, KRX::FrameRate inRate,
                  SNW::ChannelType inChannelType, KRX::Time inStart);

    /// Prepares the audio, which may take long. kKRCancelled if that was aborted.
    KRX::Result Start(std::uint32_t inBufferFrames);

    /// Fills the buffer with the frames that follow, and with silence past the end. [after a successful Start]
    KRX::Result GetNextBuffer(SNW::AudioBuffer& outBuffer);

private:
    const KRX::InterfaceRef<TWL::IAudioRenderable> mRenderable;
    const KRX::FrameRate mRate;
    const SNW::ChannelType mChannelType;
    std::int64_t mNextFrame;
    KRX::InterfaceRef<SNW::IAudioGenerator> mGenerator;
};
} // namespace QLN
