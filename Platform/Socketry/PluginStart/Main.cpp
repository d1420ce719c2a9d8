// Loads one plug-in library, so that its start-up code runs here, in a process that holds nothing of the host's, and
// says over a pipe that it has finished. Then it ends at once: neither the library's nor the C library's exit code
// runs.

#include "Socketry/PluginStart/Word.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>

namespace
{
using namespace QLN::PluginStart;

std::string Load(const char* inPath)
{
    if (dlopen(inPath, RTLD_NOW | RTLD_LOCAL) != nullptr)
        return std::string(kStartedWord);

    const char* const error = dlerror();
    std::string reason = error != nullptr ? error : "no reason given";
    std::ranges::replace(reason, '\n', ' ');
    reason.resize(std::min(reason.size(), kMaxWordSize - kNotLoadedWord.size() - 1));
    return std::string(kNotLoadedWord) + reason + '\n';
}
} // namespace

int main(int inCount, char** inArguments)
{
    if (inCount != 3)
        return 2;
    // A library that never finishes starting must not outlive a waiter that was itself killed.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || std::to_string(getppid()) != inArguments[2])
        _exit(1);
    // Out of the way of a library that takes the first descriptor after the standard streams for one of its own: what
    // it writes there can't pass for this program's word. Closed on exec, so no program that the library runs has it.
    // A host allowed few descriptors gives the program as few: then the next one serves.
    int pipe = fcntl(kWordDescriptor, F_DUPFD_CLOEXEC, kMovedWordDescriptor);
    if (pipe < 0)
        pipe = fcntl(kWordDescriptor, F_DUPFD_CLOEXEC, kWordDescriptor + 1);
    if (pipe < 0)
        pipe = kWordDescriptor;
    else
        close(kWordDescriptor);
    const std::string word = Load(inArguments[1]);
    for (std::size_t written = 0; written < word.size();)
    {
        const ssize_t count = write(pipe, word.data() + written, word.size() - written);
        if (count < 0)
            _exit(1);
        written += static_cast<std::size_t>(count);
    }
    _exit(0);
}
