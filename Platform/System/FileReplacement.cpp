#include "System/FileReplacement.h"

#include "KRXFoundation/Directory.h"
#include "KRXFoundation/PathUtils.h"
#include "KRXFoundation/StringUtils.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

bool MayWrite(const std::string& inPath, int inMode)
{
    return faccessat(AT_FDCWD, inPath.c_str(), inMode, AT_EACCESS) == 0;
}

bool IsOwnGroup(gid_t inGroup)
{
    if (inGroup == getegid())
        return true;
    std::vector<gid_t> groups(NGROUPS_MAX);
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    return count > 0 && std::ranges::find(groups.begin(), groups.begin() + count, inGroup) != groups.begin() + count;
}

/// Whether a file made by this process could take the file's place and be what it was: the same owner, group and
/// links, in a folder that lets it.
bool CanTakePlace(const struct stat& inFile, const std::string& inFolder)
{
    struct stat folder = {};
    if (stat(inFolder.c_str(), &folder) != 0 || !MayWrite(inFolder, W_OK | X_OK))
        return false;
    const uid_t user = geteuid();
    const bool isSuperuser = user == 0;
    const bool mayRename =
        (folder.st_mode & S_ISVTX) == 0 || isSuperuser || inFile.st_uid == user || folder.st_uid == user;
    const bool keepsOwner = isSuperuser || inFile.st_uid == user;
    const bool keepsGroup = isSuperuser || IsOwnGroup(inFile.st_gid);
    return mayRename && keepsOwner && keepsGroup && inFile.st_nlink == 1;
}

enum class Need
{
    kToLook,
    kToWrite, ///< It is made if need be.
};

/// The user's own folder for backups, where nobody else can put one; empty if there is none.
std::string GetBackupFolder(Need inNeed)
{
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
        base = state;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        base = std::string(home) + "/.local/state";
    else
        return {};

    std::string folder = base + "/pelorin";
    std::error_code error;
    if (inNeed == Need::kToWrite)
        std::filesystem::create_directories(base, error);
    for (const std::string& level : {folder, folder + "/backups"})
    {
        if (inNeed == Need::kToWrite)
            mkdir(level.c_str(), S_IRWXU);
        struct stat info = {};
        if (lstat(level.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
            (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return {};
    }
    return folder + "/backups/";
}

/// Names the backup after the file, and after its birth where the disk keeps it, so that a file that later gets the
/// same number doesn't take it.
std::string GetBackupPath(const std::string& inFolder, int inFile, const char* inPath = "")
{
    // A kernel without statx gives the number alone.
    struct statx info = {};
    if (statx(inFile, inPath, inPath[0] == '\0' ? AT_EMPTY_PATH : 0, STATX_INO | STATX_BTIME, &info) != 0)
    {
        struct stat plain = {};
        if (errno != ENOSYS || fstatat(inFile, inPath, &plain, inPath[0] == '\0' ? AT_EMPTY_PATH : 0) != 0)
            return {};
        info = {};
        info.stx_ino = plain.st_ino;
        info.stx_dev_major = major(plain.st_dev);
        info.stx_dev_minor = minor(plain.st_dev);
    }
    const std::uint64_t birth =
        (info.stx_mask & STATX_BTIME) != 0
            ? static_cast<std::uint64_t>(info.stx_btime.tv_sec) * std::nano::den + info.stx_btime.tv_nsec
            : 0;
    std::array<char, 80> name{};
    std::snprintf(name.data(), name.size(), "%x-%x-%llx-%llx", info.stx_dev_major, info.stx_dev_minor,
                  static_cast<unsigned long long>(info.stx_ino), static_cast<unsigned long long>(birth));
    return inFolder + name.data();
}

/// Writes the source's first bytes over the file's where they differ, and cuts the file to that size.
KRX::Result Overwrite(const KRX::File& inFile, const KRX::File& inSource, std::uint64_t inSize)
{
    constexpr std::size_t kPieceSize = 1 << 20;
    std::vector<char> wanted(kPieceSize);
    std::vector<char> present(kPieceSize);
    const std::uint64_t size = inFile.SizeOnDisk();
    for (std::uint64_t done = 0; done < inSize; done += kPieceSize)
    {
        const std::size_t count = std::min<std::uint64_t>(inSize - done, kPieceSize);
        if (const KRX::Result result = inSource.ReadAt(done, wanted.data(), count); KRX::ResultFailed(result))
            return result;
        if (done + count <= size && KRX::ResultSucceeded(inFile.ReadAt(done, present.data(), count)) &&
            std::memcmp(wanted.data(), present.data(), count) == 0)
            continue;
        if (const KRX::Result result = inFile.WriteAt(done, wanted.data(), count); KRX::ResultFailed(result))
            return result;
    }
    return inFile.SetSize(inSize);
}

/// Puts the backup's bytes and time back into the file, and removes the backup once the file has them for good.
KRX::Result Restore(const KRX::File& inFile, const KRX::File& inBackup, const std::string& inBackupPath)
{
    struct stat info = {};
    KRX::Result result = fstat(inBackup.GetPlatformFileHandle(), &info) == 0 ? kKRNoError : KRX::ResultFromErrno(errno);
    if (KRX::ResultSucceeded(result))
        result = Overwrite(inFile, inBackup, static_cast<std::uint64_t>(info.st_size));
    if (KRX::ResultFailed(result))
        return result;
    std::ignore = SetModificationTime(inFile.GetPlatformFileHandle(), ModificationTimeOf(info));
    result = inFile.Flush();
    if (KRX::ResultSucceeded(result))
        unlink(inBackupPath.c_str());
    return result;
}

/// A complete copy of the file, flushed, under its name in the folder. The handle that it gives holds the backup's
/// lock, which tells the living writer's backup from a dead one's.
KRX::Result MakeBackup(const KRX::File& inFile, const std::string& inFolder, const std::string& inPath,
                       KRX::File& outBackup)
{
    KRX::PendingFile backup;
    KRX::Result result = backup.Create(KRX::MakeString(inFolder), u"", KRX::PendingFile::Sweep::kAlways);
    if (KRX::ResultSucceeded(result))
        result = outBackup.Open(KRX::MakeString(backup.GetReachablePath()));
    if (KRX::ResultSucceeded(result))
        result = outBackup.TryLock();
    struct stat info = {};
    if (KRX::ResultSucceeded(result) && fstat(inFile.GetPlatformFileHandle(), &info) != 0)
        result = KRX::ResultFromErrno(errno);
    if (KRX::ResultSucceeded(result))
        result = backup.GetFile().CopyFrom(inFile, static_cast<std::uint64_t>(info.st_size));
    if (KRX::ResultSucceeded(result))
        result = SetModificationTime(backup.GetFile().GetPlatformFileHandle(), ModificationTimeOf(info));
    if (KRX::ResultSucceeded(result))
        result = backup.GetFile().Flush();
    if (KRX::ResultSucceeded(result))
        result = backup.PutInPlace(KRX::MakeString(inPath), KRX::PendingFile::IfTaken::kRefuse);
    if (KRX::ResultSucceeded(result))
        backup.FlushFolder();
    return result;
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
    struct stat info = {};
    if (path.empty() || KRX::PathUtils::IsReadOnly(path) || stat(ToNativePath(path).c_str(), &info) != 0)
        return false;
    return CanTakePlace(info, ToNativePath(KRX::PathUtils::GetFullDirectoryPart(path))) ||
           !GetBackupFolder(Need::kToWrite).empty();
}

void FileReplacement::Recover(KRX::StringView inPath)
{
    const KRX::String path = FollowLinks(inPath);
    if (path.empty())
        return;
    KRX::PendingFile::SweepFolder(KRX::PathUtils::GetFullDirectoryPart(path));

    const std::string folder = GetBackupFolder(Need::kToLook);
    if (!folder.empty())
        KRX::PendingFile::SweepFolder(KRX::MakeString(folder));

    // The file is opened to be written only if it has a backup: that would tell those who watch it that it changed.
    const std::string backup =
        folder.empty() ? std::string() : GetBackupPath(folder, AT_FDCWD, ToNativePath(path).c_str());
    struct stat info = {};
    if (backup.empty() || lstat(backup.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;

    // A writer that lives holds its backup's lock.
    KRX::File backupFile;
    KRX::File file;
    if (KRX::ResultSucceeded(backupFile.Open(KRX::MakeString(backup))) && KRX::ResultSucceeded(backupFile.TryLock()) &&
        KRX::ResultSucceeded(file.Open(path, KRX::FileAccess::kReadWrite)) &&
        GetBackupPath(folder, file.GetPlatformFileHandle()) == backup)
        Restore(file, backupFile, backup);
}

KRX::Result FileReplacement::Begin(KRX::StringView inPath)
{
    Recover(inPath);
    if (!IsPossible(inPath))
        return kKRAccessDenied;

    mPath = FollowLinks(inPath);
    const std::string folder = ToNativePath(KRX::PathUtils::GetFullDirectoryPart(mPath));
    struct stat info = {};
    if (stat(ToNativePath(mPath).c_str(), &info) != 0)
        return KRX::ResultFromErrno(errno);
    mIsInPlace = !CanTakePlace(info, folder);

    // A copy that only lends its bytes may lie elsewhere, if the file's folder takes no new files.
    const std::string copyFolder =
        MayWrite(folder, W_OK | X_OK) || !mIsInPlace ? folder : GetBackupFolder(Need::kToWrite);
    if (const KRX::Result result = mCopy.Create(KRX::MakeString(copyFolder), KRX::PathUtils::GetExtensionPart(inPath),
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
    return mIsInPlace ? UpdateInPlace() : Replace();
}

KRX::Result FileReplacement::Replace()
{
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

KRX::Result FileReplacement::UpdateInPlace()
{
    KRX::File file;
    if (const KRX::Result result = file.Open(mPath, KRX::FileAccess::kReadWrite); KRX::ResultFailed(result))
        return result;
    if (GetState(file.GetPlatformFileHandle()) != mStateAtBegin || GetState(mPath) != mStateAtBegin)
        return kKRInstanceBusy;

    const std::string folder = GetBackupFolder(Need::kToWrite);
    const std::string backup = folder.empty() ? std::string() : GetBackupPath(folder, file.GetPlatformFileHandle());
    if (backup.empty())
        return kKRAccessDenied;
    KRX::File backupFile;
    if (const KRX::Result result = MakeBackup(file, folder, backup, backupFile); KRX::ResultFailed(result))
        return result;

    // Whoever may write a file may give it the present time, but only its owner another.
    KRX::Result result = Overwrite(file, mCopy.GetFile(), mCopy.GetFile().SizeOnDisk());
    if (KRX::ResultSucceeded(result))
    {
        if (SetModificationTime(file.GetPlatformFileHandle(), mModificationTime) != kKRNoError)
            std::ignore = futimens(file.GetPlatformFileHandle(), nullptr);
        result = file.Flush();
    }
    if (KRX::ResultSucceeded(result))
        unlink(backup.c_str());
    else
        Restore(file, backupFile, backup);
    return result;
}

bool FileReplacement::HasRoomForCopy(std::uint64_t inByteCount) const
{
    struct statvfs disk = {};
    if (!mCopy.GetFile().IsOpen() || fstatvfs(mCopy.GetFile().GetPlatformFileHandle(), &disk) != 0)
        return true;
    const std::uint64_t room = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    return room >= 2 * inByteCount + mCopy.GetFile().SizeOnDisk();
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
