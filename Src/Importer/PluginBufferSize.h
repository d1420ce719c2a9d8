#pragma once

#include <cstdint>

namespace QLN
{
/// Whether the host makes a buffer of the size that a plug-in asks for. The bound lies far above any honest text,
/// graph, atom or set of settings.
constexpr bool IsAcceptableBufferSize(std::int64_t inByteCount)
{
    constexpr std::int64_t kMaxByteCount = 64 * 1024 * 1024;
    return inByteCount >= 0 && inByteCount <= kMaxByteCount;
}
} // namespace QLN
