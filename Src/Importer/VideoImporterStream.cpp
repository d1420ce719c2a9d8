/*
 * Turns a plug-in's file record into the stream's fixed description and answers questions from it.
 * The constructor converts the record field by field, then asks the plug-in for its pixel formats
 * and, for each of them, its preferred frame sizes. The size getters look those lists up later
 * without calling the plug-in again. The last two methods hold times to the stream's final frame
 * for the code that fetches and draws.
 */
#include "Src/Importer/VideoImporterStream.h"

#include "Pixmere/RastelConversions.h"
#include "QLN/Inc/Importer/IImporterInstance.h"
#include "SDK/FileRecords.h"
#include "SDK/VideoRecords.h"
#include "Socketry/SDKConversions.h"
#include "Src/Importer/MatteColor.h"
#include "Src/Importer/PluginBufferSize.h"
#include "Src/Importer/VideoTiming.h"
#include "zefkit/Contract.h"

namespace QLN
{
namespace
{
/// A plug-in that never ends a list is cut off here.
constexpr std::size_t kMaxListLength = 256;

constexpr std::int32_t kMinFullSizeWidth = 640;
constexpr std::int32_t kMinFullSizeHeight = 480;

// The still count is tested first, so a numbered sequence is timed even if the record of its first
// file says still.
KWK::SourceKind ReadSourceKind(const FileInfoRecord& inRecord, std::int32_t inStillCount)
{
    if (inStillCount > 1)
        return KWK::SourceKind::kTimed;
    if (inRecord.mIsStill != 0)
        return KWK::SourceKind::kStill;
    return inRecord.mDurationKind != kDurationKindFixed ? KWK::SourceKind::kOpenEnded : KWK::SourceKind::kTimed;
}

// Only a still has its unknown field order replaced by progressive; a moving stream goes on
// reporting unknown until SetFieldType is called.
KWK::FieldOrder ReadFieldType(const FileInfoRecord& inRecord)
{
    const KWK::FieldOrder order = SDKToTWLFieldType(inRecord.mFieldType);
    return order == KWK::FieldOrder::kUnknown && inRecord.mIsStill != 0 ? KWK::FieldOrder::kProgressive : order;
}

/// A size that no picture may have states no preference.
KRX::Rect ReadPreferredRect(const FrameSizeRecord& inRecord)
{
    const bool isUsable = IsAcceptableFrameSize(inRecord.mWidth, inRecord.mHeight);
    return isUsable ? KRX::Rect::OfSize(inRecord.mWidth, inRecord.mHeight) : KRX::Rect();
}
} // namespace

// Members are initialised in the order of the class, not of this list. mPulldownCadence reads
// mHasPulldown and so has to stay declared after it. Without pulldown the record's cadence is
// ignored.
VideoImporterStream::VideoImporterStream(const FileInfoRecord& inRecord, KWK::PixelAspectRatio inPixelAspectRatio,
                                         const ImportSettings& inCreationSettings,
                                         KRX::InterfaceRef<IImporterInstance> inInstance,
                                         const KWK::BinaryData& inPrivateData, std::int32_t inStillCount)
    : mInstance(std::move(inInstance)), mCreationSettings(inCreationSettings), mStillCount(inStillCount),
      mSourceKind(ReadSourceKind(inRecord, inStillCount)),
      mTiming(ReadTiming(inRecord, inCreationSettings.mVideoRate, inStillCount)), mSampleSize(inRecord.mSampleSize),
      mFrameRect(KRX::Rect::OfSize(inRecord.mWidth, inRecord.mHeight)), mPixelAspectRatio(inPixelAspectRatio),
      mFieldType(ReadFieldType(inRecord)), mAlpha(ReadAlpha(inRecord)), mAlphaInverted(inRecord.mAlphaInverted != 0),
      mPixelAspectRatioGuessed((inRecord.mGuessFlags & kGuessFlagPixelAspectRatio) != 0),
      mFieldTypeGuessed((inRecord.mGuessFlags & kGuessFlagFieldOrder) != 0),
      mAlphaTypeGuessed((inRecord.mGuessFlags & kGuessFlagAlpha) != 0), mSupportsAsync(inRecord.mSupportsAsync != 0),
      mCanFetchFrames(inRecord.mCanFetchFrames != 0), mIsRollCrawl(inRecord.mIsRollCrawl != 0),
      mOptionFlag(inRecord.mOptionFlag != 0), mHasPulldown(inRecord.mHasPulldown != 0),
      mPulldownCadence(SDKToTWLPulldownCadence(mHasPulldown ? inRecord.mPulldownCadence : kSDKCadenceNone)),
      mCodecSubtype(inRecord.mCodecSubtype)
{
    EnumeratePixelFormats(inPrivateData);
}

VideoImporterStream::~VideoImporterStream() = default;

VideoImporterStream::Timing VideoImporterStream::ReadTiming(const FileInfoRecord& inRecord,
                                                            KRX::FrameRate inSequenceRate, std::int32_t inStillCount)
{
    // Each file of a numbered sequence lasts one frame at the sequence rate, whatever the record
    // says of time: 48 files at 24 frames a second last 2 seconds.
    if (inStillCount > 1)
        return {inSequenceRate, KRX::Time::FromFrames(inStillCount, inSequenceRate), KRX::kTime_Zero};
    const KRX::FrameRate rate = ReadVideoRate(inRecord);
    return {rate, ReadVideoDuration(inRecord), KRX::Time::FromFrames(inRecord.mStartFrames, rate)};
}

VideoImporterStream::Alpha VideoImporterStream::ReadAlpha(const FileInfoRecord& inRecord)
{
    Alpha alpha{.mType = SDKToTWLAlphaType(inRecord.mAlphaType),
                .mVariant = inRecord.mAlphaType == kSDKAlphaStraightVariant};
    // Other alpha types keep the matte colour 0 of the member's initialiser.
    if (alpha.mType == KWK::AlphaType::kPremultipliedWhite)
        alpha.mMatteColor = MatteColor::kWhite;
    else if (alpha.mType == KWK::AlphaType::kPremultipliedColor)
        alpha.mMatteColor = MatteColor::Read(inRecord);
    return alpha;
}

// Holds the instance's lock over both loops, as EnumerateFrameSizes calls the plug-in too but
// takes no lock itself. The number of formats found so far is the next index, passed as a
// pointer-sized integer: after three formats the plug-in is asked for index 3.
void VideoImporterStream::EnumeratePixelFormats(const KWK::BinaryData& inContext)
{
    const KRX::AutoLock lock(mInstance->GetLock());
    while (mPixelFormats.size() < kMaxListLength)
    {
        // The record is made anew for each call with no format in it, so a plug-in that answers OK
        // but writes nothing ends the list instead of repeating its last format.
        PixelFormatRecord record{mInstance->GetPrivateData(), kSDKPixelFormatNone};
        void* const index = reinterpret_cast<void*>(mPixelFormats.size());
        if (CallPlugin(inContext, kImportCallEnumeratePixelFormat, index, &record) != kImportResultOk ||
            record.mPixelFormat == kSDKPixelFormatNone)
            break;
        mPixelFormats.push_back(PXM::SDKToTWLPixelFormat(record.mPixelFormat));
    }
    // The list is never left empty, so there is at least one format for which sizes are looked up
    // below.
    if (mPixelFormats.empty())
        mPixelFormats.push_back(KWK::PixelFormat::kBGRA);

    // If two entries convert to the same format, the sizes are asked for twice, but emplace keeps
    // the first answer.
    for (const KWK::PixelFormat format : mPixelFormats)
        mPreferredFrameRects.emplace(format, EnumerateFrameSizes(format, inContext));
}

std::vector<KRX::Rect> VideoImporterStream::EnumerateFrameSizes(KWK::PixelFormat inFormat,
                                                                const KWK::BinaryData& inContext) const
{
    std::vector<KRX::Rect> sizes;
    // Continue means that more sizes follow, while OK comes with the last one, which counts as
    // well: Continue, Continue, OK gives three sizes. Any other answer ends the list and adds
    // nothing.
    for (std::int32_t answer = kImportResultContinue; answer == kImportResultContinue && sizes.size() < kMaxListLength;)
    {
        FrameSizeRecord record{};
        record.mPrivateData = mInstance->GetPrivateData();
        record.mContext = KWK::BytesOrNull(inContext);
        record.mPixelFormat = PXM::TWLToSDKPixelFormat(inFormat);
        record.mIndex = static_cast<std::int32_t>(sizes.size());
        answer = CallPlugin(inContext, kImportCallEnumerateFrameSize, &record);
        // An unusable size is still added, as an empty rectangle. The length of the list is the
        // next index, so leaving it out would ask for the same index again.
        if (answer == kImportResultOk || answer == kImportResultContinue)
            sizes.push_back(ReadPreferredRect(record));
    }
    // One empty rectangle stands for no preference, so a listed format has a count of at least 1.
    if (sizes.empty())
        sizes.emplace_back();
    return sizes;
}

// Null for a format that is not in the list. The pointer leads into the map, which is filled
// during construction and holds for as long as the stream lives.
const std::vector<KRX::Rect>* VideoImporterStream::FindPreferredFrameRects(KWK::PixelFormat inFormat) const
{
    const auto iter = mPreferredFrameRects.find(inFormat);
    const bool found = zefkit::Ensure(iter != mPreferredFrameRects.end(), "iter != mPreferredFrameRects.end()");
    return found ? &iter->second : nullptr;
}

std::uint32_t VideoImporterStream::GetPreferredFrameRectCount(KWK::PixelFormat inFormat) const
{
    const auto* const rects = FindPreferredFrameRects(inFormat);
    return rects != nullptr ? static_cast<std::uint32_t>(rects->size()) : 0;
}

KRX::Rect VideoImporterStream::GetPreferredFrameRect(KWK::PixelFormat inFormat, std::uint32_t inIndex) const
{
    const auto* const rects = FindPreferredFrameRects(inFormat);
    // The null test has to come first, as the index check reads the list. Either failure gives an
    // empty rectangle, the same value as no preference.
    if (rects == nullptr || !zefkit::Ensure(inIndex < rects->size(), "inIndex < iter->second.size()"))
        return {};
    return (*rects)[inIndex];
}

bool VideoImporterStream::CanDoContinuousTime() const
{
    return mInstance->GetModule()->CanDoContinuousTime();
}

// Both limits are inclusive and both must be met: 640x480 passes, 1920x400 does not. A numbered
// sequence can pass, as its kind is timed.
bool VideoImporterStream::IsFullSizeFileVideo() const
{
    return !mInstance->GetModule()->HasNoFile() && mSourceKind == KWK::SourceKind::kTimed && !CanDoContinuousTime() &&
           mFrameRect.GetWidth() >= kMinFullSizeWidth && mFrameRect.GetHeight() >= kMinFullSizeHeight;
}

std::int32_t VideoImporterStream::CallPlugin(const KWK::BinaryData& inContext, std::int32_t inSelector, void* ioParam1,
                                             void* ioParam2) const
{
    return mInstance->GetModule()->CallInstance(mInstance->GetRemoteID(), inContext, inSelector, ioParam1, ioParam2);
}

// Frames count from 0, so a duration of 100 frames gives 99.
std::int64_t VideoImporterStream::GetLastFrame() const
{
    // A stream shorter than a frame still has its frame 0.
    return std::max<std::int64_t>(mTiming.mDuration.ToFrame64(mTiming.mFrameRate) - 1, 0);
}

KRX::Time VideoImporterStream::ClampToLastFrame(KRX::Time inTime) const
{
    // A single still has a rate of zero, at which a frame number stands for no time, so its time
    // is passed through.
    if (mTiming.mFrameRate == KRX::kFrameRate_Zero)
        return inTime;
    // Only the upper end is limited. With 100 frames at 25 a second the last one starts at 3.96
    // seconds, so 5 seconds becomes 3.96.
    return std::min(inTime, KRX::Time::FromFrames(GetLastFrame(), mTiming.mFrameRate));
}
} // namespace QLN
