#pragma once

#include "KRXFoundation/Unknown.h"

#include <functional>

namespace KWK
{
template <class Key, class Data, class Less>
class MediaMap;
}

namespace PXM
{
class IVideoFrameMemoryAccess;
}

namespace QLN
{
/// The raw frames that a plug-in parks with its importer, under keys of its own choice. The media manager may take any
/// of them back. [any thread]
class RawDataCache
{
public:
    RawDataCache();
    ~RawDataCache();

    RawDataCache(const RawDataCache&) = delete;
    RawDataCache& operator=(const RawDataCache&) = delete;

    /// A key that is there already keeps its frame.
    void Add(std::int32_t inKey, const KRX::InterfaceRef<PXM::IVideoFrameMemoryAccess>& inFrame);

    /// Null if there is none.
    KRX::InterfaceRef<PXM::IVideoFrameMemoryAccess> Find(std::int32_t inKey);

    void Clear();

private:
    using Map = KWK::MediaMap<std::int32_t, KRX::InterfaceRef<PXM::IVideoFrameMemoryAccess>, std::less<>>;

    const KRX::InterfaceRef<Map> mMap;
};
} // namespace QLN
