#pragma once

#include <future>

#include <unistd.h>

namespace Testing
{
/// How many threads the process has.
std::size_t CountThreads();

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
