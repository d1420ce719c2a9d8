#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace Testing
{
/// Puts the process into a time zone, given as the TZ variable takes it, until the end of the scope.
class ScopedTimeZone
{
public:
    /// Five hours west of UTC, and four in summer.
    explicit ScopedTimeZone(const char* inZone = "WST5WDT,M3.2.0,M11.1.0")
    {
        if (const char* const previous = std::getenv("TZ"))
            mPrevious = previous;
        Set(inZone);
    }

    ~ScopedTimeZone() { Set(mPrevious); }

    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    static void Set(const std::optional<std::string>& inZone)
    {
        inZone ? setenv("TZ", inZone->c_str(), 1) : unsetenv("TZ");
        tzset();
    }

    std::optional<std::string> mPrevious;
};
} // namespace Testing
