/*
 * Keeps one pointer for each class ID in a map behind a lock; what the pointers lead to is neither
 * read nor freed here.
 */
#include "Reelkit/Reelkit.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/SharedObject.h"
#include "SDK/ImporterProtocol.h"

#include <map>

namespace Reelkit
{
namespace
{
using ClassData = KRX::SharedObject<std::map<std::int32_t, void*>>;

ClassData& GetStore()
{
    static KRX::Immortal<ClassData> sStore;
    return *sStore;
}
} // namespace

std::int32_t SetClassData(std::int32_t inClassID, void* inData) noexcept
{
    try
    {
        GetStore().Write()->insert_or_assign(inClassID, inData);
        return kImportResultOk;
    }
    catch (const std::bad_alloc&)
    {
        // No exception may leave a noexcept function, so running out of memory becomes a result
        // code.
        return kImportResultOutOfMemory;
    }
}

void* GetClassData(std::int32_t inClassID) noexcept
{
    // Held until the return, so that no writer can change the map while the entry is read.
    const auto store = GetStore().Read();
    const auto found = store->find(inClassID);
    return found != store->end() ? found->second : nullptr;
}
} // namespace Reelkit
