#include "Tests/Support/SmallDisk.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <mutex>
#include <string>

namespace Testing
{
namespace
{
bool sMountsArePrivate = false;

bool HasOneThread()
{
    std::error_code noFolder;
    const std::filesystem::directory_iterator threads("/proc/self/task", noFolder);
    return !noFolder && std::distance(begin(threads), end(threads)) == 1;
}

std::string GetSizeOption(std::uint64_t inByteCount)
{
    return "size=" + std::to_string(inByteCount);
}
} // namespace

bool SmallDisk::MakeMountsPrivate()
{
    static std::once_flag sOnce;
    std::call_once(sOnce,
                   []
                   {
                       // Without this, a mount would reach the whole system through the shared root.
                       sMountsArePrivate = HasOneThread() && unshare(CLONE_NEWNS) == 0 &&
                                           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
                   });
    return sMountsArePrivate;
}

SmallDisk::SmallDisk(std::filesystem::path inFolder, std::uint64_t inByteCount) : mFolder(std::move(inFolder))
{
    std::filesystem::create_directories(mFolder);
    mIsMounted = sMountsArePrivate && mount("small", mFolder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                                            GetSizeOption(inByteCount).c_str()) == 0;
}

SmallDisk::~SmallDisk()
{
    if (mIsMounted)
        umount2(mFolder.c_str(), MNT_DETACH);
}

bool SmallDisk::Resize(std::uint64_t inByteCount)
{
    const std::string options = GetSizeOption(inByteCount);
    return mIsMounted &&
           mount("small", mFolder.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

std::uint64_t SmallDisk::GetFreeByteCount() const
{
    struct statvfs disk = {};
    statvfs(mFolder.c_str(), &disk);
    return std::uint64_t{disk.f_bavail} * disk.f_frsize;
}
} // namespace Testing
