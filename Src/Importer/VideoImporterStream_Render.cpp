// The way of a picture into a caller's frame: pulldown, numbered stills, deinterlacing, and the caller's wishes for
// alpha. What passes between the stream and the plug-in is in VideoImporterStream_Draw.cpp.

#include "Src/Importer/VideoImporterStream.h"

#include "Pixmere/Pixmere.h"
#include "Pixmere/PixmereManipulators.h"
#include "QLNFoundation/PulldownUtils.h"
#include "Src/Importer/ScopedUnquiet.h"
#include "zefkit/Contract.h"

namespace QLN
{
namespace
{
using namespace PXM::PixmereManipulators;

KRX::Result CreateFrameLike(const KWK::VideoFrameRef& inModel, const KRX::Rect& inBounds, KWK::VideoFrameRef& outFrame)
{
    return PXM::CreatePixmere(inModel->GetPixelFormat(), inBounds, inModel->GetPixelAspectRatio(), outFrame);
}

/// Fields are rows of the stream's own picture, so work on them is done at its size, and scaled afterwards.
template <class Work>
KRX::Result AtOwnSize(const KRX::Rect& inFrameRect, const KWK::VideoFrameRef& ioDestination, Work inWork)
{
    // Only the sizes are compared. When they agree, the work is done straight in the destination,
    // without a second frame.
    if (ioDestination->GetBounds().HasSizeOf(inFrameRect))
        return inWork(ioDestination);

    KWK::VideoFrameRef work;
    KRX::Result result = CreateFrameLike(ioDestination, inFrameRect, work);
    if (KRX::ResultSucceeded(result))
        result = inWork(work);
    // The destination is written only by the copy below, so failed work leaves its pixels alone.
    // For a 1920x1080 stream and a 960x540 destination, the work is done at 1920x1080 and the copy
    // halves it.
    if (KRX::ResultFailed(result))
        return result;
    return CopyRect(work, work->GetBounds(), ioDestination, ioDestination->GetBounds(), KWK::RenderQuality::kBest);
}

// The order matters when both are wanted: the alpha is first made opaque and then inverted, which
// leaves it fully transparent.
KRX::Result ApplyAlphaSettings(const TWL::RenderSettings& inSettings, const KWK::VideoFrameRef& ioFrame)
{
    const KRX::Result result = inSettings.mOpaqueAlpha ? OpaqueAlpha(ioFrame) : kKRNoError;
    return KRX::ResultSucceeded(result) && inSettings.mInvertAlpha ? InvertAlpha(ioFrame) : result;
}

// Works on the fraction, so that no rounding creeps in. In the usual pulldown of four film frames
// to five video frames, 24000/1001 becomes 120000/4004, which is 30000/1001.
KRX::FrameRate WithPulldown(KRX::FrameRate inFilmRate)
{
    return {inFilmRate.GetNumerator() * PulldownUtils::kVideoFramesPerCycle,
            inFilmRate.GetDenominator() * PulldownUtils::kFilmFramesPerCycle};
}
} // namespace

KRX::Result VideoImporterStream::RenderFrameInto(KRX::Time inTime, const KWK::BinaryData& inContext,
                                                 const KWK::VideoFrameRef& ioDestination,
                                                 const TWL::RenderSettings& inSettings)
{
    return RenderWithPulldown(inTime, {inContext, inSettings, nullptr}, ioDestination);
}

KRX::Result VideoImporterStream::RenderFrameIntoWithOptions(KRX::Time inTime, const KWK::BinaryData& inContext,
                                                            const KWK::VideoFrameRef& ioDestination,
                                                            const TWL::RenderSettings& inSettings,
                                                            const TWL::RenderTransform& inTransform)
{
    return RenderWithPulldown(inTime, {inContext, inSettings, &inTransform}, ioDestination);
}

KRX::Result VideoImporterStream::RenderWithPulldown(KRX::Time inTime, const RenderJob& inJob,
                                                    const KWK::VideoFrameRef& ioDestination)
{
    // The time is clamped once here, for both ways below.
    const KRX::Time time = ClampToLastFrame(inTime);
    if (!inJob.mSettings.mWithPulldown)
        return RenderFrame(time, inJob, ioDestination);

    const KRX::FrameRate rate = mTiming.mFrameRate;
    const auto film = PulldownUtils::MapPulldownFrameTo2997Frame(time.ToFrame64(WithPulldown(rate)), mPulldownCadence);
    // Read from the caller's frame now, because AtOwnSize may pass the lambda a new work frame,
    // which takes over only the pixel format and pixel aspect ratio.
    const KWK::FieldOrder outputFields = ioDestination->GetSecondFieldType();
    return AtOwnSize(mFrameRect, ioDestination,
                     [&](const KWK::VideoFrameRef& ioWork)
                     {
                         const KRX::Result result =
                             RenderFrame(KRX::Time::FromFrames(film.mFrame, rate), inJob, ioWork);
                         if (KRX::ResultFailed(result) || !film.mSplit)
                             return result;
                         // A split frame shows fields of two film frames, so the work frame needs
                         // the caller's field order before the merge. If film.mFrame is 3, frame 3
                         // has just been rendered and MergeEarlierFrame adds frame 2.
                         ioWork->SetFieldType(ioWork->GetFieldType(), outputFields);
                         return MergeEarlierFrame(film.mFrame, inJob, ioWork);
                     });
}

// inFrame is the later of the two film frames. ioWork must have the size of mFrameRect, as
// AtOwnSize sees to, because the earlier frame is made at that size. For frame 0 the earlier time
// is clamped to 0 too, and the frame is merged with a second rendering of itself.
KRX::Result VideoImporterStream::MergeEarlierFrame(std::int64_t inFrame, const RenderJob& inJob,
                                                   const KWK::VideoFrameRef& ioWork)
{
    // A clip may begin with a split frame, whose other half was cut off.
    const KRX::Time time = KRX::Time::FromFrames(std::max<std::int64_t>(inFrame - 1, 0), mTiming.mFrameRate);
    KWK::VideoFrameRef earlier;
    KRX::Result result = CreateFrameLike(ioWork, mFrameRect, earlier);
    if (KRX::ResultSucceeded(result))
        result = RenderFrame(time, inJob, earlier);
    return KRX::ResultFailed(result) ? result : MergePulldownFrames(ioWork, earlier);
}

KRX::Result VideoImporterStream::RenderFrame(KRX::Time inTime, const RenderJob& inJob,
                                             const KWK::VideoFrameRef& ioDestination)
{
    zefkit::Require(inTime >= KRX::kTime_Zero, "inTime >= KRX::kTime_Zero");
    // Frame 0 is in the file that this stream has open and takes the way below, like other video.
    if (IsNumberedStillSequence() && inTime.ToFrame64(mTiming.mFrameRate) > 0)
    {
        const KRX::Result result = RenderNumberedStillFrame(inTime, inJob, ioDestination);
        return KRX::ResultFailed(result) ? result : ApplyAlphaSettings(inJob.mSettings, ioDestination);
    }

    const KRX::Result result = RenderOwnFrame(inTime, inJob, ioDestination);
    if (KRX::ResultFailed(result))
        return result;
    if (const KRX::Result applied = ApplyAlphaSettings(inJob.mSettings, ioDestination); KRX::ResultFailed(applied))
        return applied;
    // This has to follow the alpha settings, since they change the pixels and with them the bounds
    // that a search would find. It is the finished picture that is measured.
    ioDestination->SetAlphaBounds(FindAlphaBounds(ioDestination));
    return result;
}

KRX::Result VideoImporterStream::RenderOwnFrame(KRX::Time inTime, const RenderJob& inJob,
                                                const KWK::VideoFrameRef& ioDestination)
{
    // Kept from the caller's frame, because the drawing may go to a work frame that doesn't know
    // this order.
    const KWK::FieldOrder outputFields = ioDestination->GetSecondFieldType();
    if (!ioDestination.Query<PXM::IFramePixelMemory>())
        return kKRFailed;
    // Held until the method returns, so it covers the deinterlacing and the scaling as well as the
    // plug-in's drawing.
    const LockedUnquiet held(mInstance);
    if (held.Failed())
        return held.GetResult();

    const auto draw = [&](const KWK::VideoFrameRef& ioWork) { return Draw(inTime, inJob, ioWork, outputFields); };
    const auto drawDeinterlaced = [&](const KWK::VideoFrameRef& ioWork)
    {
        const KRX::Result result = draw(ioWork);
        return KRX::ResultFailed(result) ? result : DeinterlacePixmere(ioWork);
    };
    // Other streams ignore the wish to deinterlace and are drawn directly into the destination, at
    // its own size.
    const bool deinterlace = inJob.mSettings.mDeinterlace && IsFullSizeFileVideo();
    const KRX::Result result =
        deinterlace ? AtOwnSize(mFrameRect, ioDestination, drawDeinterlaced) : draw(ioDestination);
    // The first value tells what the picture holds: the output's order if fields were drawn for
    // it, or else the stream's own. The second goes back as it came, since RenderWithPulldown and
    // this method read the caller's order from it.
    if (KRX::ResultSucceeded(result))
        ioDestination->SetFieldType(ShouldDrawFields(inJob.mSettings, outputFields) ? outputFields : GetFieldType(),
                                    outputFields);
    return result;
}
} // namespace QLN
