#include "Src/Source/AudioSourceFactory.h"

#include "Src/Source/RenderedAudioSourceFile.h"
#include "zefkit/Contract.h"

namespace QLN
{
namespace
{
KRX::InterfaceRef<SNW::IAudioSourceFile>
CreateRenderedAudioSourceFile(const KRX::InterfaceRef<TWL::IAudioRenderable>& inRenderable, KRX::Time inDuration,
                              KRX::Time inStart, KRX::FrameRate inRate, const KRX::String& inName,
                              const KRX::String& inPreferredCachePath)
{
    zefkit::Require(inRenderable != nullptr, "inAudioGenerator != NULL");
    auto source = KRX::MakeRef<RenderedAudioSourceFile>(inRenderable, inDuration, inStart, inRate, inName);
    return KRX::ResultSucceeded(source->InitializeCache(inPreferredCachePath)) ? source : nullptr;
}
} // namespace

KRX::InterfaceRef<SNW::IAudioSourceFile>
AudioSourceFactory::CreateAudioSourceFile(const KRX::InterfaceRef<TWL::IAudioRenderable>& inRenderable,
                                          KRX::Time inDuration, KRX::Time inStart, KRX::FrameRate inRate,
                                          const KRX::String& inName)
{
    return CreateRenderedAudioSourceFile(inRenderable, inDuration, inStart, inRate, inName, {});
}

KRX::InterfaceRef<SNW::IAudioSourceFile>
AudioSourceFactory::CreateAudioSourceFileAtPath(const KRX::String& inCacheFilePath, const KRX::String& inName,
                                                const KRX::InterfaceRef<TWL::IAudioRenderable>& inRenderable,
                                                KRX::Time inDuration, KRX::FrameRate inRate)
{
    return CreateRenderedAudioSourceFile(inRenderable, inDuration, KRX::kTime_Zero, inRate, inName, inCacheFilePath);
}

KRX::InterfaceRef<AudioSourceFactory> AcquireAudioSourceFactorySingleton()
{
    return KRX::AcquireSingleton<AudioSourceFactory>();
}
} // namespace QLN
