#include "KRXFoundation/Time.h"

#include <gtest/gtest.h>

#include <cmath>

namespace KRX
{
namespace
{
TEST(Time, FrameToTimeToFrameIsExactAtEveryRate)
{
    for (const FrameRate rate : {kFrameRate_VideoNTSC, kFrameRate_Audio44100, FrameRate(22254.0), FrameRate(22254.545)})
        for (const std::int64_t frame : {-65537L, -1L, 0L, 1L, 7L, 65536L, 691'200'001L})
        {
            const Time start = Time::FromFrames(frame, rate);
            EXPECT_EQ(start.ToFrame64(rate), frame);
            EXPECT_EQ((start - Time::FromTicks(1)).ToFrame64(rate), frame - 1);

            Time moved = start;
            moved.AddFrames(-64, rate);
            EXPECT_EQ(moved, Time::FromFrames(frame - 64, rate));
        }
}

TEST(Time, SecondsGiveTheNearestTick)
{
    EXPECT_EQ(Time(1.6 / Time::kTicksPerSecond), Time::FromTicks(2));
    EXPECT_EQ(Time(-1.4 / Time::kTicksPerSecond), Time::FromTicks(-1));
    EXPECT_EQ(Time(20000.0000000001), Time::FromTicks(5'080'320'000'000'025));
    EXPECT_EQ(Time(-20000.0000000001), Time::FromTicks(-5'080'320'000'000'025));
}

TEST(Time, StopsAtTheEndsOfItsRange)
{
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    const Time end = Time::FromTicks(kMost);
    EXPECT_EQ(Time::FromFrames(kMost, FrameRate(1, 2'000'000'000)), end);
    EXPECT_EQ(Time(1e300), end);
    EXPECT_EQ(end + end, end);
    EXPECT_EQ(end.ToFrame32(kFrameRate_Audio48000), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(Time(NAN), kTime_Zero);
    EXPECT_EQ(Time::FromFrames(5, kFrameRate_Zero), kTime_Zero);
}

TEST(FrameRate, AValueFindsItsFraction)
{
    EXPECT_EQ(FrameRate(kFrameRate_23976.GetValue() * 1.25), kFrameRate_VideoNTSC);
    EXPECT_EQ(FrameRate(48000.0 / 65536), FrameRate(375, 512));
    EXPECT_EQ(FrameRate(-0.5), FrameRate(1, -2));
    EXPECT_EQ(FrameRate(NAN), kFrameRate_Zero);
    EXPECT_EQ(FrameRate(FrameRate(22254.545F).GetValue()), FrameRate(22254.545F));
    EXPECT_LT(kFrameRate_VideoNTSC, kFrameRate_Video30);
}
} // namespace
} // namespace KRX
