#pragma once

#include <compare>
#include <cstdint>
#include <limits>
#include <numeric>

namespace KRX
{
/// Video frames or audio sample frames per second, kept as an exact fraction. The default rate is zero.
class FrameRate
{
public:
    constexpr FrameRate() = default;

    /// The simplest fraction that gives this value back, so 30000.0 / 1001 is the NTSC rate. Not a number gives zero.
    constexpr explicit FrameRate(double inValue)
        : FrameRate(inValue < 0 ? Approximate(-inValue).Negated() : Approximate(inValue))
    {
    }

    /// That many frames in that many seconds; zero seconds give the zero rate.
    constexpr FrameRate(std::int64_t inFrames, std::int64_t inSeconds)
    {
        if (inSeconds == 0)
            return;
        const std::int64_t divisor = std::gcd(inFrames, inSeconds) * (inSeconds < 0 ? -1 : 1);
        const std::int64_t frames = inFrames / divisor;
        const std::int64_t seconds = inSeconds / divisor;
        if (frames > kMaxTerm || frames < -kMaxTerm || seconds > kMaxTerm)
            *this = FrameRate(static_cast<double>(frames) / static_cast<double>(seconds));
        else
            Assign(frames, seconds);
    }

    constexpr double GetValue() const { return static_cast<double>(mNumerator) / mDenominator; }

    /// The fraction in its lowest terms. The denominator is positive.
    constexpr std::int32_t GetNumerator() const { return mNumerator; }
    constexpr std::int32_t GetDenominator() const { return mDenominator; }

    friend constexpr bool operator==(FrameRate, FrameRate) = default;
    friend constexpr std::strong_ordering operator<=>(FrameRate inLeft, FrameRate inRight)
    {
        return std::int64_t{inLeft.mNumerator} * inRight.mDenominator <=>
               std::int64_t{inRight.mNumerator} * inLeft.mDenominator;
    }

private:
    static constexpr std::int64_t kMaxTerm = std::numeric_limits<std::int32_t>::max();

    constexpr void Assign(std::int64_t inNumerator, std::int64_t inDenominator)
    {
        mNumerator = static_cast<std::int32_t>(inNumerator);
        mDenominator = static_cast<std::int32_t>(inDenominator);
    }

    constexpr FrameRate Negated() const { return {-std::int64_t{mNumerator}, mDenominator}; }

    /// Follows the value's continued fraction until it is met, or the terms would no longer fit.
    static constexpr FrameRate Approximate(double inValue)
    {
        constexpr double kTolerance = 1e-14;
        FrameRate best;
        std::int64_t numerator = 1;
        std::int64_t denominator = 0;
        std::int64_t earlierNumerator = 0;
        std::int64_t earlierDenominator = 1;
        for (double rest = inValue > kMaxTerm ? kMaxTerm : inValue; rest > 0 && rest <= kMaxTerm;)
        {
            const auto whole = static_cast<std::int64_t>(rest);
            const std::int64_t nextNumerator = whole * numerator + earlierNumerator;
            const std::int64_t nextDenominator = whole * denominator + earlierDenominator;
            if (nextNumerator > kMaxTerm || nextDenominator > kMaxTerm)
                break;
            earlierNumerator = numerator;
            earlierDenominator = denominator;
            numerator = nextNumerator;
            denominator = nextDenominator;
            best.Assign(numerator, denominator);

            const double error = best.GetValue() - inValue;
            const double fraction = rest - static_cast<double>(whole);
            if (fraction == 0 || (error < 0 ? -error : error) <= inValue * kTolerance)
                break;
            rest = 1 / fraction;
        }
        return best;
    }

    std::int32_t mNumerator = 0;
    std::int32_t mDenominator = 1;
};

inline constexpr FrameRate kFrameRate_Zero;
inline constexpr FrameRate kFrameRate_23976{24'000, 1001};
inline constexpr FrameRate kFrameRate_Film24{24, 1};
inline constexpr FrameRate kFrameRate_VideoPAL{25, 1};
inline constexpr FrameRate kFrameRate_VideoNTSC{30'000, 1001};
inline constexpr FrameRate kFrameRate_Video30{30, 1};
inline constexpr FrameRate kFrameRate_VideoPAL_HD{50, 1};
inline constexpr FrameRate kFrameRate_VideoNTSC_HD{60'000, 1001};
inline constexpr FrameRate kFrameRate_Video60{60, 1};
inline constexpr FrameRate kFrameRate_Audio32000{32'000, 1};
inline constexpr FrameRate kFrameRate_Audio44100{44'100, 1};
inline constexpr FrameRate kFrameRate_Audio48000{48'000, 1};
} // namespace KRX
