#include "Src/Source/ConformedAudioSourceFile.h"

#include "Src/Source/CacheFileNames.h"

namespace QLN
{
ConformedAudioSourceFile::ConformedAudioSourceFile(const MediaAudioOrigin& inOrigin, const AudioStreamReader& inReader)
    : ConformedAudioSourceFileBase(inOrigin, inReader.GetFormat(), kMediaPassRules, inOrigin.mName,
                                   CacheAllocation::kUpFront),
      mSequentialTurn(inReader.GetSequentialTurn()), mCanConvert(inReader.CanConvert()),
      mCanRenderOnDemand(inReader.PrefersSequentialRead() && inReader.CanStartAnywhere()),
      mReader(std::make_shared<const AudioStreamReader>(inReader))
{
}

KRX::Result ConformedAudioSourceFile::CopyCacheFiles(const KRX::String& inPath, const KRX::String& inNewPath)
{
    ReleaseReader();
    return AudioSourceFileImpl::CopyCacheFiles(inPath, inNewPath);
}

KRX::Result ConformedAudioSourceFile::ReacquireFiles(const KRX::String& inPath)
{
    mReleaseRequested = false;
    return AudioSourceFileImpl::ReacquireFiles(inPath);
}

KRX::Result ConformedAudioSourceFile::CheckFormat() const
{
    return mCanConvert ? AudioSourceImpl::CheckFormat() : kKRUnsupported;
}

KRX::Result ConformedAudioSourceFile::RenderBlockFromSource(std::int64_t inStartFrame, SNW::AudioBuffer& outBlock)
{
    const auto reader = GetReader();
    return reader ? reader->ReadAt(inStartFrame, outBlock) : kKRFailed;
}

KRX::Result ConformedAudioSourceFile::CreateBlockSupplier(std::unique_ptr<AudioBlockSupplier>& outSupplier)
{
    const auto reader = GetReader();
    if (!reader)
        throw KRX::NullInterfaceException();
    outSupplier = reader->CreateBlockSupplier();
    return kKRNoError;
}

KRX::Result ConformedAudioSourceFile::GetCacheDirectory(std::uint32_t inIndex, KRX::String& outFolder) const
{
    return mOrigin.GetCacheDirectory(inIndex, outFolder);
}

// The .pek is always the one beside the .cfa. Its own entry may by now name an imported source's.
KRX::String ConformedAudioSourceFile::LookUpCacheFiles() const
{
    return mOrigin.FindCacheFile(kConformedAudioExtension, GetFrameRate());
}

KRX::Result ConformedAudioSourceFile::RegisterCacheFiles()
{
    const KRX::Result result = mOrigin.RegisterCacheFile(kConformedAudioExtension, GetFrameRate(), GetCacheFilePath());
    return KRX::ResultSucceeded(result)
               ? mOrigin.RegisterCacheFile(kPeakFileExtension, GetFrameRate(), GetPeakFilePath())
               : result;
}

std::shared_ptr<const AudioStreamReader> ConformedAudioSourceFile::GetReader() const
{
    const std::lock_guard lock(mReaderLock);
    return mReader;
}

void ConformedAudioSourceFile::ReleaseReader()
{
    std::shared_ptr<const AudioStreamReader> released;
    const std::lock_guard lock(mReaderLock);
    released.swap(mReader);
}

KRX::InterfaceRef<ConformedAudioSourceFile> ConformedAudioSourceFile::MakeInstance(const MediaAudioOrigin& inOrigin,
                                                                                   const AudioStreamReader& inReader)
{
    return KRX::MakeRef<ConformedAudioSourceFile>(inOrigin, inReader);
}

KRX::Result ConformedAudioSourceFile::Initialize(const KRX::String& inPreferredCachePath)
{
    return InitializeCache(inPreferredCachePath);
}

KRX::InterfaceRef<SNW::IAudioSource>
ConformedAudioSourceFile::Create(const KRX::String& inCacheFilePath,
                                 const KRX::InterfaceRef<SNW::IAudioSource>& inSource, KRX::FrameRate inFrameRate,
                                 const KRX::String& inDisplayName, const KRX::Guid& inContentStateGuid,
                                 const KRX::Guid& inDocumentGuid, const KRX::String& inMediaPath,
                                 std::uint32_t inStreamIndex, const KRX::ImmutableString& inSourceStation)
{
    const MediaAudioOrigin origin{inDisplayName, inContentStateGuid, inDocumentGuid,
                                  inMediaPath,   inStreamIndex,      inSourceStation};
    const auto source = MakeInstance(origin, origin.MakeReader(inSource, {}, inFrameRate));
    source->Initialize(inCacheFilePath); // A source without files is handed out too, failed and complete.
    return source;
}

KRX::InterfaceRef<SNW::IAudioSource> ConformedAudioSourceFile::Create(
    const KRX::InterfaceRef<SNW::IAudioSource>& inSource, const KWK::BinaryData& inContext, KRX::FrameRate inFrameRate,
    const KRX::String& inDisplayName, const KRX::Guid& inContentStateGuid, const KRX::Guid& inDocumentGuid,
    const KRX::String& inMediaPath, std::uint32_t inStreamIndex, const KRX::ImmutableString& inSourceStation)
{
    const MediaAudioOrigin origin{inDisplayName, inContentStateGuid, inDocumentGuid,
                                  inMediaPath,   inStreamIndex,      inSourceStation};
    const auto source = MakeInstance(origin, origin.MakeReader(inSource, inContext, inFrameRate));
    source->Initialize({});
    return source;
}
} // namespace QLN
