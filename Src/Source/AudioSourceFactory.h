/*
 * Declares the factory through which callers of TWL::ISourceFactory get audio sources for a
 * renderable, with the cache file's path either left open or given.
 */
#pragma once

#include "KRXFoundation/Singleton.h"
#include "QLN/Inc/RenderedAudio.h"

namespace QLN
{
class AudioSourceFactory final : public KRX::StaticSingleton<TWL::ISourceFactory>
{
public:
    KRX::InterfaceRef<SNW::IAudioSourceFile>
    CreateAudioSourceFile(const KRX::InterfaceRef<TWL::IAudioRenderable>& inRenderable, KRX::Time inDuration,
                          KRX::Time inStart, KRX::FrameRate inRate, const KRX::String& inName) override;

    KRX::InterfaceRef<SNW::IAudioSourceFile>
    CreateAudioSourceFileAtPath(const KRX::String& inCacheFilePath, const KRX::String& inName,
                                const KRX::InterfaceRef<TWL::IAudioRenderable>& inRenderable, KRX::Time inDuration,
                                KRX::FrameRate inRate) override;
};

// Prefer this to constructing a factory: it goes through KRX::AcquireSingleton, so callers share
// one object.
KRX::InterfaceRef<AudioSourceFactory> AcquireAudioSourceFactorySingleton();
} // namespace QLN
