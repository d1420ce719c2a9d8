#pragma once

#include "Sonwright/AudioSource.h"

#include <vector>

namespace SNW
{
/// The sample rate for which generators are made.
class IRenderContext : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"B7E2496D-0A85-4C13-9F6B-52D8C1A73E04"};

    virtual KRX::FrameRate GetFrameRate() const = 0;

    /// These bracket the making of a generator, and nest. Audio that contains itself would nest without end, so
    /// BeginGenerator throws KRX::Exception at a depth that no real project has.
    virtual void BeginGenerator() = 0;
    virtual void EndGenerator() = 0;
};

/// Brackets the making of a generator.
class GeneratorScope
{
public:
    explicit GeneratorScope(IRenderContext& ioContext) : mContext(ioContext) { mContext.BeginGenerator(); }
    ~GeneratorScope() { mContext.EndGenerator(); }

    GeneratorScope(const GeneratorScope&) = delete;
    GeneratorScope& operator=(const GeneratorScope&) = delete;

private:
    IRenderContext& mContext;
};

/// Produces audio at the rate of the context that it was made for. [one thread at a time]
class IAudioGenerator : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"2A9D5C38-F76E-4B01-83D4-E1B0697F2C5A"};

    /// Fills the whole buffer from that frame on, which isn't negative. Past the end there is silence.
    /// Fails if any of the audio could not be read.
    virtual KRX::Result Render(std::int64_t inFirstFrame, AudioBuffer& ioBuffer) = 0;
};

/// A stretch of a generator's audio, and where it is heard in a mix.
struct MixInput
{
    KRX::InterfaceRef<IAudioGenerator> mGenerator;
    std::int64_t mStartFrame = 0;
    std::int64_t mEndFrame = 0; ///< The first frame after it.
    std::int64_t mInFrame = 0;  ///< The generator's frame that is heard at the start.
};

namespace SonwrightFactory
{
KRX_EXPORT KRX::InterfaceRef<IRenderContext> CreateRenderContext(KRX::FrameRate inRate);

/// Makes a generator that plays a source of that rate, resampled if the context's rate is another;
/// kKRUnsupported for two rates that have next to nothing in common.
/// Mono goes to the first two channels; channels that a buffer lacks are folded into those that it has.
KRX_EXPORT KRX::Result CreateAudioStreamRenderer(const IRenderContext& inContext, KRX::FrameRate inSourceRate,
                                                 KRX::InterfaceRef<IAudioSource> inSource,
                                                 KRX::InterfaceRef<IAudioGenerator>& outGenerator);

/// Makes a generator that sums its inputs.
KRX_EXPORT KRX::InterfaceRef<IAudioGenerator> CreateMixRenderer(std::vector<MixInput> inInputs);
} // namespace SonwrightFactory
} // namespace SNW
