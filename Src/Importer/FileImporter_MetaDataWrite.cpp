/*
 * Changes the XMP working copy and gets it into the file. The editing methods, except
 * WriteCreateDate, pass a function to EditXMP, which takes the lock, reads an unwritable file
 * again, runs the edit on the shared record and calls WriteXMPToFile if the edit reports a change
 * or the last write failed. There the packet goes to the remote process, or gets its IDs and is
 * queued after the instances were told to let go of the file. The answer of an edit thus decides
 * whether anything is written.
 */
#include "QLN/Inc/Importer/FileImporter.h"

#include "HoneywortSupport/SDKErrors.h"
#include "KRXFoundation/Directory.h"
#include "KRXFoundation/PathUtils.h"
#include "QLN/Inc/Importer/IImporterInstance.h"
#include "QLN/Inc/Importer/IMediaModule.h"
#include "QLN/Inc/Pelorin.h"
#include "Socketry/SDKConversions.h"
#include "Src/Importer/AudioImporterStream.h"
#include "Src/Importer/FileImporterData.h"
#include "Src/Importer/VideoImporterStream.h"
#include "Src/Metadata/Identity.h"
#include "Src/Metadata/MetadataManager.h"
#include "Src/Metadata/PacketFile.h"
#include "Src/Metadata/XMPValues.h"
#include "Src/TextUtils.h"
#include "Tarnwell/Tarnwell.h"
#include "zefkit/Localizer.h"
#include "zefkit/Unicode.h"

#include <cmath>

namespace QLN
{
namespace
{
using zefkit::utility::UTF16ToValidUTF8;

/// Rates that lie closer together than this are the same.
constexpr double kFrameRateTolerance = 0.0001;

// Each setter answers whether it changed the tree. An absent property counts as empty.

bool SetIfDifferent(XMP::Meta& ioMeta, const XMP::Path& inPath, const std::string& inText)
{
    // An empty text blanks a property that has one, but creates no empty property where there was
    // none.
    if (ioMeta.GetText(inPath).value_or("") == inText)
        return false;
    ioMeta.SetText(inPath, inText);
    return true;
}

bool SetIfGiven(XMP::Meta& ioMeta, const XMP::Path& inPath, const std::string& inText, bool inOverwrite = true)
{
    // Never blanks anything, and without inOverwrite leaves a present property alone, whatever its
    // text. The writing call stands last so that it runs only once the other conditions hold.
    return !inText.empty() && (inOverwrite || !ioMeta.Has(inPath)) && SetIfDifferent(ioMeta, inPath, inText);
}

bool SetFrameRate(XMP::Meta& ioMeta, KRX::FrameRate inRate)
{
    const XMP::Path path = MediaProperty(FileImporter::kVideoFrameRate);
    // Compared as numbers, not as text: a stored 23.976 and a rate of 24000/1001, about 23.976024,
    // differ by 0.000024 and count as the same, whereas a stored 23.98 is replaced.
    if (const auto present = ioMeta.GetReal(path);
        present && std::abs(*present - inRate.GetValue()) <= kFrameRateTolerance)
        return false;
    ioMeta.SetReal(path, inRate.GetValue());
    return true;
}

bool SetDescription(XMP::Meta& ioMeta, const std::string& inText)
{
    const XMP::Path path(XMP::Schema::kDublinCore, FileImporter::kDescription);
    // An empty description is no edit, so one in the file can't be cleared this way.
    if (inText.empty() || ioMeta.GetDefaultText(path) == inText)
        return false;
    ioMeta.SetDefaultText(path, inText);
    return true;
}

bool WriteLoggingPropertiesToXMP(XMP::Meta& ioMeta, const TWL::LoggingSource& inLogging,
                                 const TWL::CodecSource* inCodecs)
{
    // The results are gathered with |= because || would skip the later setters after the first
    // change.
    bool changed = SetFrameRate(ioMeta, inLogging.mFrameRate);
    changed |= SetDescription(ioMeta, UTF16ToValidUTF8(inLogging.mDescription));

    const auto set = [&](const char* inName, KRX::StringView inText)
    { changed |= SetIfGiven(ioMeta, MediaProperty(inName), UTF16ToValidUTF8(inText)); };
    set(FileImporter::kAltTapeName, inLogging.mAltTapeName);
    set(FileImporter::kScene, inLogging.mScene);
    set(FileImporter::kShotName, inLogging.mShotName);

    // A date that nobody logged must not put 1970 in place of the camera's.
    if (inLogging.mShotDate != 0)
        changed |= SetIfDifferent(ioMeta, MediaProperty(FileImporter::kShotDate),
                                  XMP::DateTime::InUTC(inLogging.mShotDate).ToText());
    set(FileImporter::kLogComment, inLogging.mLogComment);
    if (inCodecs != nullptr)
    {
        set(FileImporter::kVideoCompressor, inCodecs->mVideoCodecName);
        set(FileImporter::kAudioCompressor, inCodecs->mAudioCodecName);
    }
    return changed;
}

bool SetFrameSize(XMP::Meta& ioMeta, KRX::Rect inRect, bool inOverwrite)
{
    const auto field = [](std::string_view inName)
    { return MediaProperty(FileImporter::kVideoFrameSize).Field(XMP::Schema::kDimensions, inName); };
    bool changed = SetIfGiven(ioMeta, field("w"), std::to_string(inRect.GetWidth()), inOverwrite);
    changed |= SetIfGiven(ioMeta, field("h"), std::to_string(inRect.GetHeight()), inOverwrite);
    // Written only along with a size, so that a missing unit alone doesn't count as an edit.
    if (changed)
        ioMeta.SetText(field("unit"), "pixel");
    return changed;
}

void ReportFileBusy()
{
    SDKErrors::SetSDKErrorString(
        zefkit::config::Localize("$$$/Nimbrel/Quillane/Importer/FileBusy=The file is busy, and couldn't be updated."));
}

void ReportMetadataWriteResult(KRX::Result inResult, std::atomic<bool>& outHasFailed)
{
    if (KRX::ResultSucceeded(inResult))
        return;
    // EditXMP looks at this flag to write again when the same edit is repeated. Nothing lowers it;
    // each write starts with a flag of its own.
    outHasFailed = true;
    if (inResult == kKRDiskFull)
        SDKErrors::SetSDKErrorString(zefkit::config::Localize(
            "$$$/Nimbrel/Quillane/Importer/DiskFull=The disk is full, and the file couldn't be updated."));
    else
        ReportFileBusy();
}

enum class WorkingCopy
{
    kWritable,
    kUnwritable,
    kUnread, ///< It stands for a packet that couldn't be read, and lacks what the file has.
};

/// A file that isn't writable may not even have been readable. As such a working copy takes no edit, nothing is lost
/// when it is read again; the file may have become writable.
WorkingCopy ReadAgainIfUnwritable(KRX::SharedObject<FileImporterData>& ioData, const KRX::String& inPath)
{
    if (ioData.Read()->mIsMetadataWritable)
        return WorkingCopy::kWritable;
    const FileXMP file = ReadXMPFromPath(inPath, false);
    // Tested before writability: a file may be writable and yet have a packet that can't be read,
    // and taking its copy would let the next write replace that packet.
    if (!file.mMeta || MetadataManager::HasUnreadablePacket(inPath))
        return WorkingCopy::kUnread;
    if (!file.mIsWritable)
        return WorkingCopy::kUnwritable;
    const auto data = ioData.Write();
    data->mXMPMeta = file.mMeta;
    data->mIsMetadataWritable = true;
    return WorkingCopy::kWritable;
}

/// Makes the edit on a copy of the record and the working copy.
bool WouldChange(const FileImporterData& inData, const std::function<bool(FileImporterData&)>& inEdit)
{
    // Copying the record shares the XMP tree, so an edit on the plain copy would alter the real
    // one. Serializing and parsing gives the trial a tree of its own.
    FileImporterData trial = inData;
    trial.mXMPMeta = XMP::Meta::Parse(inData.mXMPMeta.Serialize());
    return inEdit(trial);
}
} // namespace

bool FileImporter::CanWriteMetaData() const
{
    const auto writesMetaData = [&](const FileDesc& inFormat)
    { return inFormat.mFileType == GetFileType() && (inFormat.mFlags & kFileDescFlagWritesMetaData) != 0; };
    // Three things must hold: a format of this file type declares that it writes metadata, the
    // directory is writable, and the file isn't read-only.
    const KRX::String path = GetFilePath();
    return std::ranges::any_of(GetFormats(*GetModule().Query<IMediaModule>()), writesMetaData) &&
           KRX::Directory::IsDirectoryWriteable(KRX::PathUtils::GetFullDirectoryPart(path)) &&
           !KRX::PathUtils::IsReadOnly(path);
}

bool FileImporter::CanWriteXMP() const
{
    // The flag dates from the last read, whereas the read-only state is looked up now, as it may
    // have changed since.
    const bool wasWritable = mData.Read()->mIsMetadataWritable;
    return wasWritable && !KRX::PathUtils::IsReadOnly(GetFilePath());
}

KRX::Result FileImporter::SetLoggingInfo(KRX::Time inStartTimecode, KRX::Time inAltTimecode,
                                         const KRX::String& inTapeName, const KRX::String& inAltTapeName,
                                         const KRX::String& inLogComment, KRX::FrameRate inRate, bool inDropFrame)
{
    // The rate is stored as scale and sample size, such as 30000 and 1001 for 29.97, because
    // TakeTimecodesFromXMP needs both to parse the timecode texts.
    const TDB_TimeRecord timeBase = ConvertFrameRateToTDB(inRate);
    const KRX::TimecodeFormat format = GetTimecodeFormatForRate(inRate, inDropFrame);
    const std::pair<XMP::Path, KRX::String> properties[] = {
        {MediaProperty(kStartTimeScale), UInt32ToString(static_cast<std::uint32_t>(timeBase.mScale))},
        {MediaProperty(kStartTimeSampleSize), LongToString(timeBase.mSampleSize)},
        {MediaProperty(kStartTimecode).Field(kTimeValue), KRX::Timecode(inStartTimecode, inRate, format).GetString()},
        {MediaProperty(kAltTimecode).Field(kTimeValue), KRX::Timecode(inAltTimecode, inRate, format).GetString()},
        {MediaProperty(kTapeName), inTapeName},
        {MediaProperty(kAltTapeName), inAltTapeName},
        {MediaProperty(kLogComment), inLogComment},
    };

    const KRX::Result result = EditXMP(
        [&](FileImporterData& ioData)
        {
            bool changed = false;
            // With SetIfDifferent rather than SetIfGiven, an empty tape name or comment clears the
            // stored one.
            for (const auto& [path, text] : properties)
                changed |= SetIfDifferent(ioData.mXMPMeta, path, UTF16ToValidUTF8(text));
            if (!changed)
                return false;
            // The record repeats these values beside the XMP, and the accessors read only the
            // record. Setting both in one edit keeps them in step.
            ioData.mStartTimecode = inStartTimecode;
            ioData.mAltTimecode = inAltTimecode;
            ioData.mTapeName = inTapeName;
            ioData.mAltTapeName = inAltTapeName;
            ioData.mLogComment = inLogComment;
            ioData.mIsDropFrame = inDropFrame;
            return true;
        });
    // Posted whether or not the write succeeded, and also when nothing changed.
    KRX::StationUtils::PostMessageToUIThread(mStationID, TWL::MediaMetaDataLoggingInfoChangedMessage());
    return result;
}

KRX::Result FileImporter::WriteLoggingMetaData(const TWL::LoggingSource& inLogging, const TWL::CodecSource* inCodecs)
{
    return EditXMP(
        [&](FileImporterData& ioData)
        {
            WriteLoggingPropertiesToXMP(ioData.mXMPMeta, inLogging, inCodecs);
            WriteStreamPropertiesToXMP(ioData.mXMPMeta, true);
            // Claims a change in any case, so the file is written even if each property already
            // had its value; UpdateLoggingMetaData writes only for a difference or after a failed
            // write.
            return true;
        });
}

KRX::Result FileImporter::UpdateLoggingMetaData(const TWL::LoggingSource& inLogging, const TWL::CodecSource* inCodecs,
                                                bool inSkip)
{
    if (inSkip)
        return kKRSuccess;
    const KRX::Result result = EditXMP(
        [&](FileImporterData& ioData)
        {
            // Kept in a variable so that both writers run: on the right of || this call would be
            // skipped once a logging property had changed.
            const bool haveStreamsChanged = WriteStreamPropertiesToXMP(ioData.mXMPMeta, true);
            return WriteLoggingPropertiesToXMP(ioData.mXMPMeta, inLogging, inCodecs) || haveStreamsChanged;
        });
    KRX::StationUtils::PostMessageToUIThread(mStationID, TWL::MediaMetaDataLoggingInfoChangedMessage());
    return result;
}

KRX::Result FileImporter::FillMissingStreamMetaData()
{
    const auto fill = [&](FileImporterData& ioData)
    {
        bool changed = WriteStreamPropertiesToXMP(ioData.mXMPMeta, false);
        // SetFrameRate overwrites, so the check for an existing rate has to be made here.
        if (const auto video = GetVideoStream(0); video && !ioData.mXMPMeta.Has(MediaProperty(kVideoFrameRate)))
            changed |= SetFrameRate(ioData.mXMPMeta, video->GetFrameRate());
        return changed;
    };
    // An XMP::Error thrown on the way comes back as success.
    return EditXMP(fill, kKRSuccess);
}

// Takes the first video and the first audio stream; a missing one leaves its properties alone. The
// frame rate isn't among them, so callers that need it set it themselves.
bool FileImporter::WriteStreamPropertiesToXMP(XMP::Meta& ioMeta, bool inOverwrite) const
{
    bool changed = false;
    const auto set = [&](const char* inName, const std::string& inText)
    { changed |= SetIfGiven(ioMeta, MediaProperty(inName), inText, inOverwrite); };
    if (const KRX::InterfaceRef<VideoImporterStream> video = GetVideoStream(0))
    {
        changed = SetFrameSize(ioMeta, video->GetFrameRect(), inOverwrite);
        set(kPixelAspectRatio, PixelAspectRatioToText(video->GetPixelAspectRatio()));
        set(kVideoFieldOrder, GetFieldOrderName(video->GetFieldType()));
        set(kVideoAlphaMode, GetAlphaModeName(video->GetAlphaType()));
    }
    if (const KRX::InterfaceRef<AudioImporterStream> audio = GetAudioStream(0))
    {
        const std::uint32_t channelCount = SNW::GetChannelCountForChannelType(audio->GetChannelType());
        set(kAudioSampleRate, UTF16ToValidUTF8(DoubleToString(audio->GetFrameRate().GetValue())));
        set(kAudioSampleType, GetAudioSampleTypeName(audio->GetSampleType()));
        set(kAudioChannelType, UTF16ToValidUTF8(GetAudioChannelTypeString(channelCount)));
    }
    return changed;
}

void FileImporter::WriteCreateDate(std::time_t inDate, KRX::Time inTimeOfDay)
{
    // Changes the working copy alone; the date reaches the file when a later edit causes a write.
    mData.Write()->mXMPMeta.SetText({XMP::Schema::kBasic, kCreateDate}, CreateDateToText(inDate, inTimeOfDay));
}

KRX::Result FileImporter::ReplaceXMP(const KWK::BinaryData& inPacket)
{
    return EditXMP(
        [&](FileImporterData& ioData)
        {
            // The packet may be that of another file, which this one doesn't become by getting it.
            XMP::Meta meta = XMP::Meta::Parse(inPacket);
            // Has to come before the move, while the record still holds the old identity. A packet
            // that fails to parse never gets this far, and the working copy stays.
            XMP::Document(meta).TakeIdentityFrom(ioData.mXMPMeta);
            ioData.mXMPMeta = std::move(meta);
            return true;
        });
}

KRX::Result FileImporter::SerializeXMP(KWK::BinaryData& outPacket) const
try
{
    const KRX::AutoLock lock(GetLock());
    outPacket = mData.Read()->mXMPMeta.Serialize();
    return outPacket.empty() ? kKRFailed : kKRNoError;
}
catch (const XMP::Error&)
{
    return kKRFailed;
}

KRX::Result FileImporter::EditXMP(const std::function<bool(FileImporterData&)>& inEdit, KRX::Result inOnError)
try
{
    const KRX::AutoLock lock(GetLock());

    // A working copy that stands for a packet that couldn't be read takes no edit: once the file could be written,
    // the copy would replace what the file has. That of a file that merely can't be written keeps the edit for as
    // long as it lives, and the write says why it failed.
    if (!Pelorin::GetLoadImportersInSeparateProcess() &&
        ReadAgainIfUnwritable(mData, GetFilePath()) == WorkingCopy::kUnread)
    {
        // An edit that would change nothing loses nothing by not being made, so it counts as done.
        if (!WouldChange(*mData.Read(), inEdit))
            return kKRSuccess;
        ReportFileBusy();
        return kKRFailed;
    }
    // The guard ends with the statement; WriteXMPToFile takes its own.
    const bool hasChanged = inEdit(*mData.Write());

    // An edit that is made again after its write failed changes nothing here, and is still missing from the file.
    const std::shared_ptr<std::atomic<bool>> hasWriteFailed = mData.Read()->mHasWriteFailed;
    return hasChanged || (hasWriteFailed && *hasWriteFailed) ? WriteXMPToFile() : kKRSuccess;
}
catch (const XMP::Error&)
{
    return inOnError;
}

KRX::Result FileImporter::WriteXMPToFile()
{
    // The callback shares ownership, so the flag is still there when a queued write answers late.
    // A new flag for each write keeps the answer to an older one from marking this one as failed.
    const auto hasFailed = std::make_shared<std::atomic<bool>>(false);
    mData.Write()->mHasWriteFailed = hasFailed;
    const auto report = [hasFailed](KRX::Result inResult) { ReportMetadataWriteResult(inResult, *hasFailed); };

    KRX::Result result = kKRFailed;
    if (Pelorin::GetLoadImportersInSeparateProcess())
    {
        const KWK::BinaryData packet = mData.Read()->mXMPMeta.Serialize();
        result = GetModule()->GetRemoteValue(mRemoteID, std::string(packet.begin(), packet.end()));
    }
    else
    {
        // Here rather than in the writer, so that the file has its IDs also while the packet waits. The working copy
        // takes them too, under the record's lock: its copies share its tree.
        const KRX::String path = GetFilePath();
        KWK::BinaryData packet;
        {
            // The packet is serialized under the same guard that sets the IDs, so no other edit
            // comes between. The guard is gone before the instances are closed.
            const auto data = mData.Write();
            EnsureIDsKeepingDerivedOnes(data->mXMPMeta, path);
            packet = data->mXMPMeta.Serialize();
        }
        CloseInstancesForWrite();
        result = MetadataManager::QueueWrite(path, std::move(packet), true, report, MetadataManager::kNoRetryLimit);
    }
    // Reports the immediate result, which for the remote process is the only report; the queue has
    // the callback for its own.
    report(result);
    return result;
}

void FileImporter::CloseInstancesForWrite()
{
    if (const KRX::InterfaceRef<TWL::ITarnwell> tarnwell = TWL::GetTarnwell())
        tarnwell->GetFileService()->ReleaseFile(GetFilePath());
    QuietInstances(QuietReason::kRequested);
}
} // namespace QLN
