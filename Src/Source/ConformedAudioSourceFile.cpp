/*
 * Builds an audio source whose samples come from a media stream, read at the caller's rate through
 * an AudioStreamReader, and whose .cfa and .pek are found and registered through its
 * MediaAudioOrigin. Both Create functions make the origin and a reader, construct the source, then
 * initialize its cache. Samples leave the stream by two paths, single blocks on request or a
 * supplier that delivers them from the first on, and both start from the shared reader. That
 * reader can be dropped during the source's life, so its pointer is guarded by a lock.
 */
#include "Src/Source/ConformedAudioSourceFile.h"

#include "Src/Source/CacheFileNames.h"

namespace QLN
{
// What the reader says of the stream is stored here, so these answers outlast ReleaseReader.
// Rendering on demand takes both conditions: a stream that prefers sequential reads but can't be
// converted from any position gets false, since ReadAt needs CanStartAnywhere.
ConformedAudioSourceFileImpl::ConformedAudioSourceFileImpl(const MediaAudioOrigin& inOrigin,
                                                           const AudioStreamReader& inReader)
    : ConformedAudioSourceFileBase(inOrigin, inReader.GetFormat(), kMediaPassRules, inOrigin.mName,
                                   CacheAllocation::kUpFront),
      mSequentialTurn(inReader.GetSequentialTurn()), mCanConvert(inReader.CanConvert()),
      mCanRenderOnDemand(inReader.PrefersSequentialRead() && inReader.CanStartAnywhere()),
      mReader(std::make_shared<const AudioStreamReader>(inReader))
{
}

KRX::Result ConformedAudioSourceFileImpl::CopyCacheFiles(const KRX::String& inPath, const KRX::String& inNewPath)
{
    // The reader goes before the copy starts and isn't restored if the copy fails. From then on
    // RenderBlockFromSource answers kKRFailed and CreateBlockSupplier throws.
    ReleaseReader();
    return AudioSourceFileImpl::CopyCacheFiles(inPath, inNewPath);
}

KRX::Result ConformedAudioSourceFileImpl::ReacquireFiles(const KRX::String& inPath)
{
    mReleaseRequested = false;
    return AudioSourceFileImpl::ReacquireFiles(inPath);
}

KRX::Result ConformedAudioSourceFileImpl::CheckFormat() const
{
    // A rate that the stream can't be converted to is refused before the base class looks at the
    // format.
    return mCanConvert ? AudioSourceImpl::CheckFormat() : kKRUnsupported;
}

KRX::Result ConformedAudioSourceFileImpl::RenderBlockFromSource(std::int64_t inStartFrame, SNW::AudioBuffer& outBlock)
{
    // The local pointer keeps the reader alive until ReadAt returns, even if another thread calls
    // ReleaseReader meanwhile.
    const auto reader = GetReader();
    return reader ? reader->ReadAt(inStartFrame, outBlock) : kKRFailed;
}

KRX::Result ConformedAudioSourceFileImpl::CreateBlockSupplier(std::unique_ptr<AudioBlockSupplier>& outSupplier)
{
    const auto reader = GetReader();
    if (!reader)
        throw KRX::NullInterfaceException();
    // The supplier keeps the stream alive by itself, so a later ReleaseReader doesn't cut off one
    // already handed out.
    outSupplier = reader->CreateBlockSupplier();
    return kKRNoError;
}

KRX::Result ConformedAudioSourceFileImpl::GetCacheDirectory(std::uint32_t inIndex, KRX::String& outFolder) const
{
    return mOrigin.GetCacheDirectory(inIndex, outFolder);
}

// The .pek is always the one beside the .cfa. Its own entry may by now name an imported source's.
KRX::String ConformedAudioSourceFileImpl::LookUpCacheFiles() const
{
    return mOrigin.FindCacheFile(kConformedAudioExtension, GetFrameRate());
}

KRX::Result ConformedAudioSourceFileImpl::RegisterCacheFiles()
{
    // The .pek is registered only after the .cfa has succeeded; if the .pek then fails, the entry
    // of the .cfa stays.
    const KRX::Result result = mOrigin.RegisterCacheFile(kConformedAudioExtension, GetFrameRate(), GetCacheFilePath());
    return KRX::ResultSucceeded(result)
               ? mOrigin.RegisterCacheFile(kPeakFileExtension, GetFrameRate(), GetPeakFilePath())
               : result;
}

std::shared_ptr<const AudioStreamReader> ConformedAudioSourceFileImpl::GetReader() const
{
    // The lock covers only the copying of the pointer, so a long read never holds up
    // ReleaseReader.
    const std::lock_guard lock(mReaderLock);
    return mReader;
}

void ConformedAudioSourceFileImpl::ReleaseReader()
{
    // Declared before the lock and so destroyed after it: if this was the last reference, the
    // reader is destroyed with the mutex already free.
    std::shared_ptr<const AudioStreamReader> released;
    const std::lock_guard lock(mReaderLock);
    released.swap(mReader);
}

KRX::InterfaceRef<ConformedAudioSourceFileImpl>
ConformedAudioSourceFileImpl::MakeInstance(const MediaAudioOrigin& inOrigin, const AudioStreamReader& inReader)
{
    return KRX::MakeRef<ConformedAudioSourceFileImpl>(inOrigin, inReader);
}

KRX::Result ConformedAudioSourceFileImpl::Initialize(const KRX::String& inPreferredCachePath)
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
    const auto source =
        ConformedAudioSourceFileImpl::MakeInstance(origin, origin.MakeReader(inSource, {}, inFrameRate));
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
    const auto source =
        ConformedAudioSourceFileImpl::MakeInstance(origin, origin.MakeReader(inSource, inContext, inFrameRate));
    source->Initialize({});
    return source;
}
} // namespace QLN
