#pragma once

#include "Sonwright/AudioGenerator.h"

namespace TWL
{
/// Audio that is mixed rather than read, such as that of a sequence. [one thread at a time]
class IAudioRenderable : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"E2520795-ED7E-45F4-B5A7-AB94C457E375"};

    virtual SNW::ChannelType GetChannelType() const = 0;
    virtual KRX::FrameRate GetFrameRate() const = 0;

    /// Where the audio ends.
    virtual KRX::Time RenderableQueryA() const = 0;

    /// A name to show while it is rendered.
    virtual KRX::String GetRenderableText() const = 0;

    /// Whether any clip sounds between the two times.
    virtual bool RenderableQueryB(KRX::Time inStart, KRX::Time inEnd) const = 0;

    /// How many renders it takes, its own among them.
    virtual std::int32_t GetRenderableCount() const = 0;

    /// Gets ready for buffers of that size and returns when all its audio can be read. The abort may be null.
    virtual KRX::Result Prepare(std::uint32_t inChannelCount, std::uint32_t inBufferFrames,
                                const KRX::InterfaceRef<KWK::IAbort>& inAbort) = 0;

    /// How many clips it mixes.
    virtual std::int32_t RenderableQueryC() const = 0;

    /// How many tracks it has.
    virtual std::int32_t RenderableQueryD() const = 0;

    virtual KRX::Result CreateAudioGenerator(const KRX::InterfaceRef<SNW::IRenderContext>& inContext,
                                             KRX::InterfaceRef<SNW::IAudioGenerator>& outGenerator) = 0;

    /// Appends bytes that are the same for the same audio, and differ after any change that can be heard.
    virtual void Serialize(KWK::BinaryData& ioBytes) const = 0;
};

/// A second ID under which a renderable may be asked for.
inline constexpr KRX::Guid kAudioRenderableAlternateIID{"E20A4421-71BA-4E56-A47E-37B56F9F1C6B"};

/// Makes sources that render audio into a cache file and then play from it. A source that finds its finished files
/// is complete at once; else the caller starts its processing. Null if no cache file can be made. [any thread]
class ISourceFactory : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"8CB557CD-DF46-4F00-9260-857E0FDC6572"};

    virtual KRX::InterfaceRef<SNW::IAudioSourceFile>
    CreateAudioSourceFile(const KRX::InterfaceRef<IAudioRenderable>& inRenderable, KRX::Time inDuration,
                          KRX::Time inStart, KRX::FrameRate inRate, const KRX::String& inName) = 0;

    /// The same from time zero, trying that cache file first.
    virtual KRX::InterfaceRef<SNW::IAudioSourceFile>
    CreateAudioSourceFileAtPath(const KRX::String& inCacheFilePath, const KRX::String& inName,
                                const KRX::InterfaceRef<IAudioRenderable>& inRenderable, KRX::Time inDuration,
                                KRX::FrameRate inRate) = 0;
};
} // namespace TWL
