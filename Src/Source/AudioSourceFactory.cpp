/*
 * Forwards both ways of making a rendered source to the functions behind
 * RenderedAudioSourceFile.h, and hands out the shared factory.
 */
#include "Src/Source/AudioSourceFactory.h"

#include "Src/Source/RenderedAudioSourceFile.h"

namespace QLN
{
KRX::InterfaceRef<SNW::IAudioSourceFile>
AudioSourceFactory::CreateAudioSourceFile(const KRX::InterfaceRef<TWL::IAudioRenderable>& inRenderable,
                                          KRX::Time inDuration, KRX::Time inStart, KRX::FrameRate inRate,
                                          const KRX::String& inName)
{
    // The order of the arguments matters: inDuration comes before inStart, and both are KRX::Time,
    // so the compiler wouldn't notice a swap.
    return CreateRenderedAudioSourceFile(inRenderable, inDuration, inStart, inRate, inName);
}

KRX::InterfaceRef<SNW::IAudioSourceFile>
AudioSourceFactory::CreateAudioSourceFileAtPath(const KRX::String& inCacheFilePath, const KRX::String& inName,
                                                const KRX::InterfaceRef<TWL::IAudioRenderable>& inRenderable,
                                                KRX::Time inDuration, KRX::FrameRate inRate)
{
    // No start time is taken here, and the path and name, both strings, come first, in that order.
    return CreateRenderedAudioSourceFileAtPath(inCacheFilePath, inName, inRenderable, inDuration, inRate);
}

KRX::InterfaceRef<AudioSourceFactory> AcquireAudioSourceFactorySingleton()
{
    return KRX::AcquireSingleton<AudioSourceFactory>();
}
} // namespace QLN
