#include "Src/ManualResetEvent.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

namespace QLN
{
namespace
{
/// A longer time-out would overflow the clock's deadline and end the wait at once; no caller means less than forever.
constexpr std::chrono::milliseconds kLongestTimedWait = std::chrono::hours(24 * 365 * 100);
} // namespace

struct ManualResetEvent::Waiters
{
    boost::mutex mMutex;
    boost::condition_variable mChanged;
    std::uint32_t mGeneration = 0; ///< Raised by every Set that finds waiters. Guarded by mMutex.
    std::int32_t mWaiterCount = 0; ///< Guarded by mMutex.
};

ManualResetEvent::ManualResetEvent(bool inInitiallySignaled)
    : mSignaled(inInitiallySignaled), mWaiters(std::make_unique<Waiters>())
{
}

// NOLINTNEXTLINE(bugprone-exception-escape): Boost throws only for a broken mutex or an interrupted thread.
ManualResetEvent::~ManualResetEvent()
{
    Set();
    boost::unique_lock lock(mWaiters->mMutex);
    mWaiters->mChanged.wait(lock, [this] { return mWaiters->mWaiterCount == 0; });
}

void ManualResetEvent::Set()
{
    if (mSignaled)
        return;

    // The flag is raised under the mutex, so that a thread which sees it and destroys the event waits for this call.
    const boost::lock_guard lock(mWaiters->mMutex);
    if (!mSignaled.exchange(true) && mWaiters->mWaiterCount > 0)
    {
        ++mWaiters->mGeneration;
        mWaiters->mChanged.notify_all();
    }
}

bool ManualResetEvent::Wait(std::chrono::milliseconds inTimeout)
{
    if (mSignaled)
        return true;
    if (inTimeout == std::chrono::milliseconds::zero())
        return false;

    Waiters& waiters = *mWaiters;
    boost::unique_lock lock(waiters.mMutex);
    if (mSignaled)
        return true;

    const auto wasSet = [&waiters, generation = waiters.mGeneration] { return waiters.mGeneration != generation; };
    ++waiters.mWaiterCount;
    if (inTimeout == kForever || inTimeout > kLongestTimedWait)
        waiters.mChanged.wait(lock, wasSet);
    else
        waiters.mChanged.wait_for(lock, boost::chrono::milliseconds(inTimeout.count()), wasSet);
    if (--waiters.mWaiterCount == 0)
        waiters.mChanged.notify_all(); // The destructor may be waiting.
    return wasSet();
}
} // namespace QLN
