#include "System/Process.h"

#include "KRXFoundation/File.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>

namespace System
{
namespace
{
/// All that a launch needs, made beforehand: the child of a process with threads may allocate nothing.
class Launch
{
public:
    Launch(std::vector<std::string> inArguments, const std::string& inWorkingFolder)
        : mArguments(std::move(inArguments))
    {
        // A relative path is meant from our working folder, not from the program's.
        std::error_code ignored;
        if (std::string& program = mArguments.front(); program.find('/') != std::string::npos)
            program = std::filesystem::absolute(program, ignored);
        for (std::string& argument : mArguments)
            mArgumentPointers.push_back(argument.data());
        mArgumentPointers.push_back(nullptr);

        posix_spawn_file_actions_init(&mActions);
        posix_spawn_file_actions_addclosefrom_np(&mActions, STDERR_FILENO + 1);
        if (!inWorkingFolder.empty())
            posix_spawn_file_actions_addchdir_np(&mActions, inWorkingFolder.c_str());

        InitializeSpawnAttributes(mAttributes, POSIX_SPAWN_SETSID);
    }

    ~Launch()
    {
        posix_spawnattr_destroy(&mAttributes);
        posix_spawn_file_actions_destroy(&mActions);
    }

    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    /// Answers zero or the system's error number.
    int Spawn() const
    {
        pid_t program = 0;
        return posix_spawnp(&program, mArgumentPointers.front(), &mActions, &mAttributes, mArgumentPointers.data(),
                            environ);
    }

private:
    std::vector<std::string> mArguments;
    std::vector<char*> mArgumentPointers;
    posix_spawn_file_actions_t mActions{};
    posix_spawnattr_t mAttributes{};
};

/// A go-between starts the program and ends at once, so the system adopts the program and clears up after it.
/// The answer comes through a pipe, since a host that reaps children itself could take an exit status from us.
int SpawnOrphan(const Launch& inLaunch)
{
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        return errno;
    const auto [readEnd, writeEnd] = ends;

    const pid_t goBetween = fork();
    if (goBetween == 0)
    {
        const int error = inLaunch.Spawn();
        _exit(write(writeEnd, &error, sizeof error) < 0 ? EXIT_FAILURE : EXIT_SUCCESS);
    }

    if (goBetween > 0)
        TEMP_FAILURE_RETRY(waitpid(goBetween, nullptr, 0));
    int error = 0;
    if (read(readEnd, &error, sizeof error) != sizeof error)
        error = ECHILD;
    close(readEnd);
    close(writeEnd);
    return error;
}
} // namespace

KRX::Result LaunchProcess(const std::vector<std::string>& inArguments, const std::string& inWorkingFolder)
{
    const auto holdsNul = [](const std::string& inText) { return inText.find('\0') != std::string::npos; };
    if (inArguments.empty() || std::ranges::any_of(inArguments, holdsNul) || holdsNul(inWorkingFolder))
        return kKRFailed;
    const int error = SpawnOrphan(Launch(inArguments, inWorkingFolder));
    return error == 0 ? kKRNoError : KRX::ResultFromErrno(error);
}

void InitializeSpawnAttributes(posix_spawnattr_t& outAttributes, short inFlags)
{
    sigset_t signals;
    posix_spawnattr_init(&outAttributes);
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&outAttributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&outAttributes, &signals);
    posix_spawnattr_setflags(&outAttributes,
                             static_cast<short>(inFlags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}

std::size_t GetProcessorCount()
{
    cpu_set_t allowed;
    const long count =
        sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : sysconf(_SC_NPROCESSORS_ONLN);
    return static_cast<std::size_t>(std::max(count, 1L));
}
} // namespace System
