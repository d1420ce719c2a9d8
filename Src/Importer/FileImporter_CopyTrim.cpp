/*
 * Copies, saves and trims the importer's file. Each entry point first makes an Operation, which
 * puts the host's callback into mTrimProgress for as long as the work lasts. A plug-in reports
 * through TrimProgressCallback and the file copies report through ForwardProgress, so both end at
 * that callback and both can be stopped by it. In CopyFile and CopyTrim numbered stills don't go
 * to the plug-in but are copied file by file, after a check that no file of the source would be
 * overwritten. A finished trim is imported in its turn, to be given the logging info with its
 * timecodes moved.
 */
#include "QLN/Inc/Importer/FileImporter.h"

#include "KRXFoundation/File.h"
#include "KRXFoundation/PathUtils.h"
#include "QLN/Inc/Importer/IImporterModulePrivate.h"
#include "QLN/Inc/NumberedStills.h"
#include "SDK/ImporterSDK.h"
#include "Src/Importer/FileImporterData.h"
#include "Src/Importer/ImportFile.h"
#include "Src/Importer/ImporterPool.h"
#include "Src/Importer/ScopedUnquiet.h"
#include "Src/Importer/TrimTimeBase.h"
#include "Src/Metadata/MetadataManager.h"
#include "Tarnwell/VideoSource.h"
#include "zefkit/Contract.h"

#include <cmath>
#include <set>

namespace QLN
{
namespace
{
using NumberedStills::CountNumberedStillsFrames;
using NumberedStills::GetFramePath;

constexpr float kFinished = 1;

/// Whether one of that many files from the destination on is a file of the source's sequence. Names can't tell: a run
/// that is padded otherwise grows into the source's names, and a link may lead anywhere.
bool WouldOverwriteSequence(const KRX::String& inSource, const KRX::String& inDestination, std::int32_t inCount)
{
    // Holds what the files are, not what they are called. If the source is made of files A, B and
    // C, and the destination's second name is a link to C, the second round below finds C here and
    // the copy is refused.
    std::set<KRX::FileIdentity> sources;
    for (std::int32_t frame = CountNumberedStillsFrames(inSource) - 1; frame >= 0; --frame)
        if (const auto identity = KRX::File::GetIdentity(GetFramePath(inSource, frame)))
            sources.insert(*identity);

    for (std::int32_t frame = 0; frame < inCount; ++frame)
    {
        // A name without an identity, such as one that has no file yet, can't clash and is passed
        // over.
        const auto identity = KRX::File::GetIdentity(GetFramePath(inDestination, frame));
        if (identity && sources.contains(*identity))
            return true;
    }
    return false;
}

/// Keeps the metadata writer from changing a file while it is copied.
MetadataManager::FileHold HoldFile(const KRX::String& inPath)
{
    return MetadataManager::FileHold(KRX::PathUtils::ToNormalizedPath(inPath));
}

/// The copy's importer; null if the copy can't be imported as a file.
KRX::InterfaceRef<FileImporter> OpenCopiedMedia(const KRX::String& inPath, const TWL::ProjectSettings& inProject)
{
    ImportedFile file = ImportFile(
        inPath, {inProject.mVideoRate, inProject.mAudioRate, inProject.mFrameRect, inProject.mPixelAspectRatio});

    // An importer from the pool still describes the file that the copy has replaced.
    auto copy = file.mImporter.Query<FileImporter>();
    // The query gives null for an importer of another kind, so that is tested before Refresh is
    // called.
    return copy && KRX::ResultSucceeded(copy->Refresh(inPath, file.mPrivateData, file.mDependencies)) ? copy : nullptr;
}

/// Zero stands for no timecode, and stays.
KRX::Time MoveTimecode(KRX::Time inTimecode, KRX::Time inInPoint)
{
    // With an in point of 10 seconds, a timecode of 1:00:00 becomes 1:00:10.
    return inTimecode == KRX::kTime_Zero ? inTimecode : inTimecode + inInPoint;
}
} // namespace

/// Has the importer's progress go to the host's callback, for one copy, save or trim.
class FileImporter::Operation
{
public:
    // An importer has one slot for progress, so operations on the same importer must not overlap.
    // Filling it also clears mStopped, or a stop left from earlier work would be taken for one of
    // this operation.
    Operation(FileImporter& ioImporter, TrimProgressFunction inProgress, int inUserData) : mImporter(ioImporter)
    {
        *mImporter.mTrimProgress.Write() = {inProgress, inUserData};
    }
    // Runs on every way out, so that no report reaches the host's callback after the entry point
    // has returned.
    ~Operation() { *mImporter.mTrimProgress.Write() = {}; }

    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    /// Whether the work ended like this because the callback said stop, which is no failure.
    bool WasStopped(KRX::Result inResult) const
    {
        // Both tests are needed: a plug-in may cancel of its own accord, and a stop may come too
        // late to change how the work ends.
        return inResult == kKRCancelled && mImporter.mTrimProgress.Read()->mStopped;
    }

    /// Fills the four fields that the records of copies, saves and trims have in common.
    template <class Record>
    void Fill(Record& ioRecord, const KWK::BinaryData& inContext) const
    {
        // The record borrows from the first instance and from the context, so both have to outlast
        // the call that it is filled for.
        ioRecord.mPrivateData = mImporter.mFirstInstance->GetPrivateData();
        ioRecord.mSettings = KWK::BytesOrNull(inContext);
        ioRecord.mProgress = &TrimProgressCallback;
        // TrimProgressCallback casts this back from a void pointer, so it has to be the address of
        // a FileImporter and nothing else.
        ioRecord.mProgressContext = &mImporter;
    }

    /// Has the plug-in copy or save. [any thread]
    template <class Record>
    KRX::Result Send(std::int32_t inSelector, Record inRecord, const KWK::BinaryData& inContext,
                     const KRX::String& inSource, const KRX::String& inDestination) const
    {
        const KRX::String source = KRX::PathUtils::ToNormalizedPath(inSource);
        const KRX::String destination = KRX::PathUtils::ToNormalizedPath(inDestination);
        // These pointers lead to the two local strings and are worthless after the return. The
        // record is therefore taken by value, and the caller's own never gets them.
        inRecord.mSourcePath = source.c_str();
        inRecord.mDestinationPath = destination.c_str();

        const auto hold = HoldFile(inSource);
        const KRX::AutoLock lock(mImporter.GetLock());
        // Filled only under the lock, so that the private data is what the first instance has at
        // the time of the call.
        Fill(inRecord, inContext);
        return ImporterErrorToKRXResult(mImporter.GetModule()->CallInstance(mImporter.mFirstInstance->GetRemoteID(),
                                                                            inContext, inSelector, &inRecord,
                                                                            AsParameter(mImporter.mRemoteID)));
    }

private:
    FileImporter& mImporter;
};

bool FileImporter::ForwardProgress(float inFraction)
{
    // Copied out, so that mTrimProgress isn't held while the host's code runs, nor when the stop
    // is written below.
    const TrimProgress progress = *mTrimProgress.Read();
    // Work goes on if there is no callback or its user data is zero. Otherwise the callback
    // decides, and false means stop.
    if (progress.mCallback == nullptr || progress.mUserData == 0 || progress.mCallback(inFraction, progress.mUserData))
        return true;
    mTrimProgress.Write()->mStopped = true;
    return false;
}

std::uint32_t FileImporter::TrimProgressCallback(std::int32_t inDone, std::int32_t inTotal, void* inContext) noexcept
{
    try
    {
        // 3 of 4 gives 0.75. A total of zero gives 0, since there is nothing to divide by.
        const float fraction = inTotal == 0 ? 0 : static_cast<float>(inDone) / static_cast<float>(inTotal);
        // The choice between 1 and 0 applies to both tests together, so a call without a context
        // also answers 1, which means go on.
        return inContext == nullptr || static_cast<FileImporter*>(inContext)->ForwardProgress(fraction) ? 1 : 0;
    }
    catch (...)
    {
        return std::numeric_limits<std::uint32_t>::max(); // Go on: no exception may reach the plug-in.
    }
}

void FileImporter::ReportProgress(float inFraction)
{
    // The caller gets no answer that it could act on, so a stop is passed to the first instance
    // instead.
    if (!ForwardProgress(inFraction))
        mFirstInstance->CancelOperation();
}

KRX::Result FileImporter::SaveAs(const KWK::BinaryData& inContext, const KRX::String& inSource,
                                 const KRX::String& inDestination, bool inFlag, TrimProgressFunction inProgress,
                                 int inUserData)
{
    if (!GetModule()->GetSupportsVersion8())
        return ImporterErrorToKRXResult(kImportResultImageTooLarge);

    const Operation operation(*this, inProgress, inUserData);
    // Held until the new path is adopted, so that no other thread that takes this lock finds the
    // file saved but the old path still in place. Send takes it again, so it has to be a lock that
    // one thread can take twice.
    const KRX::AutoLock lock(GetLock());
    SaveFileRecord record{};
    record.mFlag = inFlag ? 1 : 0;
    const KRX::Result result = operation.Send(kImportCallSaveMediaAs, record, inContext, inSource, inDestination);
    // Only a plain kKRNoError moves the importer to the new file. Saving to its own path leaves
    // paths and pool alone.
    if (result == kKRNoError && inDestination != GetFilePath())
        AdoptFilePath(inDestination);
    return result;
}

void FileImporter::AdoptFilePath(const KRX::String& inPath)
{
    // Everything that knew the old path moves, or deleting the new file would delete the old one, and importing the
    // old file would give this importer.
    QuietInstances(QuietReason::kRequested);
    for (const auto& instance : mInstances)
        instance->SetPath(inPath);
    mData.Write()->mFilePath = inPath;
    // Removed by object and not by path, because mFilePath no longer says where the importer came
    // from.
    GetImporterPoolSingleton()->RemoveImporter(*this);
}

KRX::Result FileImporter::CopyFile(const KWK::BinaryData& inContext, const KRX::String& inDestination,
                                   TrimProgressFunction inProgress, int inUserData, KWK::BinaryData& outIdentity)
{
    const KRX::String source = GetFilePath();
    if (!KRX::PathUtils::ExistsOnDisk(source))
        return kKRFileNotFound;
    // Asks whether the files are the same, not the names, as another spelling or a link could lead
    // the copy back onto its own source.
    if (KRX::File::IsSameFile(source, inDestination))
        return kKRFailed;

    const Operation operation(*this, inProgress, inUserData);
    KRX::Result result = kKRNoError;
    // Asked before CanCopy, so that a sequence is copied with all its frames even if the plug-in
    // can copy files.
    if (IsNumberedStills())
        result = CopyNumberedStills(source, inDestination);
    else if (CanCopy())
        result = DuplicateWithPlugin(operation, inContext, source, inDestination);
    else
        result = CopyWithProgress(source, inDestination);

    // A copy that the host stopped answers what the copy answered: only numbered stills count a stop as success, since
    // the files copied before it are whole.
    if (KRX::ResultSucceeded(result))
    {
        // Computed from the finished copy. If the copy failed, outIdentity stays as the caller
        // passed it.
        const KRX::String identity = ComputeMediaStateID(inDestination).AsString();
        outIdentity = KWK::BytesOf(std::span(identity));
    }
    return result;
}

KRX::Result FileImporter::CopyWithProgress(const KRX::String& inSource, const KRX::String& inDestination)
{
    // Progress is cut to thousandths: 0.12345 is reported as 0.123, and 0.9996 as 0.999, so
    // rounding never shows an unfinished copy as done.
    constexpr float kProgressSteps = 1000;
    const auto hold = HoldFile(inSource);
    return KRX::File::CopyWithProgress(
        inSource, inDestination,
        [this](float inFraction) { return ForwardProgress(std::trunc(inFraction * kProgressSteps) / kProgressSteps); });
}

KRX::Result FileImporter::CopyNumberedStills(const KRX::String& inSource, const KRX::String& inDestination)
{
    return CopyNumberedStillRange(inSource, 0, CountNumberedStillsFrames(inSource), inDestination);
}

KRX::Result FileImporter::DuplicateWithPlugin(const Operation& inOperation, const KWK::BinaryData& inContext,
                                              const KRX::String& inSource, const KRX::String& inDestination)
{
    return inOperation.Send(kImportCallDuplicateMediaFile, CopyFileRecord{}, inContext, inSource, inDestination);
}

// Frames are counted from whichever path is given. With inFirst 10 and inCount 3, the source's
// frame 10 becomes the destination itself, and the loop copies frames 11 and 12 to the
// destination's frames 1 and 2.
KRX::Result FileImporter::CopyNumberedStillRange(const KRX::String& inSource, std::int32_t inFirst,
                                                 std::int32_t inCount, const KRX::String& inDestination)
{
    if (!KRX::PathUtils::ExistsOnDisk(inSource))
        return kKRFileNotFound;

    // The first file is copied whatever the count, and none after a gap.
    const KRX::String first = GetFramePath(inSource, inFirst);
    // Checks just the names that can be written. A count of 0 is checked as 1, and a count of 50
    // with only 20 files left from the first one on is checked as 20.
    if (WouldOverwriteSequence(inSource, inDestination,
                               std::min(std::max(inCount, 1), CountNumberedStillsFrames(first))))
        return kKRFailed;

    const auto hold = HoldFile(inSource);
    KRX::Result result = KRX::File::Copy(first, inDestination);
    for (std::int32_t frame = 1; frame < inCount && KRX::ResultSucceeded(result); ++frame)
    {
        result = KRX::File::Copy(GetFramePath(first, frame), GetFramePath(inDestination, frame));
        // Each file reports itself as finished, not its share of the sequence. The first copy,
        // above the loop, reports nothing, so the host can stop the work after the second file at
        // the earliest.
        if (KRX::ResultSucceeded(result) && !ForwardProgress(kFinished))
            break;
    }
    return result;
}

KRX::Result FileImporter::CopyTrim(const KRX::InterfaceRef<TWL::IProject>& inProject,
                                   const KRX::InterfaceRef<TWL::IMedia>& inMedia, const KRX::String& inDestination,
                                   KRX::Time inInPoint, KRX::Time inDuration, const KWK::BinaryData& inContext,
                                   bool inFirstOption, bool inSecondOption, TrimProgressFunction inProgress,
                                   int inUserData)
{
    zefkit::Require(inProject != nullptr, "(inProject != NULL)");
    const TWL::ProjectSettings project = inProject->GetSettings();
    const Operation operation(*this, inProgress, inUserData);

    const auto masterClip = TWL::MasterClipFactory::CreateMasterClip(inMedia);
    const auto media = masterClip ? TWL::MasterClipUtils::GetMedia(masterClip) : nullptr;
    if (!media)
        return kKRFailed;

    const KRX::String source = media->GetMediaInfo()->GetFilePath();
    const auto video = media->GetStream(TWL::kMediaType_Video);
    if (video && video->GetSource().Query<TWL::IVideoSource>()->IsNumberedStillSequence())
    {
        const KRX::FrameRate rate = video.Query<TWL::IVideoStream>()->GetFrameRate();
        // A negative in point would ask for frames before the source's first file.
        if (inInPoint < KRX::kTime_Zero)
            return kKRUnsupported;
        // Times become frame numbers at the stream's own rate: at 25 frames per second, an in
        // point of 2 seconds and a duration of 4 give first frame 50 and count 100.
        return CopyNumberedStillRange(source, inInPoint.ToFrame32(rate), inDuration.ToFrame32(rate), inDestination);
    }
    // Needed only on the plug-in's way, as the stills above have a check of their own.
    if (KRX::File::IsSameFile(GetFilePath(), inDestination))
        return kKRFailed;

    const KRX::Result result =
        TrimWithPlugin(operation, {inContext, inInPoint, inDuration, inFirstOption, inSecondOption}, inDestination);
    if (KRX::ResultSucceeded(result))
        CopyLoggingInfo(project, inDestination, inInPoint);
    // A stop by the host is no error to the caller. It is translated only here, after the logging
    // info has had its turn, so that step still sees the real result.
    return result == kKRCancelled ? kKRNoError : result;
}

KRX::Result FileImporter::TrimWithPlugin(const Operation& inOperation, const TrimRequest& inRequest,
                                         const KRX::String& inDestination)
{
    const LockedUnquiet held = HoldInstances();
    const auto timeBase = TrimTimeBase::Of(*this);
    if (!timeBase)
        return kKRNoError;
    const auto range = timeBase->ToUnits(inRequest.mInPoint, inRequest.mDuration);
    if (!range)
        return kKRUnsupported;
    // Looked at only now, so a range that can't be expressed answers kKRUnsupported whether or not
    // the instances could be held.
    if (held.Failed())
        return held.GetResult();

    const KRX::String destination = KRX::PathUtils::ToNormalizedPath(inDestination);
    TrimFileRecord record{};
    inOperation.Fill(record, inRequest.mContext);
    timeBase->Fill(record, *range);
    record.mFirstOption = inRequest.mFirstOption ? 1 : 0;
    record.mSecondOption = inRequest.mSecondOption ? 1 : 0;
    record.mDestinationPath = destination.c_str();

    switch (mFirstInstance->CallFileAccessSelector(inRequest.mContext, record))
    {
    case kImportResultOk:
        // Reports 1 of 1 even if the plug-in never reported anything. The host can still say stop
        // at this point, and the trim then counts as cancelled.
        return TrimProgressCallback(1, 1, this) != 0 ? kKRNoError : kKRCancelled;
    case kImportResultCancelled:
        // A plug-in that cancels without the host having asked for it has failed.
        return inOperation.WasStopped(kKRCancelled) ? kKRCancelled : kKRUnsupported;
    case kImportResultOutOfMemory:
        return kKRTrimResult4;
    case kImportResultTrimCode21:
        return kKRTrimResult21;
    case kImportResultTrimCode22:
        return kKRTrimResult22;
    default:
        return kKRUnsupported;
    }
}

void FileImporter::CopyLoggingInfo(const TWL::ProjectSettings& inProject, const KRX::String& inDestination,
                                   KRX::Time inInPoint)
{
    // The trimmed file is complete by now, so if it can't be imported the logging info is left out
    // and the trim remains a success.
    const auto copy = OpenCopiedMedia(inDestination, inProject);
    if (!copy)
        return;

    // A copy of everything, so that mData isn't held while the stream and the other importer are
    // called.
    const FileImporterData logged = *mData.Read();
    // One value that is set is enough. The drop-frame flag doesn't count by itself, since it only
    // qualifies a timecode.
    if (logged.mStartTimecode != KRX::kTime_Zero || logged.mAltTimecode != KRX::kTime_Zero ||
        !logged.mTapeName.empty() || !logged.mAltTapeName.empty() || !logged.mLogComment.empty())
    {
        const auto video = GetStream(TWL::kMediaType_Video, 0).Query<TWL::IVideoSource>();
        // Both timecodes move by the in point, because the copy's first frame is the one that
        // stood there in the source. The rate is the video stream's or, without video, the
        // project's.
        copy->SetLoggingInfo(MoveTimecode(logged.mStartTimecode, inInPoint),
                             MoveTimecode(logged.mAltTimecode, inInPoint), logged.mTapeName, logged.mAltTapeName,
                             logged.mLogComment, video ? video->GetFrameRate() : inProject.mVideoRate,
                             logged.mIsDropFrame);
    }
    // The importer was needed just for the logging info, so it is asked to let go of the new file,
    // also when there was nothing to write.
    copy->Quiet();
}
} // namespace QLN
