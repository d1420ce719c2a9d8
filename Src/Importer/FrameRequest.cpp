/*
 * Builds the record for a plug-in's frame call and turns the picture left in it into a video
 * frame; the request owns the handle until TakeFrame or the destructor disposes of it.
 */
#include "Src/Importer/FrameRequest.h"

#include "Pixmere/RastelConversions.h"

namespace QLN
{
FrameRequest::FrameRequest(ImporterPrivateData inPrivateData, KRX::Time inTime, const TWL::FrameFormats& inFormats)
{
    mFormats.reserve(inFormats.size());
    for (const TWL::FrameFormat& format : inFormats)
    {
        // A format without an SDK counterpart is requested as kSDKPixelFormatAny.
        const SDKPixelFormat code = PXM::TWLToSDKPixelFormat(format.mPixelFormat);
        mFormats.push_back({format.mBounds.GetWidth(), format.mBounds.GetHeight(),
                            code == kSDKPixelFormatNone ? SDKPixelFormat{kSDKPixelFormatAny} : code});
    }
    mRecord.mPrivateData = inPrivateData;
    mRecord.mTime = inTime.GetTicks();
    mRecord.mFormats = mFormats.empty() ? nullptr : mFormats.data();
    mRecord.mFormatCount = static_cast<std::int32_t>(mFormats.size());
}

FrameRequest::~FrameRequest()
{
    PXM::DisposeRastelFromPixmere(mRastel);
}

FrameRequestRecord* FrameRequest::GetRecordForFetch()
{
    mRecord.mRastelOut = &mRastel;
    return &mRecord;
}

KWK::VideoFrameRef FrameRequest::TakeFrame()
{
    KWK::VideoFrameRef frame = PXM::GetPixmereFromRastel(mRastel);
    // The member is nulled as the handle is disposed of, so the destructor can't dispose of it
    // again.
    PXM::DisposeRastelFromPixmere(std::exchange(mRastel, nullptr));
    return frame;
}
} // namespace QLN
