#pragma once

#include "KRXFoundation/FrameRate.h"

namespace KRX
{
/// A point in media time or a stretch of it, in ticks. Arithmetic stops at the ends of the range and never wraps.
///
/// Frame to time to frame is exact at every rate. Where a rate doesn't divide the tick rate, differences of such
/// times can fall a tick short of a frame: to walk through media, count frames and convert each position.
class Time
{
public:
    static constexpr std::int64_t kTicksPerSecond = 254'016'000'000;

    constexpr Time() = default;

    /// The tick nearest to that many seconds. Not a number gives zero.
    constexpr explicit Time(double inSeconds)
    {
        const double ticks = inSeconds * kTicksPerSecond;
        if (ticks >= 0)
            mTicks = ticks < static_cast<double>(kMax) ? RoundMagnitude(ticks) : kMax;
        else if (ticks < 0)
            mTicks = ticks > static_cast<double>(kMin) ? -RoundMagnitude(-ticks) : kMin;
    }

    static constexpr Time FromTicks(std::int64_t inTicks)
    {
        Time time;
        time.mTicks = inTicks;
        return time;
    }

    /// The first tick of that frame; zero at a rate that isn't positive.
    static constexpr Time FromFrames(std::int64_t inFrames, FrameRate inRate)
    {
        if (inRate.GetNumerator() <= 0)
            return {};
        Wide scaled = 0;
        if (__builtin_mul_overflow(Wide{inFrames} * inRate.GetDenominator(), Wide{kTicksPerSecond}, &scaled))
            return FromTicks(inFrames < 0 ? kMin : kMax);
        return FromTicks(Limit<std::int64_t>(-FloorDivide(-scaled, inRate.GetNumerator())));
    }

    constexpr std::int64_t GetTicks() const { return mTicks; }
    constexpr double GetSeconds() const { return static_cast<double>(mTicks) / kTicksPerSecond; }

    /// The frame in which this time lies; zero at the zero rate.
    constexpr std::int64_t ToFrame64(FrameRate inRate) const
    {
        return Limit<std::int64_t>(
            FloorDivide(Wide{mTicks} * inRate.GetNumerator(), Wide{kTicksPerSecond} * inRate.GetDenominator()));
    }

    /// The same, limited to what 32 bits hold.
    constexpr std::int32_t ToFrame32(FrameRate inRate) const { return Limit<std::int32_t>(ToFrame64(inRate)); }

    /// Moves by whole frames. A time at the start of a frame stays at the start of one.
    constexpr void AddFrames(std::int64_t inFrames, FrameRate inRate)
    {
        const std::int64_t frame = ToFrame64(inRate);
        *this += FromFrames(Limit<std::int64_t>(Wide{frame} + inFrames), inRate) - FromFrames(frame, inRate);
    }

    constexpr Time& operator+=(Time inOther) { return *this = *this + inOther; }

    friend constexpr Time operator+(Time inLeft, Time inRight)
    {
        return FromTicks(Limit<std::int64_t>(Wide{inLeft.mTicks} + inRight.mTicks));
    }

    friend constexpr Time operator-(Time inLeft, Time inRight)
    {
        return FromTicks(Limit<std::int64_t>(Wide{inLeft.mTicks} - inRight.mTicks));
    }

    friend constexpr auto operator<=>(Time, Time) = default;

private:
    /// Adding a half first would itself round, to an even tick, from about five hours on.
    static constexpr std::int64_t RoundMagnitude(double inTicks)
    {
        const auto whole = static_cast<std::int64_t>(inTicks);
        return inTicks - static_cast<double>(whole) < 0.5 ? whole : whole + 1;
    }

    using Wide = __int128_t;

    static constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    static constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

    template <class Narrow>
    static constexpr Narrow Limit(Wide inValue)
    {
        using Limits = std::numeric_limits<Narrow>;
        if (inValue < Limits::min())
            return Limits::min();
        return inValue > Limits::max() ? Limits::max() : static_cast<Narrow>(inValue);
    }

    static constexpr Wide FloorDivide(Wide inValue, Wide inPositiveDivisor)
    {
        return inValue >= 0 ? inValue / inPositiveDivisor : -((-inValue - 1) / inPositiveDivisor) - 1;
    }

    std::int64_t mTicks = 0;
};

inline constexpr Time kTime_Zero;

/// Stands for a time that could not be read.
inline constexpr Time kTime_Invalid = Time::FromTicks(std::numeric_limits<std::int64_t>::min());
} // namespace KRX
