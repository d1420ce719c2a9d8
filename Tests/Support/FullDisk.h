#pragma once

#include <sys/resource.h>

#include <csignal>

namespace Testing
{
/// While it lives, every write of this process past that offset in any file fails, as on a disk that has run full,
/// though the failure says that the file is too large.
class FullDisk
{
public:
    explicit FullDisk(rlim_t inFileSize) : mHandler(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &mLimit);
        const rlimit lowered{inFileSize, mLimit.rlim_max};
        setrlimit(RLIMIT_FSIZE, &lowered);
    }

    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &mLimit);
        std::signal(SIGXFSZ, mHandler);
    }

    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit mLimit{};
    const sighandler_t mHandler;
};
} // namespace Testing
