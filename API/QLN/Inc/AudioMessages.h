#pragma once

#include "KRXMessaging/Message.h"
#include "Tarnwell/AudioRenderable.h"

// What audio sources tell the editor. Conforming and peak generation post to "QLN.Station.ConformedAudio", rendering
// to "QLN.Station.RenderedAudioSource", unless the caller of ProcessNow names another station. A Finished message
// follows every end of the work, be it done, failed or cancelled, and may come without a Started.
namespace QLN
{
/// A source has failed, and does no further work.
struct AudioSourceError final : KRX::MessageOf<AudioSourceError>
{
    AudioSourceError(KRX::Result inResult, KRX::String inPath) : mResult(inResult), mPath(std::move(inPath)) {}

    KRX::Result mResult;
    KRX::String mPath; ///< Its cache file; empty if none could be made.
};

/// A message about the source with that display name.
template <class Class>
struct NamedAudioMessage : KRX::MessageOf<Class>
{
    explicit NamedAudioMessage(KRX::String inName) : mName(std::move(inName)) {}

    KRX::String mName;
};

/// Comes at most twice a second.
template <class Class>
struct NamedAudioProgressMessage : NamedAudioMessage<Class>
{
    NamedAudioProgressMessage(KRX::String inName, float inProgress)
        : NamedAudioMessage<Class>(std::move(inName)), mProgress(inProgress)
    {
    }

    float mProgress; ///< From 0 to below 1.
};

struct AudioConformationStarted final : NamedAudioMessage<AudioConformationStarted>
{
    using NamedAudioMessage::NamedAudioMessage;
};

struct AudioConformationProgress final : NamedAudioProgressMessage<AudioConformationProgress>
{
    using NamedAudioProgressMessage::NamedAudioProgressMessage;
};

struct AudioConformationFinished final : NamedAudioMessage<AudioConformationFinished>
{
    using NamedAudioMessage::NamedAudioMessage;
};

/// The editor has begun to set sources up for conforming.
struct AudioConformationInitStarted final : KRX::MessageOf<AudioConformationInitStarted>
{
};

struct AudioConformationInitEnded final : KRX::MessageOf<AudioConformationInitEnded>
{
};

struct AudioPeakGenerationStarted final : NamedAudioMessage<AudioPeakGenerationStarted>
{
    using NamedAudioMessage::NamedAudioMessage;
};

struct AudioPeakGenerationProgress final : NamedAudioProgressMessage<AudioPeakGenerationProgress>
{
    using NamedAudioProgressMessage::NamedAudioProgressMessage;
};

struct AudioPeakGenerationFinished final : NamedAudioMessage<AudioPeakGenerationFinished>
{
    using NamedAudioMessage::NamedAudioMessage;
};

/// A message about the render of that audio.
template <class Class>
struct RenderedAudioMessage : KRX::MessageOf<Class>
{
    explicit RenderedAudioMessage(KRX::InterfaceRef<TWL::IAudioRenderable> inGenerator)
        : mGenerator(std::move(inGenerator))
    {
    }

    KRX::InterfaceRef<TWL::IAudioRenderable> mGenerator;
};

struct RenderedAudioSourceProcessingStarted final : RenderedAudioMessage<RenderedAudioSourceProcessingStarted>
{
    using RenderedAudioMessage::RenderedAudioMessage;
};

/// Comes after every block but the last.
struct RenderedAudioSourceProcessingProgress final : RenderedAudioMessage<RenderedAudioSourceProcessingProgress>
{
    RenderedAudioSourceProcessingProgress(KRX::InterfaceRef<TWL::IAudioRenderable> inGenerator, float inProgress)
        : RenderedAudioMessage(std::move(inGenerator)), mProgress(inProgress)
    {
    }

    float mProgress; ///< From 0 to below 1.
};

struct RenderedAudioSourceProcessingFinished final : RenderedAudioMessage<RenderedAudioSourceProcessingFinished>
{
    using RenderedAudioMessage::RenderedAudioMessage;
};
} // namespace QLN
