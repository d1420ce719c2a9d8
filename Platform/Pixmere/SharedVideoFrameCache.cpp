#include "Pixmere/SharedVideoFrameCache.h"

#include "KRXFoundation/Immortal.h"
#include "Kestwick/MediaMap.h"
#include "Pixmere/FrameMemory.h"

namespace PXM::SharedVideoFrameCache
{
namespace
{
/// What a frame and its entries cost beside the pixels, so that tiny frames can't pile up without bound.
constexpr std::size_t kOverheadBytes = 512;

using FrameMap = KWK::MediaMap<KRX::Guid, KWK::VideoFrameRef>;

FrameMap& GetFrameMap()
{
    static const KRX::Immortal<KRX::InterfaceRef<FrameMap>> sMap(KRX::MakeRef<FrameMap>());
    return **sMap;
}
} // namespace

void InsertIntoCache(const KWK::VideoFrameRef& inFrame, const KRX::Guid& inKey, KWK::CachePriority inPriority)
{
    const std::size_t byteCount = inFrame.Query<IVideoFrameMemoryAccess>()->GetMemorySize() + kOverheadBytes;
    GetFrameMap().InsertData(inKey, inFrame, byteCount, inPriority);
}

KWK::VideoFrameRef RetrieveFromCache(const KRX::Guid& inKey)
{
    return GetFrameMap().FindData(inKey).value_or(nullptr);
}
} // namespace PXM::SharedVideoFrameCache
