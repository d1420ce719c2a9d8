/*
 * Brings the picture for one time into a given work frame. Draw builds one request record;
 * DrawFrame tries GetFrame and copies its result, or else has the plug-in draw straight into the
 * work frame. If the record asks for single fields, DrawSecondField then draws the next field into
 * a separate frame and merges its lines. The flag set in MakeImageRequest steers both the times in
 * the record and this second pass.
 */
#include "Src/Importer/VideoImporterStream.h"

#include "Pixmere/PixmereManipulators.h"
#include "Pixmere/RastelConversions.h"
#include "QLN/Inc/Importer/IImporterInstance.h"
#include "SDK/VideoRecords.h"
#include "Socketry/SDKConversions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QLN
{
namespace
{
using namespace PXM::PixmereManipulators;

constexpr std::int32_t kFieldsPerFrame = 2;
constexpr std::int32_t kNoBound = -1;

bool IsInterlaced(KWK::FieldOrder inOrder)
{
    return inOrder == KWK::FieldOrder::kUpperFirst || inOrder == KWK::FieldOrder::kLowerFirst;
}

/// The record's times have 32 bits, which a fine time base outgrows within hours. Wrapping would name an early frame.
std::int32_t Saturate(std::int64_t inValue)
{
    using Limits = std::numeric_limits<std::int32_t>;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(inValue, Limits::min(), Limits::max()));
}

void SetRequestTransform(ImageRequestRecord& ioRecord, const TWL::RenderTransform& inTransform)
{
    // The matrix and rectangle are copied as raw bytes, so a difference in size has to stop the
    // build; it would otherwise cut the data short or read past it.
    static_assert(sizeof ioRecord.mMatrix == sizeof inTransform.mMatrix &&
                  sizeof ioRecord.mMatrixRect == sizeof inTransform.mRect);
    ioRecord.mHasMatrix = 1;
    std::memcpy(ioRecord.mMatrix, &inTransform.mMatrix, sizeof ioRecord.mMatrix);
    std::memcpy(ioRecord.mMatrixRect, &inTransform.mRect, sizeof ioRecord.mMatrixRect);
}
} // namespace

// Every condition must hold, or whole frames are drawn. The second field lies between two frames
// of the stream, so the module has to be able to draw at such times.
bool VideoImporterStream::ShouldDrawFields(const TWL::RenderSettings& inSettings, KWK::FieldOrder inOutputFields) const
{
    return IsInterlaced(inOutputFields) && !inSettings.mDeinterlace &&
           inSettings.mQuality == KWK::RenderQuality::kBest && CanDoContinuousTime() &&
           mSourceKind != KWK::SourceKind::kStill;
}

KRX::Result VideoImporterStream::Draw(KRX::Time inTime, const RenderJob& inJob, const KWK::VideoFrameRef& ioWork,
                                      KWK::FieldOrder inOutputFields)
{
    const ImageRequestRecord record = MakeImageRequest(inTime, inJob, *ioWork, inOutputFields);
    KRX::Result result = DrawFrame(inTime, inJob, ioWork, record);
    // The second field is merged into the first picture, so it is drawn only once that has
    // succeeded.
    if (KRX::ResultSucceeded(result) && (record.mFlags & kImageFlagOneField) != 0)
        result = DrawSecondField(inJob, ioWork, record);

    // Reached after either pass, so a frame that listens for failures is told once, whichever
    // field failed. The result goes back to the caller as well.
    if (KRX::ResultFailed(result))
        if (const auto listener = ioWork.Query<PXM::IFrameDrawFailure>())
            listener->OnDrawFailed();
    return result;
}

KRX::Result VideoImporterStream::DrawFrame(KRX::Time inTime, const RenderJob& inJob, const KWK::VideoFrameRef& ioWork,
                                           const ImageRequestRecord& inRecord)
{
    // The work frame's own format and size are named first. The second entry accepts any format,
    // as the result is copied into the work frame anyway.
    const TWL::FrameFormats formats{{ioWork->GetPixelFormat(), KRX::Rect::OfSize(inRecord.mWidth, inRecord.mHeight)},
                                    {KWK::PixelFormat::kAny, {}}};
    KWK::VideoFrameRef frame;
    // A failure here is not reported; the plug-in's own drawing takes over and its result counts.
    if (KRX::ResultFailed(GetFrame(inTime, formats, ioWork->GetFieldType(), inJob.mContext, false, frame)))
        return LetPluginDraw(inJob.mContext, ioWork, inRecord);

    // The host may have put this very frame into the cache.
    return frame == ioWork ? kKRNoError : CopyFrame(frame, ioWork, inJob.mSettings.mQuality);
}

KRX::Result VideoImporterStream::DrawSecondField(const RenderJob& inJob, const KWK::VideoFrameRef& ioWork,
                                                 ImageRequestRecord inRecord) const
{
    const bool reverse = inJob.mSettings.mSpeed < 0;
    // Positions count fields here, so one sample size is half a frame. With 1001 units, frame 10
    // is at 20020 and its second field at 21021, or at 19019 when played in reverse. The sum is
    // made in 64 bits before it is limited.
    inRecord.mPosition = Saturate(inRecord.mPosition + (reverse ? -std::int64_t{mSampleSize} : mSampleSize));
    const KWK::VideoFrameRef half = ioWork->GetFieldFrame();
    if (!half)
        return kKROutOfMemory;
    const KRX::Result result = LetPluginDraw(inJob.mContext, half, inRecord);
    if (KRX::ResultFailed(result))
        return result;
    // The work frame already holds the first picture, and only the lines of the later field are
    // replaced: the lower ones if the upper field comes first.
    return CopyField(half, ioWork, inRecord.mFieldType == kSDKFieldUpperFirst ? Field::kLower : Field::kUpper);
}

/// The alpha is put right at once, so that all pixels are alike from here on, whichever way they came.
KRX::Result VideoImporterStream::LetPluginDraw(const KWK::BinaryData& inContext, const KWK::VideoFrameRef& ioFrame,
                                               ImageRequestRecord inRecord) const
{
    const PXM::PixelWorld world(ioFrame);
    if (!world.IsValid())
        return kKROutOfMemory;
    // Buffer fields are filled in here and not in MakeImageRequest, because the two fields are
    // drawn into different frames. The record is a copy, so the pointers do not outlast this call.
    // A frame that gives no layout is described with 0 bytes per row and per buffer.
    const auto layout = ioFrame.Query<PXM::IFramePixelLayout>();
    inRecord.mRowBytes = layout ? layout->GetRowBytes() : 0;
    inRecord.mBufferSize = inRecord.mRowBytes * inRecord.mHeight;
    inRecord.mPixels = world.GetPixels();
    inRecord.mRastel = world.GetRastel();
    inRecord.mWorld = world.GetWorld();
    inRecord.mPrivateData = mInstance->GetPrivateData();

    const KRX::Result result = mInstance->CallSelector(inContext, kImportCallDrawFrameIntoBuffer, &inRecord);
    if (KRX::ResultFailed(result))
        return result;
    // The plug-in has just overwritten the pixels, so a mark left from earlier ones no longer
    // holds and is cleared before the correction.
    ioFrame->SetAlphaCorrected(false);
    const KRX::Result fixed = FixAlphaInPlace(ioFrame);
    // The plug-in's own success code is passed on unless the correction fails.
    return KRX::ResultFailed(fixed) ? fixed : result;
}

ImageRequestRecord VideoImporterStream::MakeImageRequest(KRX::Time inTime, const RenderJob& inJob,
                                                         const KWK::IVideoFrame& inWork,
                                                         KWK::FieldOrder inOutputFields) const
{
    const KRX::Rect bounds = inWork.GetBounds();
    // Everything starts at zero: the flags are only ever added to below, and a still relies on it
    // for its times.
    ImageRequestRecord record{};
    // Source and destination get the same rectangle, so the request asks for no scaling.
    record.mWidth = record.mSourceWidth = bounds.GetWidth();
    record.mHeight = record.mSourceHeight = bounds.GetHeight();
    record.mLeft = record.mSourceLeft = bounds.mLeft;
    record.mTop = record.mSourceTop = bounds.mTop;
    record.mPixelFormat = PXM::TWLToSDKPixelFormat(inWork.GetPixelFormat());
    // Any order that is not interlaced, unknown included, is sent as progressive.
    record.mFieldType =
        TWLToSDKFieldType(IsInterlaced(inOutputFields) ? inOutputFields : KWK::FieldOrder::kProgressive);
    record.mContext = KWK::BytesOrNull(inJob.mContext);
    std::ranges::fill(record.mReservedBounds, kNoBound);
    if (inJob.mSettings.mQuality < KWK::RenderQuality::kHigh)
        record.mFlags |= kImageFlagDraft;
    // Has to come before SetRequestTimes, which reads this flag to choose between counting frames
    // and fields.
    if (ShouldDrawFields(inJob.mSettings, inOutputFields))
        record.mFlags |= kImageFlagOneField;
    if (inJob.mTransform != nullptr)
        SetRequestTransform(record, *inJob.mTransform);
    SetRequestTimes(record, inTime, inJob.mSettings);
    return record;
}

/// Fields are counted as the frames of a stream twice as fast. They lie half a frame of the output apart, so in a clip
/// at another speed the count is that of the output's frames, which may be more than the stream has.
void VideoImporterStream::SetRequestTimes(ImageRequestRecord& ioRecord, KRX::Time inTime,
                                          const TWL::RenderSettings& inSettings) const
{
    const bool fields = (ioRecord.mFlags & kImageFlagOneField) != 0;
    const double speed = std::abs(inSettings.mSpeed);
    const bool retimed = fields && speed > 0 && speed != 1;
    // At half speed a 25 fps stream is counted at 50, since each output frame then advances by
    // only 1/50 second of the medium. Speeds of 0 and 1 keep the stream's rate, and so do whole
    // frames.
    const KRX::FrameRate rate = retimed ? KRX::FrameRate(mTiming.mFrameRate.GetValue() / speed) : mTiming.mFrameRate;
    const std::int64_t factor = fields ? kFieldsPerFrame : 1;

    ioRecord.mSampleSize = mSampleSize;
    // At 30000/1001 with a sample size of 1001 the scale is 30000, or 60000 for fields. Doubling
    // scale and positions together leaves the time they name unchanged.
    ioRecord.mScale = Saturate(factor * (std::int64_t{mSampleSize} * rate.GetNumerator() / rate.GetDenominator()));
    // A still keeps the zeroed range and position.
    if (mSourceKind == KWK::SourceKind::kStill)
        return;

    const auto toUnits = [&](std::int64_t inFrame) { return Saturate(factor * Saturate(inFrame * mSampleSize)); };
    const auto limited = [&](KRX::Time inAt) { return std::min<std::int64_t>(inAt.ToFrame32(rate), GetLastFrame()); };
    ioRecord.mRangeStart = toUnits(limited(inSettings.mRangeStart));
    ioRecord.mRangeEnd = toUnits(limited(inSettings.mRangeEnd));
    // A retimed position is not held to the last frame: 100 frames at half speed count up to 199,
    // and a limit of 99 would freeze the second half of the clip.
    ioRecord.mPosition = toUnits(retimed ? inTime.ToFrame32(rate) : limited(inTime));
}
} // namespace QLN
