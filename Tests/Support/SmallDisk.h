#pragma once

#include <cstdint>
#include <filesystem>

namespace Testing
{
/// A file system of a few bytes, mounted on a folder while it lives, so that a disk can run full for real. Only a
/// superuser can mount one; elsewhere IsMounted is false.
class SmallDisk
{
public:
    /// Gives this process mounts of its own, which go with it however it ends. Call it while the process has a single
    /// thread, since a thread that runs already keeps the mounts of before. False where it can't.
    static bool MakeMountsPrivate();

    /// Mounts only once the mounts are private, and hides what the folder held until then.
    SmallDisk(std::filesystem::path inFolder, std::uint64_t inByteCount);
    ~SmallDisk();

    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool IsMounted() const { return mIsMounted; }

    /// False if what it holds doesn't fit.
    bool Resize(std::uint64_t inByteCount);

    std::uint64_t GetFreeByteCount() const;

private:
    const std::filesystem::path mFolder;
    bool mIsMounted = false;
};
} // namespace Testing
