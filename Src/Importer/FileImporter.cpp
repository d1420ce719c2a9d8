/*
 * Opens a media file through a plug-in's module, keeps the importer in step with the file on disk,
 * and deletes the file. Open claims the path, opens the first instance and reads the streams.
 * Refresh compares a state ID computed from the file with the stored one, and then either rereads
 * the metadata or goes through Reopen, which tears the old state down and runs Open again. What is
 * known of the file sits in mData, which is taken for short moments only, while the importer's
 * lock spans the longer sequences.
 */
#include "QLN/Inc/Importer/FileImporter.h"

#include "KRXFoundation/File.h"
#include "KRXFoundation/PathUtils.h"
#include "QLN/Inc/EmbeddedMetadata.h"
#include "QLN/Inc/Importer/IMediaModule.h"
#include "QLN/Inc/NumberedStills.h"
#include "SDK/FileRecords.h"
#include "SDK/ImporterProtocol.h"
#include "Src/Importer/FileImporterData.h"
#include "Src/Importer/ImporterPool.h"
#include "Src/Importer/ScopedUnquiet.h"
#include "Src/Importer/VideoImporterStream.h"
#include "Src/Metadata/Identity.h"
#include "Src/TextUtils.h"
#include "zefkit/Contract.h"
#include "zefkit/Localizer.h"

namespace QLN
{
namespace
{
using zefkit::config::Localize;

/// Whether one of the module's formats has the file's extension or, failing that, the type that the system gives it.
bool ClaimsFile(const IMediaModule& inModule, const KRX::String& inPath)
{
    const std::vector<FileDesc> formats = GetFormats(inModule);
    const KRX::String extension = KRX::PathUtils::GetExtensionPart(inPath);
    const KRX::String prefix = Localize("$$$/Nimbrel/Quillane/Importer/ExtensionPrefix=*.");
    const auto hasExtension = [&](const FileDesc& inFormat)
    { return FilterClaimsExtension(inFormat.mFilter, extension, prefix); };
    if (std::ranges::any_of(formats, hasExtension))
        return true;

    const std::int32_t fileType = KRX::File::GetOSFileType(inPath);
    // A type of zero is never looked up, or a format that leaves its own type at zero would claim
    // every file for which the system has none.
    return fileType != 0 && std::ranges::find(formats, fileType, &FileDesc::mFileType) != formats.end();
}
} // namespace

KRX::InterfaceRef<FileImporter> FileImporter::Create(const KRX::InterfaceRef<IImporterModulePrivate>& inModule,
                                                     std::int32_t inFileType, const ImportSettings& inSettings,
                                                     bool inImportAsNumberedStills)
{
    zefkit::Require(inModule != nullptr, "inModule != NULL");
    return KRX::InterfaceRef<FileImporter>::Adopt(
        new FileImporter(inModule, inFileType, inSettings, inImportAsNumberedStills, {}));
}

FileImporter::FileImporter(const KRX::InterfaceRef<IImporterModulePrivate>& inModule, std::int32_t inFileType,
                           const ImportSettings& inSettings, bool inImportAsNumberedStills,
                           KRX::ImmutableString inTargetStationID)
    : Extends(Kind::kFile, inModule, inFileType, inSettings, std::move(inTargetStationID))
{
    mData.Write()->mIsNumberedStills = inImportAsNumberedStills;
}

FileImporter::~FileImporter() = default;

KRX::Result FileImporter::Open(const KRX::String& inFilePath, bool& outHasMultipleSequences,
                               KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies)
{
    zefkit::Require(!inFilePath.empty(), "!inFilePath.empty()");
    // Refused before the lock is taken and before anything is stored, so a path that the module
    // doesn't claim leaves the importer as it was.
    if (!ClaimsFile(*GetModule().Query<IMediaModule>(), inFilePath))
        return kKRFileNotSupported;

    const KRX::AutoLock lock(GetLock());
    const KRX::String name = KRX::PathUtils::GetFullFilePart(inFilePath);
    // Copied out before the instance is opened, because no plug-in may be called while mData is
    // held.
    const bool asNumberedStills = mData.Read()->mIsNumberedStills;
    // The path stays even if the opening below fails. Refresh turns away any path but this one, so
    // it can still try again once the file has changed.
    mData.Write()->mFilePath = inFilePath;
    mFirstInstance->SetName(name);
    mFirstInstance->SetPath(inFilePath);

    KRX::Result result = OpenInstance(*mFirstInstance, ioPrivateData, asNumberedStills);
    if (KRX::ResultSucceeded(result))
        result = ReadFileStreams(ioPrivateData, ioDependencies, name);
    if (KRX::ResultFailed(result))
        return result;

    outHasMultipleSequences = HasMultipleSequences();
    // Refresh compares with this ID later. A failed opening returns above and leaves the earlier
    // ID in place.
    mData.Write()->mMediaStateID = ComputeMediaStateID(inFilePath);
    return result;
}

KRX::Result FileImporter::InitializeStreams(KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                                            std::uint32_t inFileStream, bool& outNeedsAnotherInstance)
{
    // Comes first, so that the values gathered next are asked for after the metadata has been
    // reread.
    RefreshMetaData();
    KnownValues known{.mPixelAspectRatio = GetPixelAspectRatio(), .mFieldOrder = GetFieldOrder()};
    const KRX::String path = GetFilePath();
    // The flag alone isn't enough: the name must also be one that can be counted up, or the still
    // count keeps its default. The flag is read in a statement of its own, so mData is free again
    // while the files are counted.
    if (const bool wanted = mData.Read()->mIsNumberedStills; wanted && NumberedStills::IsIncrementalFilePath(path))
        known.mNumberedStillCount = NumberedStills::CountNumberedStillsFrames(path);

    const KRX::Result result =
        InitializeStream(ioPrivateData, ioDependencies, inFileStream, known, outNeedsAnotherInstance);
    if (KRX::ResultFailed(result))
        return result;

    // The time ranges are read only after the logging info was. Neither step touches the result,
    // so a stream that was set up stays a success even if both fail.
    if (KRX::ResultSucceeded(ReadLoggingInfoFromXMP(ioPrivateData, GetVideoRate(), inFileStream)))
        ReadTimeRangesAtom(ioPrivateData);
    FillMissingCreateDate(ioPrivateData, inFileStream);
    return result;
}

void FileImporter::FillMissingCreateDate(const KWK::BinaryData& inPrivateData, std::uint32_t inFileStream)
{
    // A date that the XMP already has is never replaced. The read access ends with this condition,
    // so mData is free for the calls below.
    if (mData.Read()->mXMPMeta.Has({XMP::Schema::kBasic, kCreateDate}))
        return;
    // Only a starting value: if the call below fails, nothing is written and the current time is
    // dropped.
    std::time_t date = std::time(nullptr);
    KRX::Time timeOfDay;
    if (KRX::ResultSucceeded(GetCreationDateTime(inFileStream, date, timeOfDay, inPrivateData)))
        WriteCreateDate(date, timeOfDay);
}

// Opens the same path anew with the same module, type, settings and station ID, instead of copying
// streams or instances. The private data and the dependencies that Open hands out go no further
// than this method. Null if the opening fails.
KRX::InterfaceRef<Importer> FileImporter::Clone()
{
    const bool asNumberedStills = mData.Read()->mIsNumberedStills;
    const auto clone = KRX::InterfaceRef<FileImporter>::Adopt(
        new FileImporter(GetModule(), GetFileType(), mSettings, asNumberedStills, mStationID));

    bool hasMultipleSequences = false;
    KWK::BinaryData privateData;
    TWL::DependencyMap dependencies;
    const KRX::Result result = clone->Open(GetFilePath(), hasMultipleSequences, privateData, dependencies);
    return KRX::ResultSucceeded(result) ? clone : nullptr;
}

KRX::String FileImporter::GetFilePath() const
{
    return mData.Read()->mFilePath;
}

KRX::Guid FileImporter::GetDocumentID() const
{
    return mData.Read()->mDocumentID;
}

KRX::Guid FileImporter::GetContentStateID() const
{
    return mData.Read()->mContentStateID;
}

KWK::BinaryData FileImporter::GetFileIdentityData() const
{
    // The identity is the characters of the ID's text form, not its binary value, so anything
    // compared with it has to be built from the text as well.
    const KRX::String text = GetContentStateID().AsString();
    return KWK::BytesOf(std::span(text));
}

void FileImporter::GetStreamPrivateData(const TWL::StreamRecord& inStream, KWK::BinaryData& outPrivateData) const
{
    outPrivateData = inStream.mPrivateData;
}

bool FileImporter::CanCalculateSizes() const
{
    return GetModule()->CanCalcSizes();
}

bool FileImporter::CanTrim() const
{
    return GetModule()->CanTrim();
}

bool FileImporter::CanSave() const
{
    return GetModule()->CanSave();
}

bool FileImporter::CanCopy() const
{
    return GetModule()->CanCopy();
}

std::vector<KRX::String> FileImporter::GetAnalysisLines(std::uint32_t inFileStream,
                                                        const TWL::AnalysisOptions& inOptions) const
{
    std::vector<KRX::String> lines = BuildAnalysisLines(inFileStream, inOptions, GetFilePath());

    // Taken only after the other lines are built, then kept to the end, so that creator and
    // project come from the same state of the metadata.
    const auto data = mData.Read();
    const KRX::String creator = GetEmbeddedCreatorName(data->mXMPMeta);
    // Without a creator the project isn't listed either. With one, an empty line sets the addition
    // apart.
    if (creator.empty())
        return lines;
    lines.emplace_back();
    lines.push_back(Localize("$$$/Nimbrel/Quillane/Importer/AnlyCreator=Created with: ") + creator);
    if (const KRX::String project = GetEmbeddedProjectPath(data->mXMPMeta); !project.empty())
        lines.push_back(Localize("$$$/Nimbrel/Quillane/Importer/AnlyProjectLink=Project: ") + project);
    return lines;
}

void FileImporter::Quiet()
{
    ClearRawDataCache();
    // While there is a deferred clone the instances are left as they are, and only the cache is
    // emptied.
    if (!GetDeferredClone())
        RequestQuietInstances(QuietReason::kRequested);
}

KRX::Result FileImporter::Refresh(const KRX::String& inPath, KWK::BinaryData& ioPrivateData,
                                  TWL::DependencyMap& ioDependencies)
{
    if (inPath != GetFilePath())
        return kKRNoError;
    if (!KRX::PathUtils::ExistsOnDisk(inPath))
    {
        // The pool has to forget the path, or a new file in the same place would be given this
        // importer. The caller learns of the loss from the message, not from the result.
        GetImporterPoolSingleton()->RemoveImporter(inPath);
        KRX::StationUtils::PostMessageToUIThread(mStationID, TWL::MediaInfoDeletedMessage());
        return kKRNoError;
    }

    // Hosts poll. The usual answer, that nothing has happened, doesn't wait for a plug-in's call to end.
    if (!GetStreamInfoFlag() && ComputeMediaStateID(inPath) == mData.Read()->mMediaStateID)
        return kKRNoError;

    // Another thread may have dealt with the change since the test above. LookForChange therefore
    // compares once more under this lock, and finds the new ID already stored in that case.
    const WriterHeldLock lock(GetInstances(), GetLock());
    const Change change = LookForChange(inPath);
    if (change == Change::kNone)
        return kKRNoError;

    const KRX::Result result = change == Change::kContent ? Reopen(inPath, ioPrivateData, ioDependencies) : kKRNoError;
    if (KRX::ResultFailed(result))
        return result;
    // Both kinds of change end here, so a reopened file has its metadata reread too. After a
    // failed reopening neither this nor the message happens.
    RefreshMetaData();
    KRX::StationUtils::PostMessageToUIThread(mStationID, TWL::MediaMetaDataChangedMessage());
    return result;
}

// Tells what a new state ID means. Say it goes from A to B: if the content ID is still C and two
// streams are open, the answer is kMetaData and the streams stay. With D in place of C, or with no
// streams, it is kContent.
FileImporter::Change FileImporter::LookForChange(const KRX::String& inPath)
{
    // Declared outside the condition, so that the hold lasts until both the state ID and the
    // content ID have been read.
    std::optional<ScopedUnquiet> hold;
    if (GetStreamInfoFlag())
        hold.emplace(mFirstInstance);

    const KRX::Guid mediaStateID = ComputeMediaStateID(inPath);
    // Stores the new ID and tests the old one in a single access. As it is stored before any
    // reopening, a change is reported once: if the reopening fails, the next attempt waits until
    // the file changes again.
    if (std::exchange(mData.Write()->mMediaStateID, mediaStateID) == mediaStateID)
        return Change::kNone;

    KRX::Guid documentID;
    KRX::Guid contentStateID;
    // If the IDs can't be read, the change counts as one of content, and the reopening shows
    // whether the file is still usable.
    const KRX::Result result = GetDocumentIDAndContentStateFromPath(inPath, false, documentID, contentStateID);

    // After a reopening that failed there are no streams to keep, though the record may have the content's ID already.
    const bool keepsStreams =
        KRX::ResultSucceeded(result) && contentStateID == GetContentStateID() && GetFileStreamCount() > 0;
    return keepsStreams ? Change::kMetaData : Change::kContent;
}

KRX::Result FileImporter::Reopen(const KRX::String& inPath, KWK::BinaryData& ioPrivateData,
                                 TWL::DependencyMap& ioDependencies)
{
    // The clone and the parked frames belong to the content that is gone.
    DropDeferredClone();
    QuietInstances(QuietReason::kHousekeeping);
    CloseInstances();
    ClearRawDataCache();
    // The old remote ID is swapped out in the same step that passes it on, so from here on
    // mRemoteID reads as unassigned.
    GetModule()->GetRemoteStatus(mRemoteID.exchange(kUnassignedRemoteID));
    DropStreams();

    bool hasMultipleSequences = false;
    const KRX::Result result = Open(inPath, hasMultipleSequences, ioPrivateData, ioDependencies);
    if (KRX::ResultSucceeded(result))
        KRX::StationUtils::PostMessageToUIThread(mStationID, TWL::MediaInfoChangedMessage());
    return result;
}

KRX::Result FileImporter::DeleteFile(const KRX::String& inPath)
{
    const KRX::AutoLock lock(GetLock());
    if (inPath != GetFilePath())
        return kKRSuccess;
    // Instances and clone let go of the file first, since some systems refuse to delete a file
    // that is still open.
    QuietInstances(QuietReason::kRequested);
    DropDeferredClone();

    if (!IsNumberedStills())
    {
        const KRX::Result result = DeleteOneFile(mFirstInstance->GetPath());
        // The instances are closed only after the module has done the deleting. After a deletion
        // by the file system they are just quiet.
        if (result == kKRSuccess && GetModule()->CanDelete())
            CloseInstances();
        return result;
    }

    // Every frame is tried, and no later success hides a failure.
    KRX::Result result = kKRSuccess;
    const std::int32_t frameCount = GetVideoStream(0)->GetStillCount();
    for (std::int32_t frame = 0; frame < frameCount; ++frame)
    {
        const KRX::Result deleted = DeleteOneFile(NumberedStills::GetFramePath(inPath, frame));
        // The last failure wins. If four frames answer success, failure A, success, failure B, the
        // result goes from success to A, stays A, and ends as B.
        if (KRX::ResultFailed(deleted) || KRX::ResultSucceeded(result))
            result = deleted;
    }
    return result;
}

KRX::Result FileImporter::DeleteOneFile(const KRX::String& inPath)
{
    const auto module = GetModule();
    if (!module->CanDelete())
        return KRX::File::Delete(inPath);

    const KRX::String path = KRX::PathUtils::ToNormalizedPath(inPath);
    // The record only points to the characters, so the normalized path has to live until the call
    // is over.
    DeleteFileRecord record{.mFileType = GetFileType(), .mPath = path.c_str()};
    // The file is named by its path and not by an instance, so the same call serves a single file
    // and each frame of a sequence.
    const std::int32_t answer = module->CallStatic(kImportCallRemoveMediaFile, &record, nullptr);
    return answer == kImportResultOk ? kKRSuccess : ImporterErrorToKRXResult(answer);
}

KRX::Guid GetFileImporterImplementationID()
{
    return FileImporter::kIID;
}
} // namespace QLN
