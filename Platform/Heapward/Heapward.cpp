#include "Heapward/Heapward.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/SharedObject.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace
{
/// The size of each live block, by its inverted address: a leak checker would take the address itself for a reference,
/// and never report a block that a plug-in forgot.
using Blocks = KRX::SharedObject<std::unordered_map<std::uintptr_t, std::uint32_t>>;

Blocks& GetBlocks()
{
    static KRX::Immortal<Blocks> sBlocks;
    return *sBlocks;
}

std::uintptr_t KeyOf(const void* inBlock)
{
    return ~reinterpret_cast<std::uintptr_t>(inBlock);
}
} // namespace

void* TsNewPtr(std::uint32_t inSize) noexcept
{
    void* const block = std::calloc(std::max(inSize, 1U), 1);
    try
    {
        if (block != nullptr)
            GetBlocks().Write()->emplace(KeyOf(block), inSize);
        return block;
    }
    catch (const std::bad_alloc&)
    {
        std::free(block);
        return nullptr;
    }
}

std::uint32_t TsGetPtrSize(const void* inBlock) noexcept
{
    const auto blocks = GetBlocks().Read();
    const auto found = blocks->find(KeyOf(inBlock));
    return found != blocks->end() ? found->second : 0;
}

void TsDisposePtr(void* inBlock) noexcept
{
    if (GetBlocks().Write()->erase(KeyOf(inBlock)) > 0)
        std::free(inBlock);
}
