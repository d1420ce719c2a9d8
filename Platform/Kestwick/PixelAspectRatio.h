#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/String.h"

#include <compare>
#include <cstdint>

namespace KWK
{
/// The width of a pixel over its height, with its terms as they were given. The default ratio is the unknown one.
class PixelAspectRatio
{
public:
    constexpr PixelAspectRatio() = default;
    constexpr PixelAspectRatio(std::uint32_t inNumerator, std::uint32_t inDenominator)
        : mNumerator(inNumerator), mDenominator(inDenominator)
    {
    }

    constexpr std::uint32_t GetNumerator() const { return mNumerator; }
    constexpr std::uint32_t GetDenominator() const { return mDenominator; }

    /// The ratio as a decimal number, such as "1.0" or "0.9091".
    KRX_EXPORT KRX::String GetDisplayString() const;

    friend constexpr auto operator<=>(PixelAspectRatio, PixelAspectRatio) = default;

private:
    std::uint32_t mNumerator = 0;
    std::uint32_t mDenominator = 0;
};

inline constexpr PixelAspectRatio kPixelAspectRatio_Unknown;
inline constexpr PixelAspectRatio kPixelAspectRatio_Square{1, 1};

/// The exact ratio of a video standard for one of its customary roundings (0.9 gives 10/11); any other, unchanged.
KRX_EXPORT PixelAspectRatio CorrectedPixelAspectRatio(PixelAspectRatio inRatio);
} // namespace KWK
