#pragma once

#include <cstdint>

namespace QLN
{
/// Whether the host makes a buffer of the size that a plug-in asks for. The bound lies far above any honest text,
/// graph, atom or set of settings.
constexpr bool IsAcceptableBufferSize(std::int64_t inByteCount)
{
    constexpr std::int64_t kMaxByteCount = std::int64_t{64} * 1024 * 1024;
    return inByteCount >= 0 && inByteCount <= kMaxByteCount;
}

/// The same for the size of a picture.
constexpr bool IsAcceptableFrameSize(std::int32_t inWidth, std::int32_t inHeight)
{
    constexpr std::int64_t kMaxPixelCount = std::int64_t{4096} * 4096;
    return inWidth >= 0 && inHeight >= 0 && std::int64_t{inWidth} * inHeight <= kMaxPixelCount;
}
} // namespace QLN
