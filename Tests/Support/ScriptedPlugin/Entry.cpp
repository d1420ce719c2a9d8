#include "Link.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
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

std::string GetOwnPath()
{
    Dl_info self{};
    return dladdr(&xResource_IMPT_1000, &self) != 0 && self.dli_fname != nullptr ? self.dli_fname : "";
}

void RecordTrial()
{
    int variables = 0;
    while (environ != nullptr && environ[variables] != nullptr)
        ++variables;
    const std::string line = std::to_string(getpid()) + " " + std::to_string(CountOpenDescriptors()) + " " +
                             std::to_string(variables) + "\n";

    const std::string path = GetOwnPath();
    if (path.empty())
        return;
    const int file = open((path + ".trials").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file >= 0 && write(file, line.data(), line.size()) >= 0)
        close(file);
}

/// A new file, so that this process's mapping of the old one stays whole.
void ReplaceByExitingCopy()
{
    const std::string path = GetOwnPath();
    std::string bytes;
    if (FILE* const file = std::fopen(path.c_str(), "rb"))
    {
        for (int c = 0; (c = std::fgetc(file)) != EOF;)
            bytes.push_back(static_cast<char>(c));
        std::fclose(file);
    }
    const std::size_t place = bytes.find(const_cast<const char*>(sLink.mMark), 0, sizeof sLink.mMark);
    if (place == std::string::npos)
        std::abort();
    Testing::ScriptedPluginLink link{};
    link.mDriverProcess = sLink.mDriverProcess;
    link.mStartAction = StartAction::kExit;
    link.mStartValue = sLink.mStartValue;
    link.mDriver = sLink.mDriver;
    link.mLoaded = sLink.mLoaded;
    link.mCalled = sLink.mCalled;
    bytes.replace(place, sizeof link, reinterpret_cast<const char*>(&link), sizeof link);

    const std::string next = path + ".next";
    FILE* const file = std::fopen(next.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0 ||
        std::rename(next.c_str(), path.c_str()) != 0)
        std::abort();
}

[[gnu::no_sanitize("address", "thread", "undefined")]] void Act(bool inIsDriversProcess)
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
    case StartAction::kForkAndExit:
        if (fork() == 0)
        {
            for (;;)
                pause();
        }
        std::exit(sLink.mStartValue);
    case StartAction::kWriteAndExit:
        static_cast<void>(write(3, "started\n", 8));
        std::exit(sLink.mStartValue);
    case StartAction::kReplaceAndFinish:
        if (!inIsDriversProcess)
            ReplaceByExitingCopy();
        return;
    }
}

[[gnu::constructor]] void Start()
{
    const bool isDriversProcess = getpid() == sLink.mDriverProcess;
    if (!isDriversProcess)
        RecordTrial();
    Act(isDriversProcess);
    if (isDriversProcess && sLink.mLoaded != nullptr)
        sLink.mLoaded(sLink.mDriver, &xResource_IMPT_1000);
}
} // namespace

SDK_EXPORT std::int32_t xImportEntry(std::int32_t inSelector, ImporterEntryContext* inContext, void* ioParam1,
                                     void* ioParam2)
{
    return sLink.mCalled(sLink.mDriver, inSelector, inContext, ioParam1, ioParam2);
}
