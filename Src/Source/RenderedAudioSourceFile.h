#pragma once

#include "Src/Source/AudioSourceFileImpl.h"
#include "Tarnwell/AudioRenderable.h"

namespace QLN
{
inline constexpr KRX::Guid kRenderedAudioSourceFileImplementationID{"02F8A641-0380-4C13-B8E4-64B71AE34607"};

/// A stretch of a renderable's audio, mixed into a cache file block by block and then played from there.
/// The same content, start and duration find the same files again. [any thread]
class RenderedAudioSourceFile final : public KRX::Extends<AudioSourceFileImpl, KRX::Self<RenderedAudioSourceFile>>
{
public:
    static constexpr KRX::Guid kIID = kRenderedAudioSourceFileImplementationID;

    /// The source has no files until it is initialized. A null renderable throws KRX::NullInterfaceException.
    RenderedAudioSourceFile(const KRX::InterfaceRef<TWL::IAudioRenderable>& inRenderable, KRX::Time inDuration,
                            KRX::Time inStart, KRX::FrameRate inRate, KRX::String inName);

    /// Takes up the finished files of the same audio if there are any, or else names new ones in the cache folder.
    KRX::Result Initialize();

    /// The same, but tries that path first. For a source that renders from the start.
    KRX::Result InitializeAtPath(const KRX::String& inCacheFilePath);

private:
    KRX::Guid GetIdentityGuid() const override { return mIdentity; }

    void PostStarted(const KRX::ImmutableString& inStation) override;
    KRX::Result CreateBlockSupplier(std::unique_ptr<AudioBlockSupplier>& outSupplier) override;
    void PostProgress(const KRX::ImmutableString& inStation, float inProgress) override;
    KRX::Result RegisterCacheFiles() override;
    void PostFinished(const KRX::ImmutableString& inStation) override;

    const KRX::InterfaceRef<TWL::IAudioRenderable> mRenderable;
    const KRX::Time mStartTime;
    const KRX::Guid mIdentity;
};

/// That stretch of the renderable's audio from inStart on. Null if no cache files can be had for it.
KRX::InterfaceRef<SNW::IAudioSourceFile>
CreateRenderedAudioSourceFile(const KRX::InterfaceRef<TWL::IAudioRenderable>& inRenderable, KRX::Time inDuration,
                              KRX::Time inStart, KRX::FrameRate inRate, const KRX::String& inName);

/// The same from the renderable's start, with its cache files at that path if they can be.
KRX::InterfaceRef<SNW::IAudioSourceFile>
CreateRenderedAudioSourceFileAtPath(const KRX::String& inCacheFilePath, const KRX::String& inName,
                                    const KRX::InterfaceRef<TWL::IAudioRenderable>& inRenderable, KRX::Time inDuration,
                                    KRX::FrameRate inRate);
} // namespace QLN
