/*
 * Converts between a time and its text by way of a frame number. In the clock formats the frame
 * becomes a label, which is split into hours, minutes, seconds and frames; reading goes the other
 * way. Labels does the drop-frame arithmetic for both directions on magnitudes only, so its
 * callers take the sign off before and put it back after. Frame-count formats skip the labels.
 */
#include "KRXFoundation/Timecode.h"

#include "zefkit/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace KRX
{
namespace
{
constexpr std::int64_t kSecondsPerMinute = 60;
constexpr std::int64_t kMinutesPerHour = 60;

bool IsDropFrame(TimecodeFormat inFormat)
{
    return inFormat == TimecodeFormat::k2997Drop || inFormat == TimecodeFormat::k5994Drop;
}

bool IsFrameCount(TimecodeFormat inFormat)
{
    return inFormat == TimecodeFormat::kFrames || inFormat == TimecodeFormat::kUnspecified;
}

/// How frames are numbered. A label is a timecode taken as one number, and runs ahead of the frame where labels are
/// dropped: the first few of each minute, except of every tenth.
class Labels
{
public:
    // The rate is rounded, so 29.97 counts 30 labels a second; the minimum of 1 keeps the
    // divisions by it valid at a zero rate.
    Labels(FrameRate inRate, TimecodeFormat inFormat)
        : mPerSecond(std::max<std::int64_t>(std::llround(inRate.GetValue()), 1))
    {
        // Dropping makes up for the slowness of the NTSC rates. At any other it would set the clock wrong.
        constexpr std::int64_t kNTSCLabelsPerSecond = 30;
        constexpr std::int64_t kNTSCDroppedPerMinute = 2;
        // At 29.97 this drops 2 labels a minute and at 59.94 it drops 4; at exactly 30 the rate
        // isn't below 30/1, and nothing is dropped.
        if (IsDropFrame(inFormat) && mPerSecond % kNTSCLabelsPerSecond == 0 && inRate < FrameRate(mPerSecond, 1))
            mDropped = mPerSecond / kNTSCLabelsPerSecond * kNTSCDroppedPerMinute;
    }

    std::int64_t PerSecond() const { return mPerSecond; }

    // Needs a frame of zero or more. At 29.97 a short minute has 1798 frames and a cycle 17982, as
    // its first minute keeps all its labels. Frame 1800 gives (1800 - 2) / 1798 = 1 drop and so
    // label 1802, shown as 00;01;00;02. Frame 17982 starts the next cycle: 17982 + 2 * 9 = 18000,
    // shown as 00;10;00;00.
    std::int64_t FromFrame(std::int64_t inFrame) const
    {
        const std::int64_t shortMinute = PerMinute() - mDropped;
        const std::int64_t cycle = shortMinute * kMinutesPerCycle + mDropped;
        const std::int64_t dropsInCycle = std::max<std::int64_t>(inFrame % cycle - mDropped, 0) / shortMinute;
        return inFrame + mDropped * (inFrame / cycle * (kMinutesPerCycle - 1) + dropsInCycle);
    }

    /// A dropped label stands for the next frame that there is.
    std::int64_t ToFrame(std::int64_t inLabel) const
    {
        const std::int64_t minutes = inLabel / PerMinute();
        // At 29.97 label 1800 was dropped, so it is raised to 1802 and gives frame 1802 - 2 =
        // 1800, just as label 1802 does.
        const std::int64_t label =
            minutes % kMinutesPerCycle == 0 ? inLabel : std::max(inLabel, minutes * PerMinute() + mDropped);
        return label - mDropped * (minutes - minutes / kMinutesPerCycle);
    }

private:
    static constexpr std::int64_t kMinutesPerCycle = 10;

    std::int64_t PerMinute() const { return mPerSecond * kSecondsPerMinute; }

    std::int64_t mPerSecond;
    std::int64_t mDropped = 0;
};

/// With zeros in front: as wide as the largest value that the field can have, and two digits at least.
String WriteField(std::int64_t inValue, std::int64_t inLargest = 0)
{
    const std::size_t width = std::max<std::size_t>(zefkit::utility::NumberToString(inLargest).size(), 2);
    const String digits = zefkit::utility::NumberToString(inValue);
    // The min keeps the unsigned difference from wrapping when a value is wider than its field,
    // such as 100 hours.
    return String(width - std::min(width, digits.size()), u'0') + digits;
}

/// The numbers between the separators; none if the text holds anything else.
std::vector<std::int64_t> ReadFields(StringView inText)
{
    constexpr std::int64_t kBase = 10;
    // Any number of 18 digits fits in 64 bits, so building the value can't overflow.
    constexpr std::size_t kMaxDigits = std::numeric_limits<std::int64_t>::digits10;

    std::vector<std::int64_t> fields;
    // The end of the text counts as a field too, so an empty text or a trailing separator gives an
    // empty field and is refused.
    for (std::size_t begin = 0; begin <= inText.size();)
    {
        const StringView digits = inText.substr(begin, inText.find_first_of(u":;.", begin) - begin);
        if (digits.empty() || digits.size() > kMaxDigits || digits.find_first_not_of(u"0123456789") != StringView::npos)
            return {};
        std::int64_t& value = fields.emplace_back();
        for (const char16_t digit : digits)
            value = value * kBase + (digit - u'0');
        begin += digits.size() + 1;
    }
    return fields;
}

std::optional<std::int64_t> ReadFrame(StringView inText, FrameRate inRate, TimecodeFormat inFormat)
{
    enum Field
    {
        kHours,
        kMinutes,
        kSeconds,
        kFrames,
        kFieldCount,
    };
    // The whole hours that a Time can hold: 10086.
    constexpr std::int64_t kMaxHours =
        std::numeric_limits<std::int64_t>::max() / Time::kTicksPerSecond / kSecondsPerMinute / kMinutesPerHour;

    const std::vector<std::int64_t> fields = ReadFields(inText);
    if (IsFrameCount(inFormat))
        return fields.size() == 1 ? std::optional(fields.front()) : std::nullopt;

    const Labels labels(inRate, inFormat);
    // The size is tested first, since fields is empty for a text that couldn't be read.
    if (fields.size() != kFieldCount || fields[kHours] > kMaxHours || fields[kMinutes] >= kMinutesPerHour ||
        fields[kSeconds] >= kSecondsPerMinute || fields[kFrames] >= labels.PerSecond())
        return std::nullopt;
    const std::int64_t seconds =
        (fields[kHours] * kMinutesPerHour + fields[kMinutes]) * kSecondsPerMinute + fields[kSeconds];
    return labels.ToFrame(seconds * labels.PerSecond() + fields[kFrames]);
}
} // namespace

String Timecode::GetString() const
{
    const std::int64_t frame = mTime.ToFrame64(mRate);
    if (IsFrameCount(mFormat))
        return zefkit::utility::NumberToString(frame);

    const Labels labels(mRate, mFormat);
    const std::int64_t label = labels.FromFrame(std::abs(frame));
    const std::int64_t seconds = label / labels.PerSecond();
    const std::int64_t minutes = seconds / kSecondsPerMinute;
    const char16_t separator = IsDropFrame(mFormat) ? u';' : u':';
    const String sign = frame < 0 ? u"-" : u"";
    // The last field widens with the rate: at 48000 samples a second its largest value is 47999,
    // so sample 5 is written 00005.
    return sign + WriteField(minutes / kMinutesPerHour) + separator + WriteField(minutes % kMinutesPerHour) +
           separator + WriteField(seconds % kSecondsPerMinute) + separator +
           WriteField(label % labels.PerSecond(), labels.PerSecond() - 1);
}

Time Timecode::StringToTime(StringView inText, FrameRate inRate, TimecodeFormat inFormat)
{
    // ReadFields takes digits only, so the sign comes off first; a second one makes the text
    // invalid.
    const bool negative = inText.starts_with(u'-');
    const auto frame = ReadFrame(inText.substr(negative ? 1 : 0), inRate, inFormat);
    return frame ? Time::FromFrames(negative ? -*frame : *frame, inRate) : kTime_Invalid;
}
} // namespace KRX
