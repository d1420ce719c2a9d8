/*
 * Keeps a stream's finished frames in the cache that all streams share. Storing and finding meet
 * in MakeFrameKey, which turns the cache's ID, the format and the frame number into one key.
 */
#include "QLN/Inc/Importer/VideoSourceFrameCache.h"

#include "Pixmere/SharedVideoFrameCache.h"
#include "Src/FrameCachingNotification.h"
#include "Src/Metadata/Identity.h"

namespace QLN
{
// The unique ID keeps equal frame numbers of different streams apart in the shared cache.
VideoSourceFrameCache::VideoSourceFrameCache() : mCacheID(KRX::Guid::CreateUnique()) {}

VideoSourceFrameCache::~VideoSourceFrameCache() = default;

void VideoSourceFrameCache::CacheFrame(std::uint32_t inFrameNumber, const KWK::VideoFrameRef& inFrame,
                                       const KRX::String& /*inDescription*/)
{
    // The key has the frame's actual format and bounds, so a search must name exactly these.
    const TWL::FrameFormat format{inFrame->GetPixelFormat(), inFrame->GetBounds()};
    PXM::SharedVideoFrameCache::InsertIntoCache(inFrame, MakeFrameKey(mCacheID, format, inFrameNumber),
                                                KWK::CachePriority::kFinishedFrame);
    Pelorin::NotifyFrameCached();
}

KWK::VideoFrameRef VideoSourceFrameCache::FindFrame(std::uint32_t inFrameNumber,
                                                    const TWL::FrameFormats& inFormats) const
{
    // Formats are tried in the caller's order and the first hit wins. An empty list finds nothing.
    for (const TWL::FrameFormat& format : inFormats)
        if (auto frame = PXM::SharedVideoFrameCache::RetrieveFromCache(MakeFrameKey(mCacheID, format, inFrameNumber)))
            return frame;
    return nullptr;
}

KRX::Guid VideoSourceFrameCache::MakeFrameKey(const KRX::Guid& inCacheID, const TWL::FrameFormat& inFormat,
                                              std::uint32_t inFrameNumber)
{
    return IDBuilder()
        .AddText("VideoSourceFrameCache")
        .AddValue(inCacheID)
        .AddValue(inFormat)
        .AddValue(inFrameNumber)
        .GetID();
}
} // namespace QLN
