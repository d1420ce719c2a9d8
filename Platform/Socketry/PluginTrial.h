#pragma once

#include "KRXFoundation/Export.h"

#include <chrono>
#include <string>

namespace QLN
{
/// How a library's start-up code fared when it ran first in a process of its own.
struct PluginTrial
{
    enum class Outcome : std::int32_t
    {
        kStarted,   ///< It finished starting.
        kNotLoaded, ///< The loader refused the file, before any of its code ran.
        kEnded,     ///< Its start-up code ended the process, at whatever status, or faulted.
        kTimedOut,  ///< It didn't finish starting within the limit.
        kNotRun,    ///< There could be no trial.
    };

    Outcome mOutcome = Outcome::kNotRun;
    std::string mReason; ///< For the user, in UTF-8, unless it started.

    /// Whether the library, unchanged, would fare the same in every later trial.
    bool SaysForGood() const { return mOutcome == Outcome::kEnded || mOutcome == Outcome::kTimedOut; }
};

/// Has a small program installed beside the platform library load the library, and waits for its word or its end, for
/// the limit at most, whatever signals this thread handles meanwhile. The program is started afresh: it has none of
/// this process's threads, locks, memory, buffered output, exit handlers or open files, and no environment but the
/// search path of libraries that this process was started with, which is the one its loader uses. It is killed with
/// its process group and reaped before this returns, and ends, too, if this process ends first.
/// [any thread]
KRX_EXPORT PluginTrial TryPluginStart(const std::string& inNativePath);

/// How long a library may take to start in its trial; 20 s until it is set. [any thread]
KRX_EXPORT void SetPluginStartLimit(std::chrono::milliseconds inLimit);
} // namespace QLN
