#include "Tests/Support/Threads.h"

#include "Tests/Support/Folders.h"

#include <vector>

namespace Testing
{
namespace
{
constexpr std::string_view kThreadsFolder = "/proc/self/task";

constexpr std::size_t kMaxThreadNameLength = 15;

/// Whether the thread has that name, as the system keeps it, cut to its length. A thread that has just ended has none.
bool IsNamed(const std::filesystem::directory_entry& inThread, std::string_view inName)
{
    const std::string name = ReadFile(inThread.path() / "comm");
    return std::string_view(name).substr(0, name.find('\n')) == inName.substr(0, kMaxThreadNameLength);
}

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
        count += inLeavingOut.empty() || !IsNamed(thread, inLeavingOut) ? 1 : 0;
    return count;
}

pid_t FindThread(std::string_view inName)
{
    for (const std::filesystem::directory_entry& thread : std::filesystem::directory_iterator(kThreadsFolder))
        if (IsNamed(thread, inName))
            return static_cast<pid_t>(std::stoi(thread.path().filename().string()));
    return 0;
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
