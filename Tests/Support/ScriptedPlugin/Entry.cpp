#include "Link.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

SDK_EXPORT PluginResource xResource_IMPT_1000;
PluginResource xResource_IMPT_1000;

extern char** environ;

namespace
{
using Testing::StartAction;

// Volatile, because the file's bytes are changed after it is compiled.
constinit volatile Testing::ScriptedPluginLink sLink;
int* volatile sNowhere = nullptr;

int CountOpenDescriptors()
{
    DIR* const folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        return -1;
    int count = -3; // ".", ".." and the folder's own
    while (readdir(folder) != nullptr)
        ++count;
    closedir(folder);
    return count;
}

void RecordTrial()
{
    int variables = 0;
    while (environ != nullptr && environ[variables] != nullptr)
        ++variables;
    const std::string line = std::to_string(getpid()) + " " + std::to_string(CountOpenDescriptors()) + " " +
                             std::to_string(variables) + "\n";

    Dl_info self{};
    if (dladdr(&xResource_IMPT_1000, &self) == 0 || self.dli_fname == nullptr)
        return;
    const int file =
        open((std::string(self.dli_fname) + ".trials").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file >= 0 && write(file, line.data(), line.size()) >= 0)
        close(file);
}

[[gnu::no_sanitize("address", "thread", "undefined")]] void Act()
{
    switch (sLink.mStartAction)
    {
    case StartAction::kFinish:
        return;
    case StartAction::kExit:
        std::exit(sLink.mStartValue);
    case StartAction::kQuickExit:
        _exit(sLink.mStartValue);
    case StartAction::kAbort:
        std::abort();
    case StartAction::kFault:
        *sNowhere = 1;
        return;
    case StartAction::kNeverFinish:
        for (;;)
            pause();
    case StartAction::kUseClockAndLoader:
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        if (void* const library = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL))
            dlclose(library);
        return;
    }
    }
}

[[gnu::constructor]] void Start()
{
    const bool isDriversProcess = getpid() == sLink.mDriverProcess;
    if (!isDriversProcess)
        RecordTrial();
    Act();
    if (isDriversProcess && sLink.mLoaded != nullptr)
        sLink.mLoaded(sLink.mDriver, &xResource_IMPT_1000);
}
} // namespace

SDK_EXPORT std::int32_t xImportEntry(std::int32_t inSelector, ImporterEntryContext* inContext, void* ioParam1,
                                     void* ioParam2)
{
    return sLink.mCalled(sLink.mDriver, inSelector, inContext, ioParam1, ioParam2);
}
