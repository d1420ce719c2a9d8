#include "KRXMessaging/MainThread.h"

#include "KRXFoundation/Immortal.h"
#include "zefkit/Contract.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace KRX
{
namespace
{
class CallQueue
{
public:
    void Add(std::function<void()> inCall)
    {
        const std::lock_guard lock(mMutex);
        mCalls.push_back(std::move(inCall));
        mCallAdded.notify_one();
    }

    /// How many calls wait, as soon as there are any or the time is up.
    std::size_t WaitForCalls(std::chrono::milliseconds inTimeout)
    {
        std::unique_lock lock(mMutex);
        if (inTimeout > std::chrono::milliseconds::zero())
            mCallAdded.wait_for(lock, inTimeout, [this] { return !mCalls.empty(); });
        return mCalls.size();
    }

    /// Calls are taken one by one, so that they keep their order even if one of them pumps.
    void RunNext()
    {
        if (const std::function<void()> call = TakeNext())
            zefkit::CallAndReportExceptions(call);
    }

private:
    std::function<void()> TakeNext()
    {
        const std::lock_guard lock(mMutex);
        if (mCalls.empty())
            return nullptr;
        std::function<void()> call = std::move(mCalls.front());
        mCalls.pop_front();
        return call;
    }

    std::mutex mMutex;
    std::condition_variable mCallAdded;
    std::deque<std::function<void()>> mCalls; ///< Guarded by mMutex.
};

CallQueue& Calls()
{
    static Immortal<CallQueue> sCalls;
    return *sCalls;
}
} // namespace

void AsyncCallFromMainThread(std::function<void()> inCall)
{
    Calls().Add(std::move(inCall));
}

bool MainThread::Pump(std::chrono::milliseconds inTimeout)
{
    const std::size_t count = Calls().WaitForCalls(inTimeout);
    for (std::size_t i = 0; i < count; ++i)
        Calls().RunNext();
    return count > 0;
}

bool MainThread::PumpUntil(const std::function<bool()>& inCondition, std::chrono::milliseconds inTimeout)
{
    using std::chrono::milliseconds;
    constexpr milliseconds kLongestWait{2};

    const auto start = std::chrono::steady_clock::now();
    while (!inCondition())
    {
        // The time that has passed is compared, since a deadline would overflow for one who waits for ever.
        if (std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start) >= inTimeout)
            return false;
        if (Calls().WaitForCalls(kLongestWait) > 0)
            Calls().RunNext();
    }
    return true;
}
} // namespace KRX
