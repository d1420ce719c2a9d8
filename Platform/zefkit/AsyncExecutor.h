#pragma once

#include "KRXFoundation/Export.h"
#include "System/ThreadPriority.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace zefkit::threads
{
/// Runs tasks on threads of its own, which it starts as they are needed. Tasks are run and destroyed with no lock
/// held, so they may post further ones. An exception from a task is reported, and goes no further. [any thread]
class KRX_EXPORT AsyncExecutor
{
public:
    AsyncExecutor(std::string inName, std::size_t inMaxThreads,
                  System::ThreadPriority inPriority = System::ThreadPriority::kNormal);

    /// Stops.
    ~AsyncExecutor();

    AsyncExecutor(const AsyncExecutor&) = delete;
    AsyncExecutor& operator=(const AsyncExecutor&) = delete;

    /// Tasks start in the order in which they fall due; one that is delayed holds up no other.
    void Post(std::function<void()> inTask, std::chrono::milliseconds inDelay = {});

    /// No further task starts until Resume; those that run go on. Pauses don't nest.
    void Pause();
    void Resume();

    /// Returns when no task runs and none could start now. [not from a task]
    void WaitUntilIdle();

    /// Drops the tasks that wait, and those posted meanwhile, lets the running ones finish, and joins the threads. So
    /// don't hold a lock that a task takes. It works while paused, and doesn't end the pause. The next Post starts
    /// threads again. Called from a task, it waits for all but that one.
    void Stop();

private:
    class Pool;
    const std::shared_ptr<Pool> mPool;
};
} // namespace zefkit::threads
