/*
 * Carries the stream's asynchronous frame requests to the plug-in. Each method packs the plug-in's
 * private data, a time and the wanted formats into a FrameRequest and hands its record to the
 * instance, with an opcode or to get the request's ID. FetchFrameAsync is the one that also takes
 * a frame back and checks it against the formats.
 */
#include "Src/Importer/VideoImporterStream.h"

#include "QLN/Inc/Importer/IImporterInstance.h"
#include "Src/Importer/FrameRequest.h"
#include "zefkit/Contract.h"

#include <algorithm>

namespace QLN
{
namespace
{
/// Stricter than for a synchronous fetch, which is still there to fall back on.
bool IsAcceptable(const KWK::IVideoFrame& inFrame, const TWL::FrameFormats& inFormats)
{
    // An unspecified pixel format admits a frame of any format and size. Otherwise both must
    // match, and one fitting entry is enough.
    const auto fits = [&](const TWL::FrameFormat& inFormat)
    {
        return inFormat.mPixelFormat == KWK::PixelFormat::kUnspecified ||
               (inFormat.mPixelFormat == inFrame.GetPixelFormat() && inFormat.mBounds.HasSizeOf(inFrame.GetBounds()));
    };
    return inFormats.empty() || std::ranges::any_of(inFormats, fits);
}
} // namespace

KRX::Result VideoImporterStream::PrefetchFrameAsync(KRX::Time inTime, const TWL::FrameFormats& inFormats,
                                                    KWK::FieldOrder /*inFieldTypeHint*/,
                                                    const KWK::BinaryData& inContext)
{
    // Callers have to ask SupportsAsyncIO first; this is a precondition, not a failure reported
    // through the result.
    zefkit::Require(SupportsAsyncIO(), "SupportsAsyncIO()");
    FrameRequest request(mInstance->GetPrivateData(), ClampToLastFrame(inTime), inFormats);
    return mInstance->CallPluginCallback(kAsyncOpPrefetchFrame, request.GetRecord(), inContext);
}

void VideoImporterStream::CancelFrameAsync(KRX::Time inTime, const TWL::FrameFormats& inFormats,
                                           KWK::FieldOrder /*inFieldTypeHint*/, const KWK::BinaryData& inContext)
{
    zefkit::Require(SupportsAsyncIO(), "SupportsAsyncIO()");
    FrameRequest request(mInstance->GetPrivateData(), inTime, inFormats);
    mInstance->CallPluginCallback(kAsyncOpCancelFrame, request.GetRecord(), inContext);
}

KRX::Guid VideoImporterStream::GetAsyncRequestID(KRX::Time inTime, const TWL::FrameFormats& inFormats,
                                                 KWK::FieldOrder /*inFieldTypeHint*/, const KWK::BinaryData& inContext)
{
    // Clamped as in PrefetchFrameAsync, so a time past the end is identified by the last frame,
    // the one that was prefetched.
    FrameRequest request(mInstance->GetPrivateData(), ClampToLastFrame(inTime), inFormats);
    return mInstance->GetAsyncRequestGuid(inContext, request.GetRecord());
}

KRX::Result VideoImporterStream::FetchFrameAsync(KRX::Time inTime, const TWL::FrameFormats& inFormats,
                                                 const KWK::BinaryData& inContext, KWK::VideoFrameRef& outFrame)
{
    zefkit::Require(SupportsAsyncIO(), "SupportsAsyncIO()");
    FrameRequest request(mInstance->GetPrivateData(), inTime, inFormats);
    const KRX::Result result =
        mInstance->CallPluginCallback(kAsyncOpFetchFrame, request.GetRecordForFetch(), inContext);
    if (KRX::ResultFailed(result))
        return result;

    // A plug-in may report success and still deliver no frame, which counts as not available.
    KWK::VideoFrameRef frame = request.TakeFrame();
    if (!frame)
        return kKRFrameNotAvailable;
    // The frame is handed over before it is checked, so with kKRUnsupported the caller still
    // receives it. On the earlier failures outFrame is left untouched.
    outFrame = std::move(frame);
    return IsAcceptable(*outFrame, inFormats) ? result : kKRUnsupported;
}
} // namespace QLN
