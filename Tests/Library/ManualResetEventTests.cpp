/*
 * Checks the event alone and with threads blocked in Wait: it stays set until it is reset, one Set
 * frees all the waiters, and neither a Reset right after it nor the destructor may leave a waiter
 * behind.
 */
#include "Src/ManualResetEvent.h"

#include "Tests/Support/Threads.h"

#include <gtest/gtest.h>

namespace QLN
{
namespace
{
using namespace std::chrono_literals;

constexpr int kWaiterCount = 4;

/// Threads that are inside Wait by the time this returns.
std::vector<std::future<bool>> StartWaiters(ManualResetEvent& ioEvent)
{
    std::vector<std::future<bool>> waiters;
    for (int i = 0; i < kWaiterCount; ++i)
        waiters.push_back(Testing::RunUntilBlocked([&ioEvent] { return ioEvent.Wait(); }));
    return waiters;
}

TEST(ManualResetEvent, StaysSetUntilOneReset)
{
    ManualResetEvent event(false);
    EXPECT_FALSE(event.Wait(0ms));
    event.Set();
    // Sets are not counted, so a single Reset undoes both.
    event.Set();
    EXPECT_TRUE(event.Wait(0ms));
    EXPECT_TRUE(event.Wait());
    event.Reset();
    EXPECT_FALSE(event.Wait(5ms));
    EXPECT_TRUE(ManualResetEvent(true).Wait(0ms));
}

TEST(ManualResetEvent, ASetReleasesItsWaitersEvenIfAResetFollowsAtOnce)
{
    ManualResetEvent event(false);
    auto waiters = StartWaiters(event);
    event.Set();
    // The waiters may wake when the event is already unset again. They must return true because of
    // the Set, not because of the state they find.
    event.Reset();
    for (std::future<bool>& waiter : waiters)
        EXPECT_TRUE(waiter.get());
    EXPECT_FALSE(event.Wait(0ms));
}

TEST(ManualResetEvent, ATimeOutTooLongForTheClockWaitsForTheSet)
{
    ManualResetEvent event(false);
    // Added to the current time, this time-out would overflow; the wait must neither end at once
    // nor report a time-out.
    auto waiter = Testing::RunUntilBlocked([&event] { return event.Wait(std::chrono::milliseconds::max()); });
    event.Set();
    EXPECT_TRUE(waiter.get());
}

TEST(ManualResetEvent, ItsDestructorLetsTheWaitersLeave)
{
    auto event = std::make_unique<ManualResetEvent>(false);
    auto waiters = StartWaiters(*event);
    // The waiters still use the event's members, so the destructor has to wake them and let them
    // leave before the memory goes. Their waits count as successful.
    event.reset();
    for (std::future<bool>& waiter : waiters)
        EXPECT_TRUE(waiter.get());
}
} // namespace
} // namespace QLN
