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
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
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

constexpr std::size_t kPieceSize = 1 << 20;

/// Writes the source's first bytes over the file's where they differ, and cuts the file to that size.
KRX::Result Overwrite(const KRX::File& inFile, const KRX::File& inSource, std::uint64_t inSize)
{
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

/// What an update in place changes: the pages whose bytes differ, each with a digest of its new bytes. The backup
/// ends with it, so that Recover can tell a file that the update left half done from one that somebody else changed
/// later, whose work no old bytes may cover. A write goes into the file page by page, so that a process that dies
/// leaves each page old or new.
struct UpdateRecord
{
    static constexpr std::size_t kPageSize = 4096;
    static constexpr std::uint64_t kMark = 0x31504b4252504c50; ///< Ends the record, and tells it from old bytes.

    struct Page
    {
        std::uint64_t mIndex = 0;
        std::uint64_t mDigest = 0;
    };

    /// The last fields, at the backup's end; the pages come before them.
    struct Tail
    {
        std::uint64_t mOldSize = 0;
        std::uint64_t mNewSize = 0;
        std::uint64_t mPageCount = 0;
        std::uint64_t mMark = kMark;
    };

    Tail mTail;
    std::vector<Page> mPages; ///< In order.

    static std::uint64_t Digest(const char* inBytes, std::size_t inCount) { return XXH3_64bits(inBytes, inCount); }

    /// The bytes of the page in a file of that size.
    static std::size_t PageLength(std::uint64_t inIndex, std::uint64_t inSize)
    {
        const std::uint64_t begin = inIndex * kPageSize;
        return begin >= inSize ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(kPageSize, inSize - begin));
    }
};

/// Compares the file with the bytes that are to take its place.
KRX::Result FindChangedPages(const KRX::File& inFile, const KRX::File& inSource, UpdateRecord& outRecord)
{
    outRecord.mTail.mOldSize = inFile.SizeOnDisk();
    outRecord.mTail.mNewSize = inSource.SizeOnDisk();
    const std::uint64_t oldSize = outRecord.mTail.mOldSize;
    const std::uint64_t newSize = outRecord.mTail.mNewSize;
    std::vector<char> wanted(kPieceSize);
    std::vector<char> present(kPieceSize);
    for (std::uint64_t done = 0; done < newSize; done += kPieceSize)
    {
        const std::size_t count = std::min<std::uint64_t>(newSize - done, kPieceSize);
        const std::size_t presentCount = done >= oldSize ? 0 : std::min<std::uint64_t>(oldSize - done, kPieceSize);
        if (const KRX::Result result = inSource.ReadAt(done, wanted.data(), count); KRX::ResultFailed(result))
            return result;
        if (const KRX::Result result = inFile.ReadAt(done, present.data(), presentCount); KRX::ResultFailed(result))
            return result;
        for (std::size_t page = 0; page < count; page += UpdateRecord::kPageSize)
        {
            const std::uint64_t index = (done + page) / UpdateRecord::kPageSize;
            const std::size_t length = UpdateRecord::PageLength(index, newSize);
            if (length != UpdateRecord::PageLength(index, oldSize) ||
                std::memcmp(wanted.data() + page, present.data() + page, length) != 0)
                outRecord.mPages.push_back({index, UpdateRecord::Digest(wanted.data() + page, length)});
        }
    }
    outRecord.mTail.mPageCount = outRecord.mPages.size();
    return kKRNoError;
}

/// Writes the changed pages of the source over the file's, and cuts the file to the source's size.
KRX::Result WriteChangedPages(const KRX::File& inFile, const KRX::File& inSource, const UpdateRecord& inRecord)
{
    std::vector<char> bytes(kPieceSize);
    const std::uint64_t newSize = inRecord.mTail.mNewSize;
    for (auto run = inRecord.mPages.begin(); run != inRecord.mPages.end();)
    {
        // Neighbouring pages go in one write, up to a piece.
        auto end = std::next(run);
        while (end != inRecord.mPages.end() && end->mIndex == std::prev(end)->mIndex + 1 &&
               (end->mIndex - run->mIndex + 1) * UpdateRecord::kPageSize <= kPieceSize)
            ++end;
        const std::uint64_t offset = run->mIndex * UpdateRecord::kPageSize;
        const std::size_t count =
            std::min<std::uint64_t>((std::prev(end)->mIndex + 1) * UpdateRecord::kPageSize, newSize) - offset;
        KRX::Result result = inSource.ReadAt(offset, bytes.data(), count);
        if (KRX::ResultSucceeded(result))
            result = inFile.WriteAt(offset, bytes.data(), count);
        if (KRX::ResultFailed(result))
            return result;
        run = end;
    }
    return inFile.SetSize(newSize);
}

/// How far an update in place went, by what the file holds now.
enum class Progress
{
    kNotBegun,
    kHalfDone,
    kDone,
    kOvertaken, ///< Another has changed the file since, or it was never this update's.
};

Progress FindProgress(const KRX::File& inFile, const KRX::File& inBackup, const UpdateRecord& inRecord)
{
    const std::uint64_t size = inFile.SizeOnDisk();
    const std::uint64_t oldSize = inRecord.mTail.mOldSize;
    const std::uint64_t newSize = inRecord.mTail.mNewSize;
    if (size != newSize && (size < oldSize || size > std::max(oldSize, newSize)))
        return Progress::kOvertaken;

    bool isAllOld = size == oldSize;
    bool isAllNew = size == newSize;
    std::vector<char> present(UpdateRecord::kPageSize);
    std::vector<char> old(UpdateRecord::kPageSize);
    auto changed = inRecord.mPages.begin();
    for (std::uint64_t index = 0; index * UpdateRecord::kPageSize < size; ++index)
    {
        while (changed != inRecord.mPages.end() && changed->mIndex < index)
            ++changed;
        const bool isChanged = changed != inRecord.mPages.end() && changed->mIndex == index;
        const std::uint64_t offset = index * UpdateRecord::kPageSize;
        const std::size_t length = UpdateRecord::PageLength(index, size);
        const std::size_t oldLength = UpdateRecord::PageLength(index, oldSize);
        if (KRX::ResultFailed(inFile.ReadAt(offset, present.data(), length)) ||
            KRX::ResultFailed(inBackup.ReadAt(offset, old.data(), oldLength)))
            return Progress::kOvertaken;

        const bool isOld = length == oldLength && std::memcmp(present.data(), old.data(), length) == 0;
        const bool isNew = isChanged ? length == UpdateRecord::PageLength(index, newSize) &&
                                           UpdateRecord::Digest(present.data(), length) == changed->mDigest
                                     : isOld;
        if (!isOld && !isNew)
            return Progress::kOvertaken;
        isAllOld = isAllOld && isOld;
        isAllNew = isAllNew && isNew;
    }
    return isAllNew ? Progress::kDone : isAllOld ? Progress::kNotBegun : Progress::kHalfDone;
}

/// The record at the backup's end; none if the backup has none.
std::optional<UpdateRecord> ReadRecord(const KRX::File& inBackup)
{
    const std::uint64_t size = inBackup.SizeOnDisk();
    UpdateRecord record;
    if (size < sizeof record.mTail ||
        KRX::ResultFailed(inBackup.ReadAt(size - sizeof record.mTail, &record.mTail, sizeof record.mTail)) ||
        record.mTail.mMark != UpdateRecord::kMark)
        return std::nullopt;
    const UpdateRecord::Tail& tail = record.mTail;
    const std::uint64_t pagesSize = tail.mPageCount * sizeof(UpdateRecord::Page);
    if (tail.mOldSize > size || tail.mPageCount > size / sizeof(UpdateRecord::Page) ||
        tail.mOldSize + pagesSize + sizeof tail != size)
        return std::nullopt;
    record.mPages.resize(tail.mPageCount);
    if (KRX::ResultFailed(inBackup.ReadAt(tail.mOldSize, record.mPages.data(), pagesSize)))
        return std::nullopt;
    return record;
}

/// Puts the backup's bytes and time back into the file, unless the file still is, or again is, as it was, or holds what
/// the update meant it to; then removes the backup, once the file has them for good. After a process died, the record
/// tells what the update left from what somebody changed later: that file stays as it is, and the backup goes.
KRX::Result Restore(const KRX::File& inFile, const KRX::File& inBackup, const std::string& inBackupPath,
                    const UpdateRecord& inRecord, Progress inProgress)
{
    struct stat info = {};
    if (fstat(inBackup.GetPlatformFileHandle(), &info) != 0)
        return KRX::ResultFromErrno(errno);
    KRX::Result result = kKRNoError;
    if (inProgress == Progress::kHalfDone)
    {
        result = Overwrite(inFile, inBackup, inRecord.mTail.mOldSize);
        if (KRX::ResultSucceeded(result))
        {
            std::ignore = SetModificationTime(inFile.GetPlatformFileHandle(), ModificationTimeOf(info));
            result = inFile.Flush();
        }
    }
    if (KRX::ResultSucceeded(result))
        unlink(inBackupPath.c_str());
    return result;
}

/// A complete copy of the file, flushed, under its name in the folder, followed by the record of the update. The
/// handle that it gives holds the backup's lock, which tells the living writer's backup from a dead one's.
KRX::Result MakeBackup(const KRX::File& inFile, const std::string& inFolder, const std::string& inPath,
                       const UpdateRecord& inRecord, KRX::File& outBackup)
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
    const KRX::File& copy = backup.GetFile();
    const std::uint64_t size = inRecord.mTail.mOldSize;
    if (KRX::ResultSucceeded(result))
        result = copy.CopyFrom(inFile, size);
    if (KRX::ResultSucceeded(result))
        result = copy.WriteAt(size, inRecord.mPages.data(), inRecord.mPages.size() * sizeof(UpdateRecord::Page));
    if (KRX::ResultSucceeded(result))
        result = copy.WriteAt(copy.SizeOnDisk(), &inRecord.mTail, sizeof inRecord.mTail);
    if (KRX::ResultSucceeded(result))
        result = SetModificationTime(copy.GetPlatformFileHandle(), ModificationTimeOf(info));
    if (KRX::ResultSucceeded(result))
        result = copy.Flush();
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

enum class Change
{
    kImpossible,
    kReplace,
    kInPlace,
};

/// How the file that the path really names can be changed.
Change FindChange(const KRX::String& inRealPath)
{
    struct stat info = {};
    if (inRealPath.empty() || KRX::PathUtils::IsReadOnly(inRealPath) ||
        stat(ToNativePath(inRealPath).c_str(), &info) != 0)
        return Change::kImpossible;
    if (CanTakePlace(info, ToNativePath(KRX::PathUtils::GetFullDirectoryPart(inRealPath))))
        return Change::kReplace;
    return GetBackupFolder(Need::kToWrite).empty() ? Change::kImpossible : Change::kInPlace;
}
} // namespace

bool FileReplacement::IsPossible(KRX::StringView inPath)
{
    return FindChange(FollowLinks(inPath)) != Change::kImpossible;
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
    if (KRX::ResultFailed(backupFile.Open(KRX::MakeString(backup))) || KRX::ResultFailed(backupFile.TryLock()) ||
        KRX::ResultFailed(file.Open(path, KRX::FileAccess::kReadWrite)) ||
        GetBackupPath(folder, file.GetPlatformFileHandle()) != backup)
        return;

    // A backup without its record may hold the only old bytes, and is left to the user.
    if (const std::optional<UpdateRecord> record = ReadRecord(backupFile))
        Restore(file, backupFile, backup, *record, FindProgress(file, backupFile, *record));
}

KRX::Result FileReplacement::Begin(KRX::StringView inPath)
{
    Recover(inPath);
    KRX::String path = FollowLinks(inPath);
    const Change change = FindChange(path);
    if (change == Change::kImpossible)
        return kKRAccessDenied;

    mPath = std::move(path);
    mIsInPlace = change == Change::kInPlace;
    const std::string folder = ToNativePath(KRX::PathUtils::GetFullDirectoryPart(mPath));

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
    UpdateRecord record;
    KRX::File backupFile;
    KRX::Result result = FindChangedPages(file, mCopy.GetFile(), record);
    if (KRX::ResultSucceeded(result))
        result = MakeBackup(file, folder, backup, record, backupFile);
    if (KRX::ResultFailed(result))
        return result;

    // Whoever may write a file may give it the present time, but only its owner another.
    result = WriteChangedPages(file, mCopy.GetFile(), record);
    if (KRX::ResultSucceeded(result))
    {
        if (SetModificationTime(file.GetPlatformFileHandle(), mModificationTime) != kKRNoError)
            std::ignore = futimens(file.GetPlatformFileHandle(), nullptr);
        result = file.Flush();
    }
    if (KRX::ResultSucceeded(result))
        unlink(backup.c_str());
    else
        Restore(file, backupFile, backup, record, Progress::kHalfDone);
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
    const std::optional<KRX::FileIdentity> named = KRX::File::GetIdentity(KRX::MakeString(mCopy.GetHiddenPath()));
    const bool isSame = named && named == mCopy.GetFile().GetIdentity();
    const bool isTaken = isSame || KRX::ResultSucceeded(mCopy.TakeFileUnderHiddenName());

    // Something that failed half-way may have left files of its own.
    mCopy.RemoveOffshoots();
    return isTaken ? kKRNoError : kKRFailed;
}
} // namespace System
