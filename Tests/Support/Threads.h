#pragma once

#include <functional>
#include <future>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace Testing
{
/// How many threads the process has, leaving out those of that name (as the system keeps it, cut to 15 bytes).
std::size_t CountThreads(std::string_view inLeavingOut = {});

/// The name of the deferred-media queue's workers. The queue is the host's: it keeps the workers that it has started,
/// also those that it started for the library's jobs.
inline constexpr std::string_view kDeferredMediaWorkers = "Deferred media";

/// The system's ID of a thread of that name (cut to 15 bytes); 0 if there is none.
pid_t FindThread(std::string_view inName);

/// Runs the call on that many threads at once, with each one's number, and waits for them all.
void RunOnThreads(std::size_t inCount, const std::function<void(std::size_t)>& inCall);

/// Returns once that thread of the system waits for something, or has ended.
void WaitUntilBlocked(pid_t inThread);

/// Starts the call on a thread of its own, and returns when that waits inside the call, or is through with it.
template <class Call>
auto RunUntilBlocked(Call inCall)
{
    std::atomic<pid_t> thread = 0;
    auto result = std::async(std::launch::async,
                             [&thread, inCall]
                             {
                                 thread = gettid();
                                 return inCall();
                             });
    while (thread == 0)
        std::this_thread::yield();
    WaitUntilBlocked(thread);
    return result;
}
} // namespace Testing
