#include "Tests/Support/Threads.h"

#include "Tests/Support/Folders.h"

#include <vector>

namespace Testing
{
namespace
{
constexpr std::string_view kThreadsFolder = "/proc/self/task";

bool IsBlockedOrGone(pid_t inThread)
{
    const std::string status = ReadFile(std::filesystem::path(kThreadsFolder) / std::to_string(inThread) / "stat");
    return status.empty() || status.find(") S ") != std::string::npos;
}
} // namespace

std::size_t CountThreads(std::string_view inLeavingOut)
{
    std::size_t count = 0;
    for (const std::filesystem::directory_entry& thread : std::filesystem::directory_iterator(kThreadsFolder))
    {
        // The name ends with a newline; a thread that has just ended has none.
        const std::string name = ReadFile(thread.path() / "comm");
        count += inLeavingOut.empty() || name.substr(0, name.find('\n')) != inLeavingOut ? 1 : 0;
    }
    return count;
}

void RunOnThreads(std::size_t inCount, const std::function<void(std::size_t)>& inCall)
{
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < inCount; ++i)
        threads.emplace_back(inCall, i);
}

void WaitUntilBlocked(pid_t inThread)
{
    // Several looks in a row, since a thread also sleeps for a moment on its way, in the allocator for one.
    constexpr int kLooks = 5;
    for (int seen = 0; seen < kLooks; seen = IsBlockedOrGone(inThread) ? seen + 1 : 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
} // namespace Testing
