/*
 * Keeps frames by key in one media map, which is made with the cache and told each frame's memory
 * size.
 */
#include "Src/Importer/RawDataCache.h"

#include "Kestwick/MediaMap.h"
#include "Pixmere/FrameMemory.h"

namespace QLN
{
RawDataCache::RawDataCache() : mMap(KRX::MakeRef<Map>()) {}

RawDataCache::~RawDataCache() = default;

void RawDataCache::Add(std::int32_t inKey, const KRX::InterfaceRef<PXM::IVideoFrameMemoryAccess>& inFrame)
{
    // The frame is asked for its size, so it must not be null.
    mMap->InsertData(inKey, inFrame, inFrame->GetMemorySize(), KWK::CachePriority::kRawFrame);
}

KRX::InterfaceRef<PXM::IVideoFrameMemoryAccess> RawDataCache::Find(std::int32_t inKey)
{
    return mMap->FindData(inKey).value_or(nullptr);
}

void RawDataCache::Clear()
{
    mMap->RemoveAllData();
}
} // namespace QLN
