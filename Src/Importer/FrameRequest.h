#pragma once

#include "SDK/VideoRecords.h"
#include "Tarnwell/VideoSource.h"

namespace QLN
{
/// The record with which a plug-in is asked about a frame, and all that it points to.
class FrameRequest
{
public:
    FrameRequest(ImporterPrivateData inPrivateData, KRX::Time inTime, const TWL::FrameFormats& inFormats);

    /// Disposes of a picture that wasn't taken: a plug-in may leave one even when it fails.
    ~FrameRequest();

    FrameRequest(const FrameRequest&) = delete;
    FrameRequest& operator=(const FrameRequest&) = delete;

    FrameRequestRecord* GetRecord() { return &mRecord; }

    /// The record with a place for the picture.
    FrameRequestRecord* GetRecordForFetch();

    /// The picture, which the request no longer holds. Null unless the plug-in left a live handle.
    KWK::VideoFrameRef TakeFrame();

private:
    std::vector<FrameFormatRequest> mFormats;
    RastelHand mRastel = nullptr;
    FrameRequestRecord mRecord{};
};
} // namespace QLN
