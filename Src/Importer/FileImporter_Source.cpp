/*
 * Makes the source through which a client reads one of the importer's streams. A video stream is
 * handed out as its own source. For audio, GetAudioSource collects the stream and its identity
 * under the importer's lock, releases the lock and packs them into an AudioRequest.
 * SelectAudioSource uses that request first to look in the shared pool and then, if nothing is
 * found, to create an ImportedAudioSource or a ConformedAudioSourceFile. While the importer is
 * pending, the pool is left out and a NullAudioSource is given instead.
 */
#include "QLN/Inc/Importer/FileImporter.h"

#include "QLN/Inc/Importer/IImporterModulePrivate.h"
#include "Src/Importer/AudioImporterStream.h"
#include "Src/Source/ConformedAudioSourceFile.h"
#include "Src/Source/ImportedAudioSource.h"
#include "Src/Source/MediaAudioSource.h"
#include "Src/Source/NullAudioSource.h"
#include "zefkit/Contract.h"

namespace QLN
{
namespace
{
using AudioSourceRef = KRX::InterfaceRef<SNW::IAudioSource>;

/// What the caller of GetSource asks for, and of which stream.
struct AudioRequest
{
    AudioSourceRef mStream;
    MediaAudioOrigin mOrigin;
    // This and mCachePath refer to the caller's arguments, so a request must not outlive the call
    // it was built for.
    const KWK::BinaryData& mContext;
    KRX::FrameRate mFrameRate;
    const KRX::String& mCachePath;
};

KRX::Result CreateImportedSource(const AudioRequest& inRequest, AudioSourceRef& outSource)
{
    const MediaAudioOrigin& origin = inRequest.mOrigin;
    return ImportedAudioSource::CreateWithPeakFilePath(
        inRequest.mStream, inRequest.mContext, inRequest.mCachePath, inRequest.mFrameRate, outSource, origin.mName,
        origin.mContentStateGuid, origin.mDocumentGuid, origin.mMediaPath, origin.mStreamIndex, origin.mStation);
}

AudioSourceRef CreateConformedSource(const AudioRequest& inRequest)
{
    const MediaAudioOrigin& origin = inRequest.mOrigin;
    if (inRequest.mCachePath.empty())
        return ConformedAudioSourceFile::Create(inRequest.mStream, inRequest.mContext, inRequest.mFrameRate,
                                                origin.mName, origin.mContentStateGuid, origin.mDocumentGuid,
                                                origin.mMediaPath, origin.mStreamIndex, origin.mStation);
    return ConformedAudioSourceFile::Create(inRequest.mCachePath, inRequest.mStream, inRequest.mFrameRate, origin.mName,
                                            origin.mContentStateGuid, origin.mDocumentGuid, origin.mMediaPath,
                                            origin.mStreamIndex, origin.mStation);
}

/// The pool's source, or else a new one that the pool then knows.
KRX::Result SelectAudioSource(const AudioRequest& inRequest, bool inAvoidConform, AudioSourceRef& outSource)
{
    // The reader is needed even if the pool already has the source, since the key includes the
    // duration from its format.
    const AudioStreamReader reader(inRequest.mStream, inRequest.mContext, inRequest.mFrameRate);
    const MediaAudioOrigin& origin = inRequest.mOrigin;
    AudioSourceKey key{origin.mDocumentGuid,         origin.mStreamIndex,      inRequest.mFrameRate,
                       reader.GetFormat().mDuration, origin.mContentStateGuid, inRequest.mContext};

    const auto pool = GetAudioSourcePoolSingleton();
    outSource = pool->FindSource(key);
    if (outSource)
        return kKRSuccess;

    KRX::Result result = kKRSuccess;
    // All conditions must hold for an ImportedAudioSource. A stream that is sequential only, or
    // that can't start anywhere, is conformed even if inAvoidConform is true.
    if (inAvoidConform && reader.CanStartAnywhere() && !reader.IsSequentialOnly())
        result = CreateImportedSource(inRequest, outSource);
    else
        outSource = CreateConformedSource(inRequest);
    pool->AddSource(outSource, std::move(key));
    return result;
}
} // namespace

KRX::Result FileImporter::GetSource(const KRX::Guid& inMediaType, std::uint32_t inIndex,
                                    const KWK::BinaryData& inContext, KRX::FrameRate inFrameRate,
                                    const KRX::String& inCachePath, KRX::InterfaceRef<KWK::ISource>& outSource)
{
    if (inMediaType == TWL::kMediaType_Audio)
        return GetAudioSource(inIndex, inContext, inFrameRate, inCachePath, outSource);
    // A type that is neither audio nor video is no error: the call succeeds and outSource keeps
    // what it held.
    if (inMediaType != TWL::kMediaType_Video)
        return kKRSuccess;

    auto stream = GetStream(inMediaType, inIndex);
    if (!zefkit::Require(stream != nullptr, "inIndex < mVideoStreams.size()"))
        return kKRUnsupported;
    outSource = std::move(stream);
    return kKRSuccess;
}

KRX::Result FileImporter::GetAudioSource(std::uint32_t inIndex, const KWK::BinaryData& inContext,
                                         KRX::FrameRate inFrameRate, const KRX::String& inCachePath,
                                         KRX::InterfaceRef<KWK::ISource>& outSource)
{
    // The stream and its identity are taken together, so that a refresh can't come between them. The source is made
    // with no lock held, since that opens files and may ask other importers to close theirs.
    std::unique_lock lock(GetLock());
    const AudioSourceRef stream = GetAudioStream(inIndex);
    // The outcome is stored and tested after the frame rate, so both contracts are checked on
    // every call, even if the first one fails.
    const bool hasStream = zefkit::Require(stream != nullptr, "inIndex < mAudioStreams.size()");
    if (!zefkit::Require(inFrameRate > KRX::kFrameRate_Zero, "inFrameRate > KRX::kFrameRate_Zero") || !hasStream)
        return kKRUnsupported;

    // The name belongs to the file stream, whose number is the position of the pair and not the
    // audio index. If the pairs have the audio indices 0, 2 and 1, audio index 1 is found at
    // position 2 and gets the name of file stream 2.
    const auto pair = std::ranges::find(mStreamIndexPairs, std::int32_t(inIndex), &StreamIndexPair::mAudioIndex);
    const KRX::String name = GetFileStreamName(static_cast<std::uint32_t>(pair - mStreamIndexPairs.begin()));
    const MediaAudioOrigin origin{name, GetContentStateID(), GetDocumentID(), GetFilePath(), inIndex, GetStationID()};
    lock.unlock();

    AudioSourceRef source;
    KRX::Result result = kKRSuccess;
    // A NullAudioSource never enters the pool from here, so a request made once the importer is no
    // longer pending isn't answered with it.
    if (IsPending())
        source = NullAudioSource::Create(stream, inFrameRate);
    else
        result = SelectAudioSource({stream, origin, inContext, inFrameRate, inCachePath},
                                   GetModule()->AvoidAudioConform(), source);
    if (source)
        outSource = source.Query<KWK::ISource>();
    return result;
}
} // namespace QLN
