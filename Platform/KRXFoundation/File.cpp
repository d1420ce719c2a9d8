#include "KRXFoundation/File.h"

#include "KRXFoundation/FileInfo.h"
#include "KRXFoundation/FourCC.h"
#include "KRXFoundation/PathUtils.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace KRX
{
namespace
{
/// Makes a system call again for as long as signals interrupt it.
template <class Call>
auto Uninterrupted(Call inCall)
{
    auto answer = inCall();
    while (answer < 0 && errno == EINTR)
        answer = inCall();
    return answer;
}

template <class Call>
Result ResultOf(Call inCall)
{
    return Uninterrupted(inCall) < 0 ? ResultFromErrno(errno) : kKRNoError;
}

/// Calls inTransferFrom with the number of bytes moved so far, until all are moved.
template <class Transfer>
Result TransferAll(std::size_t inCount, Transfer inTransferFrom)
{
    for (std::size_t done = 0; done < inCount;)
    {
        const ssize_t moved = Uninterrupted([&] { return inTransferFrom(done); });
        if (moved <= 0)
            return moved == 0 ? kKREndOfFile : ResultFromErrno(errno);
        done += static_cast<std::size_t>(moved);
    }
    return kKRNoError;
}

int GetOpenFlags(FileAccess inAccess, FileDisposition inDisposition)
{
    // Opening a pipe would wait for its other end. To a regular file, O_NONBLOCK means nothing.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (inAccess != FileAccess::kRead)
        flags |= inAccess == FileAccess::kWrite ? O_WRONLY : O_RDWR;
    if (inDisposition == FileDisposition::kCreateNew)
        flags |= O_CREAT;
    if (inDisposition == FileDisposition::kCreateExclusive)
        flags |= O_CREAT | O_EXCL;
    return flags;
}

/// Checks what was opened and only then, if asked, empties it.
Result Prepare(const File& inFile, FileAccess inAccess, FileDisposition inDisposition)
{
    Detail::FileInfo info{};
    if (fstat(inFile.GetPlatformFileHandle(), &info) != 0)
        return ResultFromErrno(errno);
    if (!S_ISREG(info.st_mode))
        return kKRNotAFile;
    if (inAccess != FileAccess::kRead && Detail::IsWriteProtected(info))
        return kKRAccessDenied;

    // Some file systems write a file out on closing if it was ever cut to nothing, so an empty one is spared that.
    return inDisposition == FileDisposition::kCreateNew && info.st_size > 0 ? inFile.SetSize(0) : kKRNoError;
}
} // namespace

Result ResultFromErrno(int inError)
{
    switch (inError)
    {
    case ENOENT:
    case ENOTDIR:
        return kKRFileNotFound;
    case EEXIST:
        return kKRFileExists;
    case EACCES:
    case EPERM:
    case EROFS:
        return kKRAccessDenied;
    case ENOSPC:
    case EDQUOT:
        return kKRDiskFull;
    // A limit on the size of a file, the process's or the file system's: more room would not help.
    case EFBIG:
        return kKRFailed;
    case EISDIR:
    case ENXIO:
        return kKRNotAFile;
    case ENOMEM:
        return kKROutOfMemory;
    default:
        return kKRFailed;
    }
}

File::File(File&& ioOther) noexcept
{
    *this = std::move(ioOther);
}

File& File::operator=(File&& ioOther) noexcept
{
    if (this != &ioOther)
    {
        Close();
        mDescriptor = std::exchange(ioOther.mDescriptor, kClosed);
        mPosition = ioOther.mPosition;
    }
    return *this;
}

File::~File()
{
    Close();
}

Result File::Create(StringView inPath, FileAccess inAccess, FileDisposition inDisposition)
{
    Close();
    const std::string path = PathUtils::ToNativePath(inPath);
    mDescriptor = Uninterrupted([&] { return open(path.c_str(), GetOpenFlags(inAccess, inDisposition), DEFFILEMODE); });
    const Result result = IsOpen() ? Prepare(*this, inAccess, inDisposition) : ResultFromErrno(errno);
    if (ResultFailed(result))
        Close();
    return result;
}

Result File::Close()
{
    mPosition = 0;
    // The descriptor is gone even if the call is interrupted, and may be another thread's by a second try.
    if (!IsOpen() || close(std::exchange(mDescriptor, kClosed)) == 0 || errno == EINTR)
        return kKRNoError;
    return ResultFromErrno(errno);
}

Result File::Read(void* outBytes, std::size_t inCount)
{
    const Result result = ReadAt(mPosition, outBytes, inCount);
    if (ResultSucceeded(result))
        mPosition += inCount;
    return result;
}

Result File::Write(const void* inBytes, std::size_t inCount)
{
    const Result result = WriteAt(mPosition, inBytes, inCount);
    if (ResultSucceeded(result))
        mPosition += inCount;
    return result;
}

Result File::ReadAt(std::uint64_t inOffset, void* outBytes, std::size_t inCount) const
{
    auto* const bytes = static_cast<std::byte*>(outBytes);
    return TransferAll(
        inCount, [&](std::size_t inDone)
        { return pread(mDescriptor, bytes + inDone, inCount - inDone, static_cast<off_t>(inOffset + inDone)); });
}

Result File::WriteAt(std::uint64_t inOffset, const void* inBytes, std::size_t inCount) const
{
    const auto* const bytes = static_cast<const std::byte*>(inBytes);
    return TransferAll(
        inCount, [&](std::size_t inDone)
        { return pwrite(mDescriptor, bytes + inDone, inCount - inDone, static_cast<off_t>(inOffset + inDone)); });
}

std::uint64_t File::SizeOnDisk() const
{
    Detail::FileInfo info{};
    return fstat(mDescriptor, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

Result File::SetSize(std::uint64_t inSize) const
{
    return ResultOf([&] { return ftruncate(mDescriptor, static_cast<off_t>(inSize)); });
}

Result File::Reserve(std::uint64_t inSize) const
{
    const auto size = static_cast<off_t>(inSize);
    if (Uninterrupted([&] { return fallocate(mDescriptor, 0, 0, size); }) < 0)
    {
        // Some file systems can't reserve room. There the file is sized as SetSize does it, and a full disk shows only
        // when a write fails.
        if (errno != EOPNOTSUPP)
            return ResultFromErrno(errno);
    }

    // Reserving never shortens a file.
    return SetSize(inSize);
}

Result File::TryLock() const
{
    if (Uninterrupted([&] { return flock(mDescriptor, LOCK_EX | LOCK_NB); }) == 0)
        return kKRNoError;
    return errno == EWOULDBLOCK ? kKRInstanceBusy : ResultFromErrno(errno);
}

std::optional<FileIdentity> File::GetIdentity() const
{
    Detail::FileInfo info{};
    if (fstat(mDescriptor, &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

Result File::Flush() const
{
    return ResultOf([&] { return fsync(mDescriptor); });
}

Result File::SizeOnDisk(StringView inPath, std::uint64_t& outSize)
{
    const auto info = Detail::GetFileInfo(inPath);
    if (!info)
        return ResultFromErrno(errno);
    if (!S_ISREG(info->st_mode))
        return kKRNotAFile;
    outSize = static_cast<std::uint64_t>(info->st_size);
    return kKRNoError;
}

std::optional<FileStatus> File::GetStatus(StringView inPath)
{
    const auto info = Detail::GetFileInfo(inPath);
    if (!info)
        return std::nullopt;

    // Unsigned, since a date centuries away doesn't fit; it then wraps, and still tells one state from another.
    constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
    const std::uint64_t time = static_cast<std::uint64_t>(info->st_mtim.tv_sec) * kNanosecondsPerSecond +
                               static_cast<std::uint64_t>(info->st_mtim.tv_nsec);
    return FileStatus{static_cast<std::uint64_t>(info->st_size), static_cast<FileTime>(time)};
}

std::optional<FileTime> File::GetLastModificationTime(StringView inPath)
{
    const auto status = GetStatus(inPath);
    return status ? std::optional(status->mModificationTime) : std::nullopt;
}

std::optional<FileIdentity> File::GetIdentity(StringView inPath)
{
    const auto info = Detail::GetFileInfo(inPath);
    return info ? std::optional(FileIdentity{info->st_dev, info->st_ino}) : std::nullopt;
}

bool File::IsSameFile(StringView inPath, StringView inOtherPath)
{
    const auto identity = GetIdentity(inPath);
    return identity && identity == GetIdentity(inOtherPath);
}

std::int32_t File::GetOSFileType(StringView inPath)
{
    std::int32_t spelled = 0;
    const ssize_t size = getxattr(PathUtils::ToNativePath(inPath).c_str(), "user.file_type", &spelled, sizeof spelled);
    return size == sizeof spelled ? ReverseFourCC(spelled) : 0;
}

Result File::Delete(StringView inPath)
{
    if (const auto info = Detail::GetFileInfo(inPath); info && Detail::IsWriteProtected(*info))
        return kKRAccessDenied;
    const std::string path = PathUtils::ToNativePath(inPath);
    return ResultOf([&] { return unlink(path.c_str()); });
}
} // namespace KRX
