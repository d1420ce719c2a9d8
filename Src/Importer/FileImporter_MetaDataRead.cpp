/*
 * Fills the importer's shared record with metadata from the file's XMP and, for timecodes, tape
 * names and the log comment, from the plug-in, and hands it out through accessors. RefreshMetaData
 * puts the XMP working copy into the record, which ReadLoggingInfoFromXMP then parses without
 * touching the file. Where the XMP yields no timecode, the plug-in is asked instead. The record is
 * reached through guards from mData.Write() and mData.Read(), and a guard should end before a
 * method is called that takes its own.
 */
#include "QLN/Inc/Importer/FileImporter.h"

#include "KRXFoundation/FourCC.h"
#include "KRXFoundation/StringUtils.h"
#include "SDK/ImporterSDK.h"
#include "Socketry/SDKConversions.h"
#include "Src/Importer/FileImporterData.h"
#include "Src/Importer/PrivateAtoms.h"
#include "Src/Importer/ScopedUnquiet.h"
#include "Src/Importer/VideoImporterStream.h"
#include "Src/Metadata/Identity.h"
#include "Src/Metadata/PacketFile.h"
#include "Src/Metadata/XMPValues.h"
#include "Src/TextUtils.h"
#include "Tarnwell/Tarnwell.h"

namespace QLN
{
namespace
{
constexpr std::int32_t kDVCodecSubtype = KRX::FourCC("dvsd");

bool IsMetadataWriteAllowed()
{
    const KRX::InterfaceRef<TWL::ITarnwell> tarnwell = TWL::GetTarnwell();
    return tarnwell && tarnwell->GetApplicationSettings()->IsMetadataWriteAllowed();
}

// Absent and empty look alike to the caller; use GetText itself where the difference counts.
std::string GetMediaText(const XMP::Meta& inMeta, const char* inName)
{
    return inMeta.GetText(MediaProperty(inName)).value_or("");
}

// By convention a semicolon marks drop-frame: 01:00:00;02 is, 01:00:00:02 isn't. An empty text
// counts as drop-frame as well.
bool IsDropFrameText(std::string_view inTimecode)
{
    return inTimecode.empty() || inTimecode.find(';') != std::string_view::npos;
}

std::optional<KRX::Time> ParseTimecode(std::string_view inText, KRX::FrameRate inRate, bool inDropFrame)
{
    const KRX::Time time = KRX::Timecode::StringToTime(KRX::MakeString(inText), inRate,
                                                       Importer::GetTimecodeFormatForRate(inRate, inDropFrame));
    return time != KRX::kTime_Invalid ? std::optional(time) : std::nullopt;
}

/// Answers whether the XMP gave a timecode.
bool TakeTimecodesFromXMP(FileImporterData& ioData)
{
    const XMP::Meta& meta = ioData.mXMPMeta;
    // The timecode texts count frames, so they mean nothing without the rate. Scale 30000 and
    // sample size 1001 stand for 29.97; a rate of zero ends the attempt before the record is
    // touched.
    const KRX::FrameRate rate =
        ConvertTDBToFrameRate({0, ParseInt(GetMediaText(meta, FileImporter::kStartTimeScale)),
                               ParseInt(GetMediaText(meta, FileImporter::kStartTimeSampleSize))});
    if (rate == KRX::kFrameRate_Zero)
        return false;

    std::optional<KRX::Time> start;
    if (const auto text = meta.GetText(MediaProperty(FileImporter::kStartTimecode).Field(FileImporter::kTimeValue)))
    {
        // Set before parsing, since the alternate timecode further down is read with the same
        // flag. Without a start text the flag stays as the record had it.
        ioData.mIsDropFrame = IsDropFrameText(*text);
        start = ParseTimecode(*text, rate, ioData.mIsDropFrame);
        ioData.mStartTimecode = start.value_or(ioData.mStartTimecode);
    }

    const auto text = meta.GetText(MediaProperty(FileImporter::kAltTimecode).Field(FileImporter::kTimeValue));
    const std::optional<KRX::Time> alternate = text ? ParseTimecode(*text, rate, ioData.mIsDropFrame) : std::nullopt;
    if (alternate)
    {
        ioData.mAltTimecode = *alternate;
        // The alternate counts only beside a valid start, which may also be one the record already
        // held. The flag is raised here but never lowered.
        ioData.mHasAltTimecode |= ioData.mStartTimecode != KRX::kTime_Invalid;
    }
    return start || alternate;
}

bool TakeLoggingInfoFromXMP(FileImporterData& ioData)
{
    const auto take = [&](const char* inName, KRX::String& ioText)
    {
        // A property that is present but empty clears the field; an absent one leaves it.
        if (const std::optional<std::string> text = ioData.mXMPMeta.GetText(MediaProperty(inName)))
            ioText = KRX::MakeString(*text);
    };
    take(FileImporter::kTapeName, ioData.mTapeName);
    take(FileImporter::kAltTapeName, ioData.mAltTapeName);
    take(FileImporter::kLogComment, ioData.mLogComment);
    // The answer speaks of timecodes alone: tape names and comment have been taken even when it is
    // false.
    return TakeTimecodesFromXMP(ioData);
}

void TakeLoggingInfo(FileImporterData& ioData, const PluginLoggingInfoRecord& inRecord, KRX::FrameRate inStreamRate)
{
    // With a scale of zero there is no rate to convert, and the stream's is used.
    const auto parse = [&](std::string_view inText, std::uint32_t inScale, std::uint32_t inSampleSize)
    {
        const TDB_TimeRecord base{0, static_cast<std::int32_t>(inScale), static_cast<std::int32_t>(inSampleSize)};
        return ParseTimecode(inText, inScale > 0 ? ConvertTDBToFrameRate(base) : inStreamRate, ioData.mIsDropFrame);
    };

    // The lambda reads this flag from the record, so it has to be set before the first timecode is
    // parsed.
    ioData.mIsDropFrame = IsDropFrameText(inRecord.mTimecode);
    if (const auto start = parse(inRecord.mTimecode, inRecord.mScale, inRecord.mSampleSize))
    {
        ioData.mStartTimecode = *start;
        const auto alternate = parse(inRecord.mAltTimecode, inRecord.mAltScale, inRecord.mAltSampleSize);
        ioData.mAltTimecode = alternate.value_or(ioData.mAltTimecode);
        ioData.mHasAltTimecode |= alternate.has_value();
    }
    // Unlike the timecodes, these are replaced whatever the plug-in gave, empty texts included.
    ioData.mTapeName = KRX::MakeString(inRecord.mReelName);
    ioData.mAltTapeName = KRX::MakeString(inRecord.mAltReelName);
    ioData.mLogComment = KRX::MakeString(inRecord.mLogComment);
}

/// DV carries film on an NTSC tape, whose timecode counts the tape's frames.
KRX::FrameRate GetTimecodeRate(const VideoImporterStream& inStream)
{
    const bool isFilmOnTape =
        inStream.GetFrameRate() == KRX::kFrameRate_23976 && inStream.GetCodecSubtype() == kDVCodecSubtype;
    return isFilmOnTape ? KRX::kFrameRate_VideoNTSC : inStream.GetFrameRate();
}

void TakeLoggingMetaData(const XMP::Meta& inMeta, TWL::LoggingMetaData& ioLogging)
{
    // Empty text is skipped here, so what the caller filled in survives. Absent media properties,
    // which GetMediaText turns into empty text, are passed over the same way.
    const auto take = [](const std::optional<std::string>& inText, KRX::String& ioText)
    {
        if (inText && !inText->empty())
            ioText = KRX::MakeString(*inText);
    };
    take(GetMediaText(inMeta, FileImporter::kTapeName), ioLogging.mTapeName);
    take(inMeta.GetDefaultText({XMP::Schema::kDublinCore, FileImporter::kTitle}), ioLogging.mTitle);
    take(inMeta.GetDefaultText({XMP::Schema::kDublinCore, FileImporter::kDescription}), ioLogging.mDescription);
    take(GetMediaText(inMeta, FileImporter::kScene), ioLogging.mScene);
    take(GetMediaText(inMeta, FileImporter::kShotName), ioLogging.mShotName);
    take(GetMediaText(inMeta, FileImporter::kLogComment), ioLogging.mLogComment);
    take(GetMediaText(inMeta, FileImporter::kComment), ioLogging.mComment);
    take(GetMediaText(inMeta, FileImporter::kClient), ioLogging.mClient);
    if (const auto date = XMP::DateTime::FromText(GetMediaText(inMeta, FileImporter::kShotDate)))
        ioLogging.mShotDate = date->ToTime();
    // Overwritten in any case: without the property the caller's value becomes false.
    ioLogging.mGood = inMeta.GetBool(MediaProperty(FileImporter::kGood)).value_or(false);
}
} // namespace

void FileImporter::RefreshMetaData()
{
    const KRX::String path = GetFilePath();
    // A failed read leaves the previous working copy and its derived fields in place. The guard
    // inside ends with the block, before the next one is taken.
    if (const FileXMP file = ReadXMPFromPath(path, IsMetadataWriteAllowed()); file.mMeta)
    {
        const auto data = mData.Write();
        data->mXMPMeta = file.mMeta;
        data->mIsMetadataWritable = file.mIsWritable;
        // The failure flag belongs to a write of the old copy; kept, it could make EditXMP write
        // the new one without a change.
        data->mHasWriteFailed = nullptr;
        data->mPixelAspectRatio = ParsePixelAspectRatio(GetMediaText(file.mMeta, kPixelAspectRatio));
        data->mFieldOrder = ParseFieldOrder(GetMediaText(file.mMeta, kVideoFieldOrder));
        data->mPreviewRenderOriginalHadNoAlpha =
            file.mMeta.GetBool(MediaProperty(kPreviewRenderOriginalHadNoAlpha)).value_or(false);
    }

    // Also after a failed read: files without IDs would all be one and the same to the caches.
    const auto data = mData.Write();
    const DocumentIDs ids = GetDocumentIDs(data->mXMPMeta, path);
    data->mDocumentID = ids.mDocumentID;
    data->mContentStateID = ids.mContentStateID;
}

KRX::Result FileImporter::ReadLoggingInfoFromXMP(const KWK::BinaryData& inPrivateData, KRX::FrameRate inRate,
                                                 std::uint32_t inFileStream)
{
    // The guard lives only for this statement, so the plug-in path can take its own.
    const bool hasTimecode = TakeLoggingInfoFromXMP(*mData.Write());
    return hasTimecode ? kKRSuccess : ReadLoggingInfoFromPlugin(inPrivateData, inRate, inFileStream);
}

KRX::Result FileImporter::ReadLoggingInfoFromPlugin(const KWK::BinaryData& inPrivateData, KRX::FrameRate inRate,
                                                    std::uint32_t inFileStream)
{
    const KRX::InterfaceRef<IImporterInstance> instance = GetInstance(inFileStream);
    const LockedUnquiet held(instance);
    if (held.Failed())
        return held.GetResult();

    PluginLoggingInfoRecord record{};
    // Fetched only once the instance is held, as opening the file may give the plug-in other
    // private data.
    record.mPrivateData = instance->GetPrivateData();
    record.mSettings = KWK::BytesOrNull(inPrivateData);
    record.mRequest = 1;
    const KRX::Result result = instance->CallSelector(inPrivateData, kImportCallReadLoggingInfo, &record);
    // A plug-in without this call is no failure; the record keeps what it has.
    if (result == kKRUnsupported)
        return kKRNoError;

    if (KRX::ResultSucceeded(result) && IsValidTimeInfoRecord(record))
    {
        const KRX::InterfaceRef<VideoImporterStream> video = GetVideoStreamOf(inFileStream);
        TakeLoggingInfo(*mData.Write(), record, video ? GetTimecodeRate(*video) : inRate);
    }
    return result;
}

KRX::Result FileImporter::GetLoggingMetaData(TWL::LoggingMetaData& ioLogging) const
{
    const KRX::AutoLock lock(GetLock());
    try
    {
        // A property that throws ends the taking there: the fields before it are filled, and the
        // result is success all the same.
        TakeLoggingMetaData(mData.Read()->mXMPMeta, ioLogging);
    }
    catch (const XMP::Error&)
    {
        // What can't be read counts as absent.
    }
    return kKRSuccess;
}

// Each of these accessors takes its own guard for one field, so values fetched by two calls may
// stem from different states if an edit falls between them.
KRX::Time FileImporter::GetStartTimecode() const
{
    return mData.Read()->mStartTimecode;
}

KRX::Time FileImporter::GetAltTimecode() const
{
    return mData.Read()->mAltTimecode;
}

KRX::String FileImporter::GetLogComment() const
{
    return mData.Read()->mLogComment;
}

KRX::String FileImporter::GetTapeName() const
{
    return mData.Read()->mTapeName;
}

KRX::String FileImporter::GetAltTapeName() const
{
    return mData.Read()->mAltTapeName;
}

bool FileImporter::IsDropFrame() const
{
    return mData.Read()->mIsDropFrame;
}

KWK::PixelAspectRatio FileImporter::GetPixelAspectRatio() const
{
    return mData.Read()->mPixelAspectRatio;
}

KWK::FieldOrder FileImporter::GetFieldOrder() const
{
    return mData.Read()->mFieldOrder;
}

// Can be false although GetAltTimecode has a value, namely when the XMP gave an alternate but no
// start was valid.
bool FileImporter::HasAltTimecode() const
{
    return mData.Read()->mHasAltTimecode;
}

std::vector<TWL::TimeRange> FileImporter::GetTimeRanges() const
{
    return mData.Read()->mTimeRanges;
}

bool FileImporter::GetPreviewRenderOriginalHadNoAlpha() const
{
    return mData.Read()->mPreviewRenderOriginalHadNoAlpha;
}

KRX::ImmutableString FileImporter::GetStationName() const
{
    return GetStationID();
}
} // namespace QLN
