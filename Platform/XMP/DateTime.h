#pragma once

#include "KRXFoundation/Export.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace XMP
{
/// A calendar date and a time of day, in a time zone.
struct KRX_EXPORT DateTime
{
    std::int32_t mYear = 0;
    std::int32_t mMonth = 0; ///< 1 to 12.
    std::int32_t mDay = 0;
    std::int32_t mHour = 0;
    std::int32_t mMinute = 0;
    std::int32_t mSecond = 0;
    std::int32_t mZoneSign = 0; ///< -1 west of UTC, +1 east of it.
    std::int32_t mZoneHours = 0;
    std::int32_t mZoneMinutes = 0;
    std::int32_t mNanoseconds = 0;

    /// That moment on the calendar of UTC, and on that of this machine's zone.
    static DateTime InUTC(std::time_t inTime);
    static DateTime InLocalZone(std::time_t inTime);

    /// Reads "2009-03-01T00:00:10+01:00" and the shorter forms that XMP allows. A text without a zone is in local
    /// time. Nothing for a text that is no date.
    static std::optional<DateTime> FromText(std::string_view inText);

    /// The full form, always with its zone.
    std::string ToText() const;

    /// Seconds since 1970.
    std::time_t ToTime() const;

    friend bool operator==(const DateTime&, const DateTime&) = default;
};
} // namespace XMP
