#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace QLN
{
/// A flag that threads can wait for. It stays set until it is reset. [any thread]
class ManualResetEvent
{
public:
    static constexpr std::chrono::milliseconds kForever{-1};

    explicit ManualResetEvent(bool inInitiallySignaled);

    /// Releases the waiters, and returns when they have left.
    ~ManualResetEvent(); // NOLINT(bugprone-exception-escape): see the definition.

    /// Releases every thread that waits now, even if a Reset follows before it runs.
    void Set();
    void Reset() { mSignaled = false; }

    /// True when the event is or becomes set, false when the time ran out. Zero only tests.
    bool Wait(std::chrono::milliseconds inTimeout = kForever);

private:
    struct Waiters;

    std::atomic<bool> mSignaled;
    const std::unique_ptr<Waiters> mWaiters;
};
} // namespace QLN
