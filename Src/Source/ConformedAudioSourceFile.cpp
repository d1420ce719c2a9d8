#include "QLN/Inc/ConformedAudioSourceFile.h"

#include "QLN/Inc/AudioMessages.h"
#include "Src/Source/AudioSourceFileImpl.h"
#include "Src/Source/CacheFileNames.h"
#include "Src/Source/MediaAudioSource.h"

namespace QLN
{
namespace
{
class ConformedSource;
using ConformedSourceBase =
    MediaAudioSource<KRX::Extends<AudioSourceFileImpl, KRX::Self<ConformedSource>>, AudioConformationStarted,
                     AudioConformationProgress, AudioConformationFinished>;

class ConformedSource final : public ConformedSourceBase
{
public:
    static constexpr KRX::Guid kIID{"2F0649F1-F998-4657-A02A-C53A9A4DF917"};

    ConformedSource(const MediaAudioOrigin& inOrigin, const AudioStreamReader& inReader)
        : ConformedSourceBase(inOrigin, inReader.GetFormat(), kMediaPassRules, inOrigin.mName,
                              CacheAllocation::kUpFront),
          mSequentialTurn(inReader.GetSequentialTurn()), mCanConvert(inReader.CanConvert()),
          mCanRenderOnDemand(inReader.PrefersSequentialRead() && inReader.CanStartAnywhere()),
          mReader(std::make_shared<const AudioStreamReader>(inReader))
    {
    }

    std::shared_ptr<std::mutex> GetSequentialTurn() const override { return mSequentialTurn; }

    /// From then on the source reads nothing from the media, unless a pass is under way.
    KRX::Result CopyCacheFiles(const KRX::String& inPath, const KRX::String& inNewPath) override
    {
        ReleaseReader();
        return AudioSourceFileImpl::CopyCacheFiles(inPath, inNewPath);
    }

    KRX::Result ReacquireFiles(const KRX::String& inPath) override
    {
        mReleaseRequested = false;
        return AudioSourceFileImpl::ReacquireFiles(inPath);
    }

private:
    KRX::Result CheckFormat() const override { return mCanConvert ? AudioSourceImpl::CheckFormat() : kKRUnsupported; }

    bool CanRenderOnDemand() const override { return mCanRenderOnDemand; }

    KRX::Result RenderBlockFromSource(std::int64_t inStartFrame, SNW::AudioBuffer& outBlock) override
    {
        const auto reader = GetReader();
        return reader ? reader->ReadAt(inStartFrame, outBlock) : kKRFailed;
    }

    KRX::Result CreateBlockSupplier(std::unique_ptr<AudioBlockSupplier>& outSupplier) override
    {
        const auto reader = GetReader();
        if (!reader)
            throw KRX::NullInterfaceException();
        outSupplier = reader->CreateBlockSupplier();
        return kKRNoError;
    }

    KRX::String GetMediaPath() const override { return mOrigin.mMediaPath; }

    KRX::Result GetCacheDirectory(std::uint32_t inIndex, KRX::String& outFolder) const override
    {
        return mOrigin.GetCacheDirectory(inIndex, outFolder);
    }

    // The .pek is always the one beside the .cfa. Its own entry may by now name an imported source's.
    KRX::String LookUpCacheFiles() const override
    {
        return mOrigin.FindCacheFile(kConformedAudioExtension, GetFrameRate());
    }

    void RegisterCacheFiles() override
    {
        mOrigin.RegisterCacheFile(kConformedAudioExtension, GetFrameRate(), GetCacheFilePath());
        mOrigin.RegisterCacheFile(kPeakFileExtension, GetFrameRate(), GetPeakFilePath());
    }

    std::shared_ptr<const AudioStreamReader> GetReader() const
    {
        const std::lock_guard lock(mReaderLock);
        return mReader;
    }

    void ReleaseReader()
    {
        std::shared_ptr<const AudioStreamReader> released;
        const std::lock_guard lock(mReaderLock);
        released.swap(mReader);
    }

    const std::shared_ptr<std::mutex> mSequentialTurn;
    const bool mCanConvert;
    const bool mCanRenderOnDemand;

    mutable std::mutex mReaderLock;                   ///< A leaf.
    std::shared_ptr<const AudioStreamReader> mReader; ///< Guarded by mReaderLock.
};

KRX::InterfaceRef<SNW::IAudioSource> MakeSource(const MediaAudioOrigin& inOrigin, const AudioStreamReader& inReader,
                                                const KRX::String& inPreferredCachePath)
{
    auto source = KRX::MakeRef<ConformedSource>(inOrigin, inReader);
    source->InitializeCache(inPreferredCachePath);
    return source;
}
} // namespace

KRX::InterfaceRef<SNW::IAudioSource>
ConformedAudioSourceFile::Create(const KRX::String& inCacheFilePath,
                                 const KRX::InterfaceRef<SNW::IAudioSource>& inSource, KRX::FrameRate inFrameRate,
                                 const KRX::String& inDisplayName, const KRX::Guid& inContentStateGuid,
                                 const KRX::Guid& inDocumentGuid, const KRX::String& inMediaPath,
                                 std::uint32_t inStreamIndex, const KRX::ImmutableString& inSourceStation)
{
    const MediaAudioOrigin origin{inDisplayName, inContentStateGuid, inDocumentGuid,
                                  inMediaPath,   inStreamIndex,      inSourceStation};
    return MakeSource(origin, origin.MakeReader(inSource, {}, inFrameRate), inCacheFilePath);
}

KRX::InterfaceRef<SNW::IAudioSource> ConformedAudioSourceFile::Create(
    const KRX::InterfaceRef<SNW::IAudioSource>& inSource, const KWK::BinaryData& inContext, KRX::FrameRate inFrameRate,
    const KRX::String& inDisplayName, const KRX::Guid& inContentStateGuid, const KRX::Guid& inDocumentGuid,
    const KRX::String& inMediaPath, std::uint32_t inStreamIndex, const KRX::ImmutableString& inSourceStation)
{
    const MediaAudioOrigin origin{inDisplayName, inContentStateGuid, inDocumentGuid,
                                  inMediaPath,   inStreamIndex,      inSourceStation};
    return MakeSource(origin, origin.MakeReader(inSource, inContext, inFrameRate), {});
}
} // namespace QLN
