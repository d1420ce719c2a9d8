#include "Socketry/PluginTrial.h"

#include "Socketry/PluginStart/Word.h"
#include "System/Process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace QLN
{
namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace PluginStart;

constexpr std::string_view kStarterName = "pelorin/pelorin-plugin-start";
constexpr std::string_view kLibraryPathVariable = "LD_LIBRARY_PATH";

std::atomic<milliseconds::rep> sLimit = 20'000;

/// Found beside the platform library, in the build tree as where it is installed; never through a search path or a
/// variable that input could set.
const std::string& GetStarterPath()
{
    static const std::string sPath = []
    {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&TryPluginStart), &info) == 0 || info.dli_fname == nullptr)
            return std::string();
        std::error_code ignored;
        const std::filesystem::path library = std::filesystem::canonical(info.dli_fname, ignored);
        return library.empty() ? std::string() : (library.parent_path() / kStarterName).string();
    }();
    return sPath;
}

/// "NAME=value" of the library search path that this process's loader uses, or empty. That is the one the process was
/// started with, which the loader keeps whatever the process later sets.
const std::string& GetLoaderSearchPath()
{
    static const std::string sVariable = []
    {
        const std::string name = std::string(kLibraryPathVariable) + "=";
        std::ifstream start("/proc/self/environ", std::ios::binary);
        if (!start)
        {
            const char* const path = std::getenv(kLibraryPathVariable.data());
            return path != nullptr ? name + path : std::string();
        }
        for (std::string variable; std::getline(start, variable, '\0');)
        {
            if (variable.starts_with(name))
                return variable;
        }
        return std::string();
    }();
    return sVariable;
}

class Descriptor
{
public:
    explicit Descriptor(int inDescriptor) : mDescriptor(inDescriptor) {}
    ~Descriptor() { Close(); }
    Descriptor(Descriptor&& ioOther) noexcept : mDescriptor(std::exchange(ioOther.mDescriptor, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;

    int Get() const { return mDescriptor; }
    void Close()
    {
        if (mDescriptor >= 0)
            close(std::exchange(mDescriptor, -1));
    }

private:
    int mDescriptor;
};

/// The two ends of a pipe that no other program that this process starts meanwhile can hold.
struct WordPipe
{
    static std::optional<WordPipe> Make()
    {
        std::array<int, 2> ends{};
        if (pipe2(ends.data(), O_CLOEXEC) != 0)
            return std::nullopt;
        fcntl(ends[0], F_SETFL, O_NONBLOCK);
        return WordPipe{Descriptor(ends[0]), Descriptor(ends[1])};
    }

    Descriptor mReadEnd;
    Descriptor mWriteEnd;
};

/// What the program is given: the library's path, the pipe as its word descriptor, nothing on the standard streams,
/// default signal handling with nothing blocked, and a process group of its own, so that what its library starts
/// ends with it.
class Spawn
{
public:
    explicit Spawn(int inWriteEnd)
    {
        posix_spawn_file_actions_init(&mActions);
        posix_spawn_file_actions_adddup2(&mActions, inWriteEnd, kWordDescriptor);
        posix_spawn_file_actions_addopen(&mActions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&mActions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&mActions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&mActions, kWordDescriptor + 1);

        System::InitializeSpawnAttributes(mAttributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&mAttributes, 0);

        // The library's own dependencies are found as the host's loader finds them.
        if (!GetLoaderSearchPath().empty())
            mEnvironment.push_back(GetLoaderSearchPath());
    }

    ~Spawn()
    {
        posix_spawnattr_destroy(&mAttributes);
        posix_spawn_file_actions_destroy(&mActions);
    }

    Spawn(const Spawn&) = delete;
    Spawn& operator=(const Spawn&) = delete;

    /// Answers zero or the system's error number.
    int Run(const std::string& inProgram, std::string inLibrary, pid_t& outProgram)
    {
        std::string program = inProgram;
        std::string waiter = std::to_string(getpid());
        std::array<char*, 4> arguments{program.data(), inLibrary.data(), waiter.data(), nullptr};
        std::vector<char*> environment;
        for (std::string& variable : mEnvironment)
            environment.push_back(variable.data());
        environment.push_back(nullptr);
        return posix_spawn(&outProgram, program.c_str(), &mActions, &mAttributes, arguments.data(), environment.data());
    }

private:
    posix_spawn_file_actions_t mActions{};
    posix_spawnattr_t mAttributes{};
    std::vector<std::string> mEnvironment;
};

/// A started program, which is killed with all of its group and reaped when this goes.
class Started
{
public:
    explicit Started(pid_t inProcess) : mProcess(inProcess) {}
    ~Started() { End(); }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    /// Its wait status, or nothing if another waiter took it. Our child, unreaped, keeps its number and its group's, so
    /// the kill can reach no other process.
    std::optional<int> End()
    {
        if (mProcess <= 0)
            return mStatus;
        kill(-mProcess, SIGKILL);
        kill(mProcess, SIGKILL); // The library may have moved it to a group of its own.
        int status = 0;
        if (TEMP_FAILURE_RETRY(waitpid(mProcess, &status, 0)) == mProcess)
            mStatus = status;
        mProcess = 0;
        return mStatus;
    }

private:
    pid_t mProcess;
    std::optional<int> mStatus;
};

enum class Heard
{
    kLine,
    kClosed,
    kNothing,
};

/// Reads until the line ends, the pipe closes, the program ends, or the deadline passes. A child that the library
/// leaves behind holds the pipe open, so the program's own end is watched too, where the system gives a descriptor for
/// it (not before Linux 5.3, nor under some sandboxes; then only the deadline ends such a wait). A signal handled
/// meanwhile doesn't move the deadline.
Heard Listen(int inReadEnd, int inProgram, Clock::time_point inDeadline, std::string& outLine)
{
    std::array<char, kMaxWordSize> buffer{};
    bool hasEnded = false;
    while (outLine.find('\n') == std::string::npos)
    {
        if (outLine.size() >= kMaxWordSize)
            return Heard::kClosed; // Not the program's word.
        if (!hasEnded)
        {
            const milliseconds::rep left = std::chrono::ceil<milliseconds>(inDeadline - Clock::now()).count();
            if (left <= 0)
                return Heard::kNothing;
            std::array<pollfd, 2> watched{
                {{.fd = inReadEnd, .events = POLLIN, .revents = 0}, {.fd = inProgram, .events = POLLIN, .revents = 0}}};
            const nfds_t count = inProgram >= 0 ? 2 : 1;
            if (poll(watched.data(), count, static_cast<int>(std::min<milliseconds::rep>(left, INT_MAX))) <= 0)
                continue; // A signal, or the time is up, which the next round tells.
            hasEnded = (watched[1].revents & POLLIN) != 0;
        }

        // What it wrote before it ended is in the pipe by now.
        const ssize_t count = read(inReadEnd, buffer.data(), kMaxWordSize - outLine.size());
        if (count == 0 || (count < 0 && errno == EAGAIN && hasEnded))
            return Heard::kClosed;
        if (count > 0)
            outLine.append(buffer.data(), static_cast<std::size_t>(count));
        else if (errno != EINTR && errno != EAGAIN)
            return Heard::kClosed;
    }
    return Heard::kLine;
}

std::string DescribeLimit(milliseconds::rep inLimit)
{
    return inLimit % 1000 == 0 ? std::to_string(inLimit / 1000) + " s" : std::to_string(inLimit) + " ms";
}

/// Whatever the status, the program didn't say that its library started: the library ended it.
std::string DescribeEnd(const std::optional<int>& inStatus)
{
    if (inStatus && WIFEXITED(*inStatus))
        return "its library ends the process as it starts, with status " + std::to_string(WEXITSTATUS(*inStatus));
    if (inStatus && WIFSIGNALED(*inStatus))
    {
        const char* const signal = sigdescr_np(WTERMSIG(*inStatus));
        return std::string("its library fails as it starts: ") + (signal != nullptr ? signal : "a signal");
    }
    return "its library fails as it starts";
}

PluginTrial CannotTry(const std::string& inWhy)
{
    return {PluginTrial::Outcome::kNotRun, "it can't be tried: the program that starts plug-ins " + inWhy};
}
} // namespace

PluginTrial TryPluginStart(const std::string& inNativePath)
{
    using Outcome = PluginTrial::Outcome;
    const milliseconds::rep limit = sLimit;
    const std::string& starter = GetStarterPath();
    if (starter.empty())
        return CannotTry("isn't found");
    std::optional<WordPipe> pipe = WordPipe::Make();
    if (!pipe)
        return CannotTry("gets no pipe: " + std::error_code(errno, std::system_category()).message());

    pid_t process = 0;
    if (const int error = Spawn(pipe->mWriteEnd.Get()).Run(starter, inNativePath, process); error != 0)
        return CannotTry("can't run: " + std::error_code(error, std::system_category()).message());
    Started started(process);
    pipe->mWriteEnd.Close(); // Else the pipe never closes, whatever the program does.
    // Our child, unreaped, can't be confused with another process; in a host that ignores its children's ends, or reaps
    // them all itself, it may have ended and been reaped already, and then the pipe's end tells the same.
    const Descriptor program(static_cast<int>(syscall(SYS_pidfd_open, process, 0)));

    std::string line;
    const Heard heard = Listen(pipe->mReadEnd.Get(), program.Get(), Clock::now() + milliseconds(limit), line);
    const std::optional<int> status = started.End();
    if (heard == Heard::kNothing)
        return {Outcome::kTimedOut, "its library doesn't finish starting within " + DescribeLimit(limit)};
    if (heard == Heard::kLine && line == kStartedWord)
        return {Outcome::kStarted, {}};
    if (heard == Heard::kLine && line.starts_with(kNotLoadedWord))
        return {Outcome::kNotLoaded,
                "it can't be loaded: " + line.substr(kNotLoadedWord.size(), line.size() - kNotLoadedWord.size() - 1)};
    return {Outcome::kEnded, DescribeEnd(status)};
}

void SetPluginStartLimit(milliseconds inLimit)
{
    sLimit = std::max<milliseconds::rep>(inLimit.count(), 1);
}
} // namespace QLN
