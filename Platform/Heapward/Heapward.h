#pragma once

#include "KRXFoundation/Export.h"

#include <cstdint>
#include <memory>

// The memory blocks that plug-ins and the host hand each other. A block is looked up, never followed, so a pointer that
// is null, stale or made up has the size zero and is not freed. [any thread]

/// A block filled with zeros, aligned for any type; null when there is no memory.
KRX_EXPORT void* TsNewPtr(std::uint32_t inSize) noexcept;
KRX_EXPORT std::uint32_t TsGetPtrSize(const void* inBlock) noexcept;
KRX_EXPORT void TsDisposePtr(void* inBlock) noexcept;

struct TsPtrDisposer
{
    void operator()(void* inBlock) const noexcept { TsDisposePtr(inBlock); }
};

/// Frees a block at the end of the scope.
template <class T = void>
using TsOwnedPtr = std::unique_ptr<T, TsPtrDisposer>;
