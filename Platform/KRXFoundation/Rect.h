#pragma once

#include <compare>
#include <cstdint>

namespace KRX
{
/// A rectangle of pixels. The right and the bottom edge lie outside it.
struct Rect
{
    std::int32_t mLeft = 0;
    std::int32_t mTop = 0;
    std::int32_t mRight = 0;
    std::int32_t mBottom = 0;

    static constexpr Rect OfSize(std::int32_t inWidth, std::int32_t inHeight) { return {0, 0, inWidth, inHeight}; }

    constexpr std::int32_t GetWidth() const { return mRight - mLeft; }
    constexpr std::int32_t GetHeight() const { return mBottom - mTop; }

    constexpr bool HasSizeOf(const Rect& inOther) const
    {
        return GetWidth() == inOther.GetWidth() && GetHeight() == inOther.GetHeight();
    }

    friend constexpr auto operator<=>(const Rect&, const Rect&) = default;
};
} // namespace KRX
