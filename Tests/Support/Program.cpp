#include "Tests/Support/Program.h"

#include "Tests/Support/Folders.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Testing
{
namespace
{
constexpr int kSignalBase = 128;
constexpr std::uint64_t kKibibyte = 1024;

std::vector<char*> PointersTo(const std::vector<std::string>& inTexts)
{
    std::vector<char*> pointers;
    pointers.reserve(inTexts.size());
    for (const std::string& text : inTexts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    return pointers;
}
} // namespace

ProgramResult RunProgram(const std::vector<std::string>& inArguments, const std::vector<std::string>& inVariables)
{
    std::vector<char*> arguments = PointersTo(inArguments);
    arguments.push_back(nullptr);
    std::vector<char*> variables = PointersTo(inVariables);
    for (char** variable = environ; *variable != nullptr; ++variable)
        variables.push_back(*variable);
    variables.push_back(nullptr);

    const TemporaryFolder folder;
    const std::filesystem::path output = folder.GetPath() / "output";
    const std::filesystem::path errors = folder.GetPath() / "errors";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT, S_IRUSR | S_IWUSR);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT, S_IRUSR | S_IWUSR);
    pid_t child = 0;
    const int error = posix_spawnp(&child, arguments.front(), &actions, nullptr, arguments.data(), variables.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::system_error(error, std::generic_category(), inArguments.front());

    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR)
    {
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : kSignalBase + WTERMSIG(status), ReadFile(output),
            ReadFile(errors), static_cast<std::uint64_t>(usage.ru_maxrss) * kKibibyte};
}

ProgramResult RunHost(const std::string& inHome, std::vector<std::string> inArguments)
{
    inArguments.insert(inArguments.begin(), BuildFolder() / "bin/pelorin-host");
    return RunProgram(inArguments, {"PELORIN_HOME=" + inHome});
}
} // namespace Testing
