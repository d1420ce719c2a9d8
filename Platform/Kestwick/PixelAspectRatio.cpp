#include "Kestwick/PixelAspectRatio.h"

#include "zefkit/NumberFormat.h"

#include <array>
#include <cmath>

namespace KWK
{
namespace
{
double GetValue(PixelAspectRatio inRatio)
{
    return inRatio.GetDenominator() == 0 ? 0 : static_cast<double>(inRatio.GetNumerator()) / inRatio.GetDenominator();
}
} // namespace

KRX::String PixelAspectRatio::GetDisplayString() const
{
    constexpr int kMaxDecimals = 4;
    KRX::String text = zefkit::utility::NumberToString(GetValue(*this), kMaxDecimals);
    while (text.ends_with(u'0') && !text.ends_with(u".0"))
        text.pop_back();
    return text;
}

PixelAspectRatio CorrectedPixelAspectRatio(PixelAspectRatio inRatio)
{
    struct Standard
    {
        PixelAspectRatio mExact;
        double mCustomary;
    };
    constexpr std::array<Standard, 5> kStandards{{
        {{10, 11}, 0.9},   // NTSC
        {{40, 33}, 1.2},   // NTSC, wide screen
        {{59, 54}, 1.09},  // PAL
        {{118, 81}, 1.46}, // PAL, wide screen
        {{4, 3}, 1.33},    // Anamorphic high definition
    }};

    // Wide enough for three decimals, and for a decimal number that was turned into a fraction of 16-bit terms.
    constexpr double kTolerance = 0.0005;
    const double value = GetValue(inRatio);
    for (const auto& [exact, customary] : kStandards)
    {
        if (std::abs(value - customary) < kTolerance || std::abs(value - GetValue(exact)) < kTolerance)
            return exact;
    }
    return inRatio;
}
} // namespace KWK
