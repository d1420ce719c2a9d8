#pragma once

#include "KRXFoundation/Implements.h"
#include "KRXFoundation/String.h"
#include "Tarnwell/VideoSource.h"

namespace QLN
{
/// One video source's slice of the shared frame cache. It only makes the keys: the frames are the shared cache's, which
/// purges them when memory runs short, also after this object is gone. Make it with KRX::MakeRef. [any thread]
class KRX_EXPORT VideoSourceFrameCache final : public KRX::Implements<KRX::Self<VideoSourceFrameCache>>
{
public:
    static constexpr KRX::Guid kIID{"AA5C308A-3B81-4ECE-B16B-1326ACE62D84"};

    VideoSourceFrameCache();
    ~VideoSourceFrameCache() override;

    /// Stores the frame under its own pixel format and bounds, then calls the host's frame-caching notification on this
    /// thread. The description is not kept. A null frame throws.
    void CacheFrame(std::uint32_t inFrameNumber, const KWK::VideoFrameRef& inFrame, const KRX::String& inDescription);

    /// The frame in the first of the formats that has one, or null. A format matches only exactly.
    KWK::VideoFrameRef FindFrame(std::uint32_t inFrameNumber, const TWL::FrameFormats& inFormats) const;

    static KRX::Guid MakeFrameKey(const KRX::Guid& inCacheID, const TWL::FrameFormat& inFormat,
                                  std::uint32_t inFrameNumber);

private:
    const KRX::Guid mCacheID;
};
} // namespace QLN
