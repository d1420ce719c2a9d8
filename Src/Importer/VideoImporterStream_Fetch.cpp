/*
 * Gets single frames of the stream, for callers and for the frame cache. A request tries the cache
 * first, then the file of a later numbered still, and otherwise the plug-in, asynchronously if it
 * can and synchronously if it must. What the plug-in delivers goes through FixFetchedFrame before
 * the caller sees it. FetchAndCacheFrame takes the same way, or renders when the plug-in can't
 * fetch, and stores the result by frame number, where the next GetFrame looks first.
 */
#include "Src/Importer/VideoImporterStream.h"

#include "Pixmere/Pixmere.h"
#include "QLN/Inc/Pelorin.h"
#include "Src/Importer/FrameRequest.h"
#include "Src/Importer/ScopedUnquiet.h"
#include "System/ThreadPriority.h"

#include <algorithm>

namespace QLN
{
namespace
{
// An empty list accepts every frame. Within a format, kAny and a default rectangle each make no
// demand: {kAny, 1920x1080} takes a frame with those bounds in whatever pixel format, but not one
// of 1280x720.
bool IsAskedFor(const KWK::IVideoFrame& inFrame, const TWL::FrameFormats& inFormats)
{
    const auto fits = [&](const TWL::FrameFormat& inFormat)
    {
        return (inFormat.mPixelFormat == KWK::PixelFormat::kAny || inFormat.mPixelFormat == inFrame.GetPixelFormat()) &&
               (inFormat.mBounds == KRX::Rect() || inFormat.mBounds == inFrame.GetBounds());
    };
    return inFormats.empty() || std::ranges::any_of(inFormats, fits);
}
} // namespace

KRX::Result VideoImporterStream::GetFrame(KRX::Time inTime, const TWL::FrameFormats& inFormats,
                                          KWK::FieldOrder inFieldTypeHint, const KWK::BinaryData& inContext,
                                          bool inCacheOrAsyncOnly, KWK::VideoFrameRef& outFrame)
{
    // A background thread that got no time while it had the instance's lock would hold up playback.
    const System::ScopedThreadPriority priority(std::max(System::GetThreadPriority(), System::ThreadPriority::kNormal));
    const KRX::Time time = ClampToLastFrame(inTime);
    const std::int32_t frameNumber = time.ToFrame32(mTiming.mFrameRate);

    // Frames that were cached for this stream come first, also those of a sequence's later stills.
    if (KRX::ResultSucceeded(GetFrameFromCache(outFrame, frameNumber, inFormats)))
    {
        // The field type is compared again on every hit, so a frame that was cached under another
        // one still leaves with the present one.
        FixFieldType(outFrame);
        return kKRSuccess;
    }

    if (IsNumberedStillSequence() && frameNumber > 0)
        return FetchNumberedStill(frameNumber,
                                  [&](TWL::IVideoSource& ioSource) {
                                      // A later still is a file with a stream of its own, so its
                                      // picture is at time zero, whatever the frame number is
                                      // here. If the search ends at still 0, the lambda gets this
                                      // very stream, and time zero keeps it from entering this
                                      // branch again.
                                      return ioSource.GetFrame(KRX::kTime_Zero, inFormats, inFieldTypeHint, inContext,
                                                               inCacheOrAsyncOnly, outFrame);
                                  });

    // The failure code sends a stream without asynchronous fetching on to the next step. It is
    // also what the caller gets when the synchronous call is ruled out.
    KRX::Result result = mSupportsAsync ? FetchFrameAsync(time, inFormats, inContext, outFrame) : kKRPluginCallFailed;
    if (KRX::ResultFailed(result) && mCanFetchFrames && !inCacheOrAsyncOnly)
        result = FetchFrameSync(time, inFormats, inContext, outFrame);
    if (KRX::ResultFailed(result))
        return result;
    // A failed fix-up is reported. Otherwise the fetch's own success code is kept, since
    // FetchFrameSync may use it for a frame in another format than those asked for.
    const KRX::Result fixed = FixFetchedFrame(outFrame);
    return KRX::ResultFailed(fixed) ? fixed : result;
}

KRX::Result VideoImporterStream::FetchFrameSync(KRX::Time inTime, const TWL::FrameFormats& inFormats,
                                                const KWK::BinaryData& inContext, KWK::VideoFrameRef& outFrame)
{
    LockedUnquiet held(mInstance);
    if (held.Failed())
        return held.GetResult();

    FrameRequest request(mInstance->GetPrivateData(), inTime, inFormats);
    if (Pelorin::GetLoadImportersInSeparateProcess())
        held.Unlock(); // Others may get their requests ready while the other process works on this one.
    const KRX::Result result = mInstance->CallSelector(inContext, kImportCallFetchFrame, request.GetRecordForFetch());
    if (KRX::ResultFailed(result))
        return result;

    KWK::VideoFrameRef frame = request.TakeFrame();
    // The call can succeed and still leave no frame. outFrame is written only after this test, so
    // a failure here leaves the caller's reference as it was.
    if (!frame)
        return kKRFrameNotAvailable;
    outFrame = std::move(frame);
    return IsAskedFor(*outFrame, inFormats) ? kKRSuccess : result;
}

void VideoImporterStream::FetchAndCacheFrame(KRX::Time inTime, const KWK::BinaryData& inContext,
                                             const TWL::FrameFormat& inFormat, KWK::FieldOrder inFieldTypeHint)
{
    const WriterHeldLock lock(mInstance);
    KWK::VideoFrameRef frame;
    // Passing false allows the synchronous call. A failure isn't reported; the cache just gets
    // nothing.
    const KRX::Result result = mCanFetchFrames ? GetFrame(inTime, {inFormat}, inFieldTypeHint, inContext, false, frame)
                                               : RenderNewFrame(inTime, inContext, inFormat, frame);
    if (KRX::ResultSucceeded(result))
        AddFrameToCache(std::move(frame), inTime.ToFrame32(mTiming.mFrameRate));
}

KRX::Result VideoImporterStream::RenderNewFrame(KRX::Time inTime, const KWK::BinaryData& inContext,
                                                TWL::FrameFormat inFormat, KWK::VideoFrameRef& outFrame)
{
    // Open choices are settled before the frame is created. The pixel format comes first because
    // the preferred rectangle depends on it, and mPixelFormats must have at least one entry.
    if (inFormat.mPixelFormat == KWK::PixelFormat::kUnspecified || inFormat.mPixelFormat == KWK::PixelFormat::kAny)
        inFormat.mPixelFormat = mPixelFormats.front();
    if (inFormat.mBounds == KRX::Rect())
        inFormat.mBounds = GetPreferredFrameRect(inFormat.mPixelFormat, 0);
    if (inFormat.mBounds == KRX::Rect())
        inFormat.mBounds = mFrameRect; // The plug-in has no preference.

    // Only the size is taken over: bounds from (100, 50) to (740, 530) ask for a frame of 640x480.
    const KRX::Rect bounds = KRX::Rect::OfSize(inFormat.mBounds.GetWidth(), inFormat.mBounds.GetHeight());
    const KRX::Result result = PXM::CreatePixmere(inFormat.mPixelFormat, bounds, mPixelAspectRatio, outFrame);
    if (KRX::ResultFailed(result))
        return result;
    return RenderFrameInto(inTime, inContext, outFrame, {.mRangeStart = KRX::kTime_Zero, .mRangeEnd = GetDuration()});
}

KRX::Result VideoImporterStream::AddFrameToCache(KWK::VideoFrameRef inFrame, std::uint32_t inFrameNumber)
{
    // Flagged frames have been through these steps and skip them. The flag is set last, so a frame
    // whose alpha could not be put right is neither flagged nor cached.
    if (!inFrame->GetPreparedFlag())
    {
        if (const KRX::Result result = FixAlpha(inFrame); KRX::ResultFailed(result))
            return result;
        FixAlphaBounds(inFrame);
        // One read serves both fields, so they get the same value even if mFieldType changes
        // meanwhile.
        const KWK::FieldOrder fieldType = mFieldType;
        inFrame->SetPixelAspectRatio(mPixelAspectRatio);
        inFrame->SetFieldType(fieldType, fieldType);
        inFrame->SetPreparedFlag(true);
    }
    mFrameCache->CacheFrame(inFrameNumber, inFrame, mInstance->GetName());
    return kKRSuccess;
}

KRX::Result VideoImporterStream::GetFrameFromCache(KWK::VideoFrameRef& outFrame, std::uint32_t inFrameNumber,
                                                   const TWL::FrameFormats& inFormats) const
{
    KWK::VideoFrameRef frame = mFrameCache->FindFrame(inFrameNumber, inFormats);
    if (!frame)
        return kKRFrameNotAvailable;
    outFrame = std::move(frame);
    return kKRSuccess;
}
} // namespace QLN
