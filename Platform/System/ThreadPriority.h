#pragma once

#include "KRXFoundation/Export.h"

#include <cstdint>

namespace System
{
enum class ThreadPriority : std::int32_t
{
    kBelowNormal = -1,
    kNormal = 0,
    kAboveNormal = 1,
    kTimeCritical = 15,
};

/// What the calling thread last set; normal at first. It costs no system call.
KRX_EXPORT ThreadPriority GetThreadPriority();

/// Remembers the calling thread's priority, and tells the scheduler if the system allows both the change and its
/// undoing.
KRX_EXPORT void SetThreadPriority(ThreadPriority inPriority);

/// Sets the calling thread's priority until the end of the scope. Setting the one that it has costs nothing.
class ScopedThreadPriority
{
public:
    explicit ScopedThreadPriority(ThreadPriority inPriority) { SetThreadPriority(inPriority); }
    ~ScopedThreadPriority() { SetThreadPriority(mPrevious); }

    ScopedThreadPriority(const ScopedThreadPriority&) = delete;
    ScopedThreadPriority& operator=(const ScopedThreadPriority&) = delete;

private:
    const ThreadPriority mPrevious = GetThreadPriority();
};
} // namespace System
