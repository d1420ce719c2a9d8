#include "zefkit/AsyncExecutor.h"

#include "zefkit/Contract.h"

#include <pthread.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zefkit::threads
{
/// The workers share it with the executor, since a task may destroy the executor that runs it.
class AsyncExecutor::Pool : public std::enable_shared_from_this<Pool>
{
public:
    Pool(std::string inName, std::size_t inMaxThreads, System::ThreadPriority inPriority)
        : mName(std::move(inName)), mMaxThreads(inMaxThreads), mPriority(inPriority)
    {
    }

    void Post(std::function<void()> inTask, std::chrono::milliseconds inDelay)
    {
        const std::lock_guard lock(mMutex);
        if (mStopping)
            return;
        mTasks.emplace(Clock::now() + inDelay, std::move(inTask));
        StartWorkersAsNeeded();
        mWorkChanged.notify_all();
    }

    void SetPaused(bool inPaused)
    {
        const std::lock_guard lock(mMutex);
        mPaused = inPaused;
        StartWorkersAsNeeded(); // What was posted during a pause started none.
        mWorkChanged.notify_all();
        mSettled.notify_all();
    }

    void WaitUntilIdle()
    {
        std::unique_lock lock(mMutex);
        if (Require(sWorkerOf != this, "a task doesn't wait for its own executor"))
            mSettled.wait(lock, [this] { return mRunningCount == 0 && !CanStartTask(); });
    }

    void Stop()
    {
        std::unique_lock lock(mMutex);
        if (mStopping && sWorkerOf == this)
            return; // The stop that is under way is waiting for this very task.
        mSettled.wait(lock, [this] { return !mStopping; });

        mStopping = true;
        ++mStopCount;
        Tasks dropped = std::exchange(mTasks, {});
        std::vector<std::thread> threads = std::exchange(mThreads, {});
        mWorkChanged.notify_all();
        lock.unlock();

        dropped.clear();
        for (std::thread& thread : threads)
        {
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }

        lock.lock();
        mStopping = false;
        mSettled.notify_all();
    }

private:
    using Clock = std::chrono::steady_clock;
    using Tasks = std::multimap<Clock::time_point, std::function<void()>>;

    /// A worker's life, which ends with the first stop after those that it was told of.
    void Work(std::uint64_t inStopCount)
    {
        constexpr std::size_t kMaxThreadNameLength = 15;
        pthread_setname_np(pthread_self(), mName.substr(0, kMaxThreadNameLength).c_str());
        System::SetThreadPriority(mPriority);
        sWorkerOf = this;

        std::unique_lock lock(mMutex);
        while (mStopCount == inStopCount)
        {
            if (CanStartTask())
                RunFirstTask(lock);
            else if (mPaused || mTasks.empty())
                mWorkChanged.wait(lock);
            else
                mWorkChanged.wait_until(lock, Clock::time_point(mTasks.begin()->first)); // The task may go meanwhile.
        }
    }

    /// A worker for each task that can run or will, up to the most. [mMutex held]
    void StartWorkersAsNeeded()
    {
        const bool hasWork = !mTasks.empty() && !mPaused;
        while (hasWork && mThreads.size() < mMaxThreads && mThreads.size() < mTasks.size() + mRunningCount)
            mThreads.emplace_back([self = shared_from_this(), stopCount = mStopCount] { self->Work(stopCount); });
    }

    bool CanStartTask() const { return !mPaused && !mTasks.empty() && mTasks.begin()->first <= Clock::now(); }

    void RunFirstTask(std::unique_lock<std::mutex>& ioLock)
    {
        Tasks::node_type task = mTasks.extract(mTasks.begin());
        ++mRunningCount;
        ioLock.unlock();

        CallAndReportExceptions(task.mapped());
        task = {};

        ioLock.lock();
        --mRunningCount;
        mSettled.notify_all();
    }

    static inline thread_local const Pool* sWorkerOf = nullptr;

    const std::string mName;
    const std::size_t mMaxThreads;
    const System::ThreadPriority mPriority;

    std::mutex mMutex;                    ///< Guards all that follows.
    std::condition_variable mWorkChanged; ///< For the workers.
    std::condition_variable mSettled;     ///< For those who wait for idleness or for the end of a stop.
    Tasks mTasks;                         ///< By the time at which they fall due.
    std::vector<std::thread> mThreads;
    std::size_t mRunningCount = 0;
    std::uint64_t mStopCount = 0;
    bool mPaused = false;
    bool mStopping = false;
};

AsyncExecutor::AsyncExecutor(std::string inName, std::size_t inMaxThreads, System::ThreadPriority inPriority)
    : mPool(std::make_shared<Pool>(std::move(inName), std::max<std::size_t>(inMaxThreads, 1), inPriority))
{
}

AsyncExecutor::~AsyncExecutor()
{
    Stop();
}

void AsyncExecutor::Post(std::function<void()> inTask, std::chrono::milliseconds inDelay)
{
    mPool->Post(std::move(inTask), inDelay);
}

void AsyncExecutor::Pause()
{
    mPool->SetPaused(true);
}

void AsyncExecutor::Resume()
{
    mPool->SetPaused(false);
}

void AsyncExecutor::WaitUntilIdle()
{
    mPool->WaitUntilIdle();
}

void AsyncExecutor::Stop()
{
    // A task that is dropped may hold the executor's last reference.
    std::shared_ptr(mPool)->Stop();
}
} // namespace zefkit::threads
