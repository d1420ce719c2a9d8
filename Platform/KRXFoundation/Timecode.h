#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/String.h"
#include "KRXFoundation/Time.h"

namespace KRX
{
/// How a time is shown.
enum class TimecodeFormat : std::uint32_t
{
    k24 = 100,
    k25 = 101,
    k2997Drop = 102,
    k2997NonDrop = 103,
    k30 = 104,
    k50 = 105,
    k5994Drop = 106,
    k5994NonDrop = 107,
    k60 = 108,
    kFrames = 109, ///< A plain count of frames.
    k23976 = 110,
    kAudioSamples = 200, ///< Hours, minutes, seconds and sample frames.
    kUnspecified = 999,  ///< Shown like kFrames.
};

/// A time as editors read it: "01:00:10:12", or "01;00;10;12" in a drop-frame format.
class KRX_EXPORT Timecode
{
public:
    Timecode(Time inTime, FrameRate inRate, TimecodeFormat inFormat) : mTime(inTime), mRate(inRate), mFormat(inFormat)
    {
    }

    String GetString() const;

    /// The start of the frame that the text names, or kTime_Invalid. Reads back whatever GetString writes.
    static Time StringToTime(StringView inText, FrameRate inRate, TimecodeFormat inFormat);

private:
    Time mTime;
    FrameRate mRate;
    TimecodeFormat mFormat;
};
} // namespace KRX
