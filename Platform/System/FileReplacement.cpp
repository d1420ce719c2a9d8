#include "System/FileReplacement.h"

#include "KRXFoundation/Directory.h"
#include "KRXFoundation/PathUtils.h"
#include "KRXFoundation/StringUtils.h"

#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

namespace System
{
namespace
{
using KRX::PathUtils::ToNativePath;

/// Empty if the path leads nowhere.
KRX::String FollowLinks(KRX::StringView inPath)
{
    std::error_code error;
    return KRX::MakeString(std::filesystem::canonical(ToNativePath(inPath), error).native());
}

KRX::Result ResultOf(int inSystemAnswer)
{
    return inSystemAnswer == 0 ? kKRNoError : KRX::ResultFromErrno(errno);
}

KRX::FileTime ModificationTimeOf(const struct stat& inInfo)
{
    return inInfo.st_mtim.tv_sec * std::nano::den + inInfo.st_mtim.tv_nsec;
}

KRX::Result SetModificationTime(int inFile, KRX::FileTime inTime)
{
    const std::array times{timespec{0, UTIME_OMIT}, timespec{inTime / std::nano::den, inTime % std::nano::den}};
    return ResultOf(futimens(inFile, times.data()));
}

/// Access control lists are among them. Some are not ours to set, and some disks have none.
void CopyExtendedAttributes(const std::string& inPath, int inCopy)
{
    std::vector<char> names(XATTR_LIST_MAX);
    std::vector<char> value(XATTR_SIZE_MAX);
    const ssize_t namesSize = listxattr(inPath.c_str(), names.data(), names.size());
    for (const char* name = names.data(); name - names.data() < namesSize; name += std::strlen(name) + 1)
    {
        if (const ssize_t size = getxattr(inPath.c_str(), name, value.data(), value.size()); size >= 0)
            fsetxattr(inCopy, name, value.data(), static_cast<std::size_t>(size), 0);
    }
}

KRX::Result CopyAttributes(const std::string& inPath, int inCopy)
{
    struct stat wanted = {};
    struct stat present = {};
    if (stat(inPath.c_str(), &wanted) != 0 || fstat(inCopy, &present) != 0)
        return KRX::ResultFromErrno(errno);

    // Only the superuser can give a file away; anybody else keeps at least its group, if it is one of theirs.
    if (fchown(inCopy, wanted.st_uid, wanted.st_gid) != 0)
        std::ignore = fchown(inCopy, present.st_uid, wanted.st_gid);
    CopyExtendedAttributes(inPath, inCopy);

    // A disk without permissions shows the same for every file, and refuses to set any.
    return present.st_mode == wanted.st_mode ? kKRNoError : ResultOf(fchmod(inCopy, wanted.st_mode & ALLPERMS));
}
} // namespace

bool FileReplacement::IsPossible(KRX::StringView inPath)
{
    const KRX::String path = FollowLinks(inPath);
    return !path.empty() && !KRX::PathUtils::IsReadOnly(path) &&
           KRX::Directory::IsDirectoryWriteable(KRX::PathUtils::GetFullDirectoryPart(path));
}

void FileReplacement::Recover(KRX::StringView inPath)
{
    if (const KRX::String path = FollowLinks(inPath); !path.empty())
        KRX::PendingFile::SweepFolder(KRX::PathUtils::GetFullDirectoryPart(path));
}

KRX::Result FileReplacement::Begin(KRX::StringView inPath)
{
    if (!IsPossible(inPath))
        return kKRAccessDenied;

    mPath = FollowLinks(inPath);
    if (const KRX::Result result =
            mCopy.Create(KRX::PathUtils::GetFullDirectoryPart(mPath), KRX::PathUtils::GetExtensionPart(inPath),
                         KRX::PendingFile::Sweep::kAlways);
        KRX::ResultFailed(result))
        return result;

    KRX::File source;
    if (const KRX::Result result = source.Open(mPath); KRX::ResultFailed(result))
        return result;
    mStateAtBegin = GetState(source.GetPlatformFileHandle());
    if (!mStateAtBegin)
        return KRX::ResultFromErrno(errno);
    return MakeCopy(source);
}

KRX::Result FileReplacement::MakeCopy(const KRX::File& inSource)
{
    const int copy = mCopy.GetFile().GetPlatformFileHandle();
    mCopyPath = KRX::MakeString(mCopy.GetReachablePath());

    if (const KRX::Result result = mCopy.GetFile().CopyFrom(inSource, mStateAtBegin->mSize); KRX::ResultFailed(result))
        return result;

    // The clock is finer than the times that the system gives files, so no other write gets this one.
    const std::chrono::nanoseconds now = std::chrono::system_clock::now().time_since_epoch();
    const KRX::Result result = SetModificationTime(copy, now.count());
    const std::optional<FileState> made = GetState(copy);
    mModificationTime = made ? made->mModificationTime : now.count();
    return result;
}

KRX::Result FileReplacement::WhileNamed(const std::function<void(const KRX::String& inPath)>& inChange)
{
    // The name stays until Commit, since a copy that had one can't go without it again. Whoever opens it opens the
    // copy; should the process die, the next sweep of the folder removes it.
    if (const KRX::Result result = mCopy.GiveHiddenName(); KRX::ResultFailed(result))
        return result;
    try
    {
        inChange(KRX::MakeString(mCopy.GetHiddenPath()));
    }
    catch (...)
    {
        TakeBackCopy();
        throw;
    }
    return TakeBackCopy();
}

KRX::Result FileReplacement::Commit()
{
    if (!mCopy.GetFile().IsOpen())
        return kKRFailed;
    const int copy = mCopy.GetFile().GetPlatformFileHandle();
    KRX::Result result = SetModificationTime(copy, mModificationTime);
    if (KRX::ResultSucceeded(result))
        result = CopyAttributes(ToNativePath(mPath), copy);
    if (KRX::ResultSucceeded(result))
        result = ResultOf(fsync(copy));
    if (KRX::ResultFailed(result))
        return result;

    if (GetState(mPath) != mStateAtBegin)
        return kKRInstanceBusy;
    result = mCopy.PutInPlace(mPath, KRX::PendingFile::IfTaken::kReplace);
    if (KRX::ResultSucceeded(result))
        mCopy.FlushFolder();
    return result;
}

FileReplacement::FileState FileReplacement::FileState::Of(const struct stat& inInfo)
{
    return {static_cast<std::uint64_t>(inInfo.st_dev), static_cast<std::uint64_t>(inInfo.st_ino),
            static_cast<std::uint64_t>(inInfo.st_size), ModificationTimeOf(inInfo)};
}

std::optional<FileReplacement::FileState> FileReplacement::GetState(int inDescriptor)
{
    struct stat info = {};
    return fstat(inDescriptor, &info) == 0 ? std::optional(FileState::Of(info)) : std::nullopt;
}

std::optional<FileReplacement::FileState> FileReplacement::GetState(const KRX::String& inPath)
{
    struct stat info = {};
    return stat(ToNativePath(inPath).c_str(), &info) == 0 ? std::optional(FileState::Of(info)) : std::nullopt;
}

KRX::Result FileReplacement::TakeBackCopy()
{
    // What changed the copy in place left the name to it. What made a new one put that in its place.
    const std::optional<FileState> named = GetState(KRX::MakeString(mCopy.GetHiddenPath()));
    const std::optional<FileState> open = GetState(mCopy.GetFile().GetPlatformFileHandle());
    const bool isSame = named && open && named->mDevice == open->mDevice && named->mNumber == open->mNumber;
    const bool isTaken = isSame || KRX::ResultSucceeded(mCopy.TakeFileUnderHiddenName());

    // Something that failed half-way may have left files of its own.
    mCopy.RemoveOffshoots();
    return isTaken ? kKRNoError : kKRFailed;
}
} // namespace System
