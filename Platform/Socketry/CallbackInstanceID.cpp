/*
 * Gives out numbers that stand for objects and turns them back into references, through one locked
 * map. The map holds the objects weakly, so an ID doesn't keep its object alive.
 */
#include "Socketry/CallbackInstanceID.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/SharedObject.h"
#include "KRXFoundation/WeakRef.h"

#include <limits>
#include <unordered_map>

namespace QLN
{
namespace
{
struct InstanceIDMap
{
    std::unordered_map<std::int32_t, KRX::WeakRef<KRX::KRXUnknown>> mObjects;
    // The search for a free ID goes on from here. After the largest int32, max % max + 1 gives 1
    // again.
    std::int32_t mLastID = kNoCallbackInstanceID;
};

KRX::SharedObject<InstanceIDMap>& GetMap()
{
    static KRX::Immortal<KRX::SharedObject<InstanceIDMap>> sMap;
    return *sMap;
}
} // namespace

std::int32_t CreateUniqueCallbackInstanceID(KRX::KRXUnknown* inObject)
{
    const KRX::WeakRef<KRX::KRXUnknown> object(inObject);
    // Held to the end, so that two callers can't be given the same ID.
    const auto map = GetMap().Write();
    // IDs come round again only after all others, so one that a plug-in kept too long names nothing.
    do
        map->mLastID = map->mLastID % std::numeric_limits<std::int32_t>::max() + 1;
    while (!map->mObjects.try_emplace(map->mLastID, object).second);
    return map->mLastID;
}

KRX::InterfaceRef<KRX::KRXUnknown> GetRefFromCallbackInstanceID(std::int32_t inID)
{
    const auto map = GetMap().Read();
    const auto found = map->mObjects.find(inID);
    // An entry whose object is gone stays until its ID is removed; Lock then gives null.
    return found != map->mObjects.end() ? found->second.Lock() : nullptr;
}

void RemoveIDFromInstanceIDMap(std::int32_t inID)
{
    GetMap().Write()->mObjects.erase(inID);
}
} // namespace QLN
