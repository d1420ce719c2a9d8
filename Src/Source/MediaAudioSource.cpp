/*
 * Ties one stream of a media file to its places on disk and in the media cache database. Lookup
 * and registration build the same key, so a file registered for a stream, extension and rate is
 * found again under those three. Folder choice depends on the user's preference and on whether the
 * media exists, and is worked out afresh on each call.
 */
#include "Src/Source/MediaAudioSource.h"

#include "KRXFoundation/ClassFactory.h"
#include "KRXFoundation/PathUtils.h"
#include "KRXFoundation/StringUtils.h"
#include "QLNFoundation/MediaCacheDatabase.h"
#include "Src/Source/CacheFileNames.h"
#include "Tarnwell/Tarnwell.h"
#include "zefkit/Contract.h"

namespace QLN
{
namespace
{
KRX::InterfaceRef<IMediaCacheDatabase> GetMediaCacheDatabase()
{
    return KRX::CreateClassInstanceRef(kMediaCacheDatabaseClassID).Query<IMediaCacheDatabase>();
}

MediaCacheKey MakeCacheKey(const MediaAudioOrigin& inOrigin, KRX::StringView inExtension, KRX::FrameRate inRate)
{
    // The extension loses its first character and gains the rate, so ".pek" at 48000 gives
    // "pek48000". Files of one stream at different rates thus have separate entries.
    return {inOrigin.mDocumentGuid, inOrigin.mContentStateGuid, static_cast<std::int32_t>(inOrigin.mStreamIndex),
            KRX::StringUtils::ToMultiByte(inExtension.substr(1)) + std::to_string(GetWholeRate(inRate))};
}

bool WantsCacheFilesBeside(const KRX::String& inMediaPath)
{
    if (!KRX::PathUtils::ExistsOnDisk(inMediaPath))
        return false;
    const auto preferences = TWL::GetTarnwell()->GetPreferences();
    preferences->Poll();
    return preferences->ReadBoolPreference(TWL::kPrefsMediaCacheFilesSideBySide);
}
} // namespace

KRX::Result MediaAudioOrigin::GetCacheDirectory(std::uint32_t inIndex, KRX::String& outFolder) const
{
    // With files beside the media, index 0 is its folder, 1 the media cache, and 2 fails;
    // otherwise 0 is the media cache and 1 fails. That failure ends the loop in callers such as
    // CreateNewPeakFile.
    const std::uint32_t mediaCacheIndex = WantsCacheFilesBeside(mMediaPath) ? 1 : 0;
    if (inIndex > mediaCacheIndex)
        return kKRUnspecifiedFailure;
    if (inIndex < mediaCacheIndex)
    {
        outFolder = KRX::PathUtils::GetFullDirectoryPart(mMediaPath);
        return kKRNoError;
    }

    KRX::String folder;
    const KRX::Result result = TWL::GetTarnwell()->GetApplicationSettings()->GetMediaCacheDirectory(folder);
    if (KRX::ResultSucceeded(result))
        outFolder = KRX::PathUtils::AddTrailingSlash(folder);
    return result;
}

KRX::String MediaAudioOrigin::FindCacheFile(KRX::StringView inExtension, KRX::FrameRate inRate) const
{
    // The path comes back as registered, with no check here of the file itself; FindPeakFile
    // validates it before use.
    return GetMediaCacheDatabase()->FindCacheFile(MakeCacheKey(*this, inExtension, inRate)).value_or(KRX::String());
}

KRX::Result MediaAudioOrigin::RegisterCacheFile(KRX::StringView inExtension, KRX::FrameRate inRate,
                                                const KRX::String& inPath) const
{
    return GetMediaCacheDatabase()->RegisterCacheFile(MakeCacheKey(*this, inExtension, inRate), mMediaPath, inPath);
}

void MediaAudioOrigin::ReleaseMediaFile() const
{
    // The host may have cleared its project model while the pass ran.
    if (const auto tarnwell = TWL::GetTarnwell())
        tarnwell->GetFileService()->ReleaseFile(mMediaPath);
}

AudioStreamReader MediaAudioOrigin::MakeReader(const KRX::InterfaceRef<SNW::IAudioSource>& inSource,
                                               const KWK::BinaryData& inContext, KRX::FrameRate inRate) const
{
    zefkit::Require(inSource != nullptr, "inSource != NULL");
    zefkit::Require(!mStation.empty(), "!inSourceStation.empty()");
    return {inSource, inContext, inRate};
}
} // namespace QLN
