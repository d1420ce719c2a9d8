#include "KRXFoundation/File.h"

#include "KRXFoundation/FileInfo.h"
#include "KRXFoundation/Guid.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

namespace KRX
{
namespace
{
enum class IfTaken
{
    kReplace,
    kRefuse,
};

/// Answers zero or the system's error number.
int Rename(StringView inSource, StringView inDestination, IfTaken inIfTaken)
{
    const std::string from = PathUtils::ToNativePath(inSource);
    const std::string to = PathUtils::ToNativePath(inDestination);
    if (inIfTaken == IfTaken::kRefuse)
    {
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL)
            return errno;

        // This file system can't look and rename in one step.
        if (PathUtils::ExistsOnDisk(inDestination))
            return EEXIST;
    }
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

/// A copy in the making. It grows under a hidden name beside its destination, and is removed unless it gets there.
class PendingCopy
{
public:
    explicit PendingCopy(StringView inDestination)
        : mDestination(inDestination),
          mPath(PathUtils::GetFullDirectoryPart(inDestination) + u'.' + Guid::CreateUnique().AsString() + u".part")
    {
    }

    ~PendingCopy() { unlink(PathUtils::ToNativePath(mPath).c_str()); }

    Result Fill(StringView inSource, const File::ProgressCallback& inProgress)
    {
        File source;
        Result result = source.Open(inSource);
        if (ResultSucceeded(result))
            result = mFile.Create(mPath, FileAccess::kWrite, FileDisposition::kCreateExclusive);
        if (ResultFailed(result))
            return result;

        // The rights come first, so that a private file's bytes are never open to others.
        CopyRights(source);
        result = CopyBytes(source, inProgress);
        CopyTimes(source);
        return result;
    }

    Result Flush() const { return mFile.Flush(); }

    Result Finish(IfTaken inIfTaken)
    {
        if (const Result closed = mFile.Close(); ResultFailed(closed))
            return closed;
        const int error = Rename(mPath, mDestination, inIfTaken);
        return error == 0 ? kKRNoError : ResultFromErrno(error);
    }

private:
    Result CopyBytes(const File& inSource, const File::ProgressCallback& inProgress) const
    {
        constexpr std::uint64_t kPieceSize = 1 << 20;
        const std::uint64_t size = inSource.SizeOnDisk();
        std::vector<std::byte> piece;
        for (std::uint64_t done = 0; done < size; done += kPieceSize)
        {
            if (inProgress && !inProgress(static_cast<float>(done) / static_cast<float>(size)))
                return kKRCancelled;

            const std::size_t count = std::min(size - done, kPieceSize);
            if (CopyWithinTheDisk(inSource, done, count))
                continue;
            piece.resize(count);
            Result result = inSource.ReadAt(done, piece.data(), count);
            if (ResultSucceeded(result))
                result = mFile.WriteAt(done, piece.data(), count);
            if (ResultFailed(result))
                return result;
        }
        return kKRNoError;
    }

    /// Many disks do this without moving the bytes: they share the blocks, or leave the work to their server.
    bool CopyWithinTheDisk(const File& inSource, std::uint64_t inOffset, std::size_t inCount) const
    {
        auto from = static_cast<off64_t>(inOffset);
        off64_t to = from;
        return std::cmp_equal(
            copy_file_range(inSource.GetPlatformFileHandle(), &from, mFile.GetPlatformFileHandle(), &to, inCount, 0),
            inCount);
    }

    // These two go as far as the disk keeps such things: the copy is good without them.

    void CopyRights(const File& inSource) const
    {
        if (Detail::FileInfo info{}; fstat(inSource.GetPlatformFileHandle(), &info) == 0)
            fchmod(mFile.GetPlatformFileHandle(), (info.st_mode & ACCESSPERMS) | S_IRUSR | S_IWUSR);
    }

    void CopyTimes(const File& inSource) const
    {
        if (Detail::FileInfo info{}; fstat(inSource.GetPlatformFileHandle(), &info) == 0)
            futimens(mFile.GetPlatformFileHandle(), std::array{info.st_atim, info.st_mtim}.data());
    }

    const String mDestination;
    const String mPath;
    File mFile;
};

Result MoveToOtherDisk(StringView inSource, StringView inDestination)
{
    if (PathUtils::ExistsOnDisk(inDestination))
        return kKRFileExists;

    // The source goes only when the copy would survive a power cut.
    PendingCopy copy(inDestination);
    Result result = copy.Fill(inSource, nullptr);
    if (ResultSucceeded(result))
        result = copy.Flush();
    if (ResultSucceeded(result))
        result = copy.Finish(IfTaken::kRefuse);
    if (ResultFailed(result))
        return result;

    result = File::Delete(inSource);
    if (ResultFailed(result) && PathUtils::ExistsOnDisk(inSource))
        File::Delete(inDestination);
    return result;
}
} // namespace

Result File::Copy(StringView inSource, StringView inDestination)
{
    return CopyWithProgress(inSource, inDestination, nullptr);
}

Result File::CopyWithProgress(StringView inSource, StringView inDestination, const ProgressCallback& inProgress)
{
    if (IsSameFile(inSource, inDestination))
        return kKRFailed;
    if (const auto existing = Detail::GetFileInfo(inDestination); existing && !S_ISREG(existing->st_mode))
        return kKRNotAFile;
    if (PathUtils::IsReadOnly(inDestination))
        return kKRAccessDenied;

    PendingCopy copy(inDestination);
    Result result = copy.Fill(inSource, inProgress);
    if (ResultSucceeded(result))
        result = copy.Finish(IfTaken::kReplace);
    if (ResultSucceeded(result) && inProgress)
        inProgress(1);
    return result;
}

Result File::Move(StringView inSource, StringView inDestination)
{
    const int error = Rename(inSource, inDestination, IfTaken::kRefuse);
    if (error == EXDEV)
        return MoveToOtherDisk(inSource, inDestination);
    return error == 0 ? kKRNoError : ResultFromErrno(error);
}
} // namespace KRX
