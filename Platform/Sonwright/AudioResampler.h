#pragma once

#include "KRXFoundation/FrameRate.h"
#include "KRXFoundation/Unknown.h"

namespace SNW
{
class AudioBuffer;

/// Converts a stream of audio to another sample rate, from its start on. [one thread at a time]
///
/// Output frame k is the audio at k / output rate seconds: nothing is delayed. For that the input runs ahead of the
/// output by some thousand frames, which the first request asks for on top. Feed silence past the end of the audio.
/// How the output is cut into requests changes no sample; whole blocks are as fast as anything.
class IAudioResampler : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"7C1E5B52-0B6A-4C0F-9E43-52D8A6F1C937"};

    /// The input frames that Process must be given to make the next inOutputFrames frames. It may be zero.
    virtual std::uint32_t GetInputFramesNeeded(std::uint32_t inOutputFrames) const = 0;

    /// Consumes exactly the first inInputFrames frames of the input, and fills exactly the first inOutputFrames frames
    /// of the output. Throws KRX::Exception for less input than is needed, or a buffer that is too short or too narrow.
    virtual void Process(const AudioBuffer& inInput, AudioBuffer& outOutput, std::uint32_t inInputFrames,
                         std::uint32_t inOutputFrames) = 0;
};

/// A resampler that can start anywhere. [one thread at a time]
///
///     const std::int64_t inputFrame = resampler->SetPosition(outputFrame);
///     const std::uint32_t needed = resampler->GetInputFramesNeeded(count);
///     ... read `needed` frames from `inputFrame` on into `input` ...
///     resampler->Process(input, output, needed, count);
class IAudioResamplerSpecialized : public IAudioResampler
{
public:
    static constexpr KRX::Guid kIID{"E3A4D1C8-6F27-4B95-8A0D-19C7B4E85F62"};

    /// Forgets all earlier input and makes that frame, counted at the output rate, the next that comes out. Gives the
    /// frame, counted at the input rate and never negative, at which the input must start. That is a pre-roll earlier,
    /// which GetInputFramesNeeded counts in and Process throws away by itself.
    [[nodiscard]] virtual std::int64_t SetPosition(std::int64_t inOutputFrame) = 0;
};

/// [any thread]
namespace AudioResamplerFactory
{
/// Whether both rates are positive, and not absurdly far apart.
KRX_EXPORT bool IsResamplerAvailable(KRX::FrameRate inFrom, KRX::FrameRate inTo);

/// Throws KRX::Exception without channels, and where none is available.
KRX_EXPORT KRX::InterfaceRef<IAudioResampler> CreateAudioResampler(KRX::FrameRate inFrom, KRX::FrameRate inTo,
                                                                   std::uint32_t inChannelCount);

/// Whether frames of the two rates coincide often enough to start anywhere. They do for all the usual rates.
KRX_EXPORT bool IsSpecializedResamplerAvailable(KRX::FrameRate inFrom, KRX::FrameRate inTo);

/// Throws KRX::Exception without channels, and where none is available. Making one costs next to nothing, so readers
/// on several threads can each make their own.
KRX_EXPORT KRX::InterfaceRef<IAudioResamplerSpecialized>
CreateSpecializedResampler(KRX::FrameRate inFrom, KRX::FrameRate inTo, std::uint32_t inChannelCount);
} // namespace AudioResamplerFactory
} // namespace SNW
