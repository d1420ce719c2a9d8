/*
 * Converts between calendar dates with a zone, the date texts that XMP uses and system time.
 * FromText takes a text apart with a Scanner that remembers any failure, so one check after the
 * last field covers the whole parse. Only then are the ranges tested, and a text without a zone
 * goes through mktime to get its local offset. The C library's tm carries dates to and from system
 * time; it has no nanoseconds, so these must be carried past it.
 */
#include "XMP/DateTime.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

namespace XMP
{
namespace
{
constexpr int kCalendarEpochYear = 1900;
constexpr int kSecondsPerMinute = 60;
constexpr int kMinutesPerHour = 60;
constexpr int kHoursPerDay = 24;
constexpr int kFractionDigits = 9;

DateTime FromCalendar(const std::tm& inCalendar)
{
    // Minutes east of UTC. An offset of -12600 seconds gives -210, hence sign -1, 3 hours and 30
    // minutes. The sign stands apart so that -00:30 can keep it.
    const auto offset = static_cast<std::int32_t>(inCalendar.tm_gmtoff / kSecondsPerMinute);
    return {.mYear = inCalendar.tm_year + kCalendarEpochYear,
            .mMonth = inCalendar.tm_mon + 1,
            .mDay = inCalendar.tm_mday,
            .mHour = inCalendar.tm_hour,
            .mMinute = inCalendar.tm_min,
            .mSecond = inCalendar.tm_sec,
            .mZoneSign = (offset > 0) - (offset < 0),
            .mZoneHours = std::abs(offset) / kMinutesPerHour,
            .mZoneMinutes = std::abs(offset) % kMinutesPerHour};
}

std::tm ToCalendar(const DateTime& inDate)
{
    // Zone and nanoseconds are dropped: the caller picks the zone by passing the result to mktime
    // or timegm.
    std::tm calendar{};
    calendar.tm_year = inDate.mYear - kCalendarEpochYear;
    calendar.tm_mon = inDate.mMonth - 1;
    calendar.tm_mday = inDate.mDay;
    calendar.tm_hour = inDate.mHour;
    calendar.tm_min = inDate.mMinute;
    calendar.tm_sec = inDate.mSecond;
    calendar.tm_isdst = -1; // The date decides whether summer time holds.
    return calendar;
}

/// Takes a text apart from its front.
class Scanner
{
public:
    explicit Scanner(std::string_view inText) : mRest(inText) {}

    bool IsAtGoodEnd() const { return mIsGood && mRest.empty(); }

    bool Skip(char inCharacter)
    {
        const bool isThere = mRest.starts_with(inCharacter);
        mRest.remove_prefix(isThere ? 1 : 0);
        return isThere;
    }

    std::int32_t ReadNumber(std::size_t inDigitCount)
    {
        const std::string_view digits = TakeDigits();
        // Once lost, the flag never comes back. It also guards stoi, which throws on an empty
        // text.
        mIsGood = mIsGood && digits.size() == inDigitCount;
        return mIsGood ? std::stoi(std::string(digits)) : 0;
    }

    std::int32_t ReadNanoseconds()
    {
        std::string digits(TakeDigits());
        // Digits count from the left: "5" becomes 500000000. What follows the ninth digit is cut
        // off, which keeps the number within 32 bits.
        digits.resize(kFractionDigits, '0');
        return std::stoi(digits);
    }

private:
    std::string_view TakeDigits()
    {
        const std::string_view digits = mRest.substr(0, mRest.find_first_not_of("0123456789"));
        mRest.remove_prefix(digits.size());
        return digits;
    }

    std::string_view mRest;
    bool mIsGood = true;
};

/// Answers whether the text names a zone.
bool ReadTimeOfDay(Scanner& ioScanner, DateTime& ioDate)
{
    ioDate.mHour = ioScanner.ReadNumber(2);
    ioDate.mMinute = ioScanner.Skip(':') ? ioScanner.ReadNumber(2) : 0;
    ioDate.mSecond = ioScanner.Skip(':') ? ioScanner.ReadNumber(2) : 0;
    ioDate.mNanoseconds = ioScanner.Skip('.') ? ioScanner.ReadNanoseconds() : 0;

    // With Z the sign stays 0, by which ToText knows UTC; "+00:00" gets sign 1 and is written back
    // as such.
    if (ioScanner.Skip('+'))
        ioDate.mZoneSign = 1;
    else if (ioScanner.Skip('-'))
        ioDate.mZoneSign = -1;
    else
        return ioScanner.Skip('Z');
    ioDate.mZoneHours = ioScanner.ReadNumber(2);
    ioDate.mZoneMinutes = ioScanner.Skip(':') ? ioScanner.ReadNumber(2) : 0;
    return true;
}

bool IsOnTheCalendar(const DateTime& inDate)
{
    const std::chrono::year_month_day day = std::chrono::year(inDate.mYear) / inDate.mMonth / inDate.mDay;
    // Second 60 passes, as a leap second has it; hour 24 doesn't.
    return day.ok() && std::max(inDate.mHour, inDate.mZoneHours) < kHoursPerDay &&
           std::max(inDate.mMinute, inDate.mZoneMinutes) < kMinutesPerHour && inDate.mSecond <= kSecondsPerMinute;
}
} // namespace

DateTime DateTime::InUTC(std::time_t inTime)
{
    std::tm calendar{};
    return gmtime_r(&inTime, &calendar) ? FromCalendar(calendar) : DateTime();
}

DateTime DateTime::InLocalZone(std::time_t inTime)
{
    std::tm calendar{};
    return localtime_r(&inTime, &calendar) ? FromCalendar(calendar) : DateTime();
}

// The toolkit's own reader doesn't tell a text without a zone from one in UTC.
std::optional<DateTime> DateTime::FromText(std::string_view inText)
{
    constexpr std::size_t kYearDigits = 4;
    Scanner scanner(inText);
    DateTime date;
    date.mYear = scanner.ReadNumber(kYearDigits);
    date.mMonth = scanner.Skip('-') ? scanner.ReadNumber(2) : 1;
    date.mDay = scanner.Skip('-') ? scanner.ReadNumber(2) : 1;
    const bool hasZone = scanner.Skip('T') && ReadTimeOfDay(scanner, date);
    // This has to come before mktime, which would quietly turn February 30 into a day in March.
    if (!scanner.IsAtGoodEnd() || !IsOnTheCalendar(date))
        return {};
    if (hasZone)
        return date;

    std::tm calendar = ToCalendar(date);
    // The round trip through system time finds the offset in force on that date, not today's.
    DateTime local = InLocalZone(std::mktime(&calendar));
    local.mNanoseconds = date.mNanoseconds;
    return local;
}

std::string DateTime::ToText() const
{
    constexpr std::size_t kRoom = 96;
    std::array<char, kRoom> piece{};
    std::snprintf(piece.data(), kRoom, "%04d-%02d-%02dT%02d:%02d:%02d", mYear, mMonth, mDay, mHour, mMinute, mSecond);
    std::string text = piece.data();
    if (mNanoseconds != 0)
    {
        std::snprintf(piece.data(), kRoom, ".%0*d", kFractionDigits, mNanoseconds);
        text += piece.data();
    }
    if (mZoneSign == 0)
        return text + 'Z';
    std::snprintf(piece.data(), kRoom, "%c%02d:%02d", mZoneSign < 0 ? '-' : '+', mZoneHours, mZoneMinutes);
    return text + piece.data();
}

std::time_t DateTime::ToTime() const
{
    std::tm calendar = ToCalendar(*this);
    // The fields are taken as UTC, then the offset is removed: 00:00:10 at +01:00 becomes 3600
    // seconds less, 23:00:10 UTC of the day before.
    return timegm(&calendar) -
           std::time_t{mZoneSign} * (mZoneHours * kMinutesPerHour + mZoneMinutes) * kSecondsPerMinute;
}
} // namespace XMP
