#include "KRXFoundation/Timecode.h"

#include <gtest/gtest.h>

namespace KRX
{
namespace
{
using enum TimecodeFormat;

TEST(Timecode, FramesGetTheLabelsThatEditorsKnow)
{
    const struct
    {
        std::int64_t mFrame;
        FrameRate mRate;
        TimecodeFormat mFormat;
        StringView mText;
    } cases[] = {
        {90'262, kFrameRate_VideoPAL, k25, u"01:00:10:12"},
        {-26, kFrameRate_VideoPAL, k25, u"-00:00:01:01"},
        {86'400, kFrameRate_23976, k23976, u"01:00:00:00"},
        {1800, kFrameRate_VideoNTSC, k2997NonDrop, u"00:01:00:00"},
        {1799, kFrameRate_VideoNTSC, k2997Drop, u"00;00;59;29"},
        {1800, kFrameRate_VideoNTSC, k2997Drop, u"00;01;00;02"},
        {17'982, kFrameRate_VideoNTSC, k2997Drop, u"00;10;00;00"},
        {107'892, kFrameRate_VideoNTSC, k2997Drop, u"01;00;00;00"},
        {3600, kFrameRate_VideoNTSC_HD, k5994Drop, u"00;01;00;04"},
        {2927, FrameRate(48, 1), k2997Drop, u"00;01;00;47"},
        {48'007, kFrameRate_Audio48000, kAudioSamples, u"00:00:01:00007"},
        {-1234, kFrameRate_Film24, kFrames, u"-1234"},
    };
    for (const auto& [frame, rate, format, text] : cases)
    {
        EXPECT_EQ(Timecode(Time::FromFrames(frame, rate), rate, format).GetString(), text) << frame;
        EXPECT_EQ(Timecode::StringToTime(text, rate, format), Time::FromFrames(frame, rate)) << frame;
    }
}

TEST(Timecode, EveryDropFrameLabelOfACycleReadsBack)
{
    for (std::int64_t frame = 0; frame < 20'000; ++frame)
    {
        const Time time = Time::FromFrames(frame, kFrameRate_VideoNTSC);
        const String text = Timecode(time, kFrameRate_VideoNTSC, k2997Drop).GetString();
        ASSERT_EQ(Timecode::StringToTime(text, kFrameRate_VideoNTSC, k2997Drop), time) << frame;
    }
    EXPECT_EQ(Timecode::StringToTime(u"00:01:00;00", kFrameRate_VideoNTSC, k2997Drop),
              Time::FromFrames(1800, kFrameRate_VideoNTSC));
}

TEST(Timecode, ATextThatNamesNoFrameIsInvalid)
{
    for (const StringView text : {u"", u"-", u"1:2:3", u"1:2:3:4:", u"0:60:0:0", u"0:0:60:0", u"0:0:0:25", u"0:0:x:0",
                                  u"999999999999999999:0:0:0", u"0:0:0:99999999999999999999"})
        EXPECT_EQ(Timecode::StringToTime(text, kFrameRate_VideoPAL, k25), kTime_Invalid);
}
} // namespace
} // namespace KRX
