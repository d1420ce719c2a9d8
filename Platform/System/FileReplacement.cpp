#include "System/FileReplacement.h"

#include "KRXFoundation/Directory.h"
#include "KRXFoundation/Guid.h"
#include "KRXFoundation/PathUtils.h"
#include "KRXFoundation/StringUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace System
{
namespace
{
using KRX::PathUtils::ToNativePath;

/// Begins each name that a copy has, and is followed by a GUID of the copy's own.
constexpr std::string_view kNamePrefix = ".pelorin-";
constexpr std::size_t kGuidTextLength = 36;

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

/// Opens what the descriptor has open, also a file without a name.
std::string DescriptorPath(int inDescriptor)
{
    return "/proc/self/fd/" + std::to_string(inDescriptor);
}

bool IsGuidText(std::string_view inText)
{
    if (inText.size() != kGuidTextLength)
        return false;
    for (std::size_t index = 0; index < inText.size(); ++index)
    {
        const char character = inText[index];
        const bool isDashPlace = index == 8 || index == 13 || index == 18 || index == 23;
        const bool isHexDigit = (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f');
        if (isDashPlace ? character != '-' : !isHexDigit)
            return false;
    }
    return true;
}

/// A name of a copy, or one that something which changed the copy under its name made from that.
bool IsNameOfCopy(std::string_view inName)
{
    return inName.starts_with(kNamePrefix) && IsGuidText(inName.substr(kNamePrefix.size(), kGuidTextLength));
}

/// Removes the entries whose names the test picks. Another object reads the folder, so that the lock stays alone.
void RemoveEntries(int inFolder, const std::function<bool(std::string_view inName)>& inIsToGo)
{
    const int listing = openat(inFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const folder = listing < 0 ? nullptr : fdopendir(listing);
    if (folder == nullptr)
    {
        if (listing >= 0)
            close(listing);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* const entry = readdir(folder))
    {
        if (inIsToGo(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    closedir(folder);
    for (const std::string& name : names)
        unlinkat(inFolder, name.c_str(), 0);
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

/// Many disks do this without moving the bytes: they share the blocks, or leave the work to their server. Where the
/// system can't, the bytes pass through here.
KRX::Result CopyBytes(int inSource, int inCopy, std::uint64_t inSize)
{
    std::vector<char> piece;
    for (std::uint64_t done = 0; done < inSize;)
    {
        ssize_t moved = copy_file_range(inSource, nullptr, inCopy, nullptr, inSize - done, 0);
        if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
        {
            piece.resize(std::size_t{1} << 20);
            moved = read(inSource, piece.data(), std::min<std::uint64_t>(piece.size(), inSize - done));
            for (ssize_t written = 0; moved > 0 && written < moved;)
            {
                const ssize_t count = write(inCopy, piece.data() + written, static_cast<std::size_t>(moved - written));
                if (count < 0 && errno != EINTR)
                    return KRX::ResultFromErrno(errno);
                written += std::max<ssize_t>(count, 0);
            }
        }
        if (moved == 0)
            return kKREndOfFile;
        if (moved < 0 && errno != EINTR)
            return KRX::ResultFromErrno(errno);
        done += static_cast<std::uint64_t>(std::max<ssize_t>(moved, 0));
    }
    return kKRNoError;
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

FileReplacement::Descriptor& FileReplacement::Descriptor::operator=(Descriptor&& ioOther) noexcept
{
    if (this != &ioOther)
    {
        if (IsOpen())
            close(mValue);
        mValue = std::exchange(ioOther.mValue, -1);
    }
    return *this;
}

FileReplacement::Descriptor::~Descriptor()
{
    if (IsOpen())
        close(mValue);
}

FileReplacement::~FileReplacement()
{
    if (mIsNamed)
        unlink((mFolder + mName).c_str());
}

bool FileReplacement::IsPossible(KRX::StringView inPath)
{
    const KRX::String path = FollowLinks(inPath);
    return !path.empty() && !KRX::PathUtils::IsReadOnly(path) &&
           KRX::Directory::IsDirectoryWriteable(KRX::PathUtils::GetFullDirectoryPart(path));
}

KRX::Result FileReplacement::Begin(KRX::StringView inPath)
{
    if (!IsPossible(inPath))
        return kKRAccessDenied;

    mPath = FollowLinks(inPath);
    mFolder = ToNativePath(KRX::PathUtils::GetFullDirectoryPart(mPath));
    mName = std::string(kNamePrefix) + KRX::StringUtils::ToMultiByte(KRX::Guid::CreateUnique().AsString()) +
            ToNativePath(KRX::PathUtils::GetExtensionPart(inPath));

    // Copies are named only while their replacement holds the folder, shared. One that has the folder to itself knows
    // that every copy named there was left by a process that died.
    mFolderDescriptor = Descriptor(open(mFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (mFolderDescriptor.IsOpen())
    {
        if (flock(mFolderDescriptor.Get(), LOCK_EX | LOCK_NB) == 0)
            RemoveEntries(mFolderDescriptor.Get(), IsNameOfCopy);
        flock(mFolderDescriptor.Get(), LOCK_SH);
    }

    const Descriptor source(open(ToNativePath(mPath).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    mStateAtBegin = GetState(source.Get());
    if (!mStateAtBegin)
        return KRX::ResultFromErrno(errno);
    return MakeCopy(source.Get());
}

KRX::Result FileReplacement::MakeCopy(int inSource)
{
    // A copy that nobody can reach by a path would be of no use to the code that changes it.
    mCopyDescriptor = Descriptor(open(mFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR));
    const std::optional<FileState> unnamed = GetState(mCopyDescriptor.Get());
    struct stat reached = {};
    if (unnamed && stat(DescriptorPath(mCopyDescriptor.Get()).c_str(), &reached) == 0 &&
        reached.st_ino == unnamed->mNumber && reached.st_dev == unnamed->mDevice)
    {
        mCopyPath = KRX::MakeString(DescriptorPath(mCopyDescriptor.Get()));
    }
    else
    {
        mCopyDescriptor = Descriptor(
            open((mFolder + mName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, S_IRUSR | S_IWUSR));
        if (!mCopyDescriptor.IsOpen())
            return KRX::ResultFromErrno(errno);
        mIsNamed = true;
        mCopyPath = KRX::MakeString(mFolder + mName);
    }

    const int copy = mCopyDescriptor.Get();
    if (const KRX::Result result = CopyBytes(inSource, copy, mStateAtBegin->mSize); KRX::ResultFailed(result))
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
    // A link names the copy without linking it, since a copy that had a name can't go without one again.
    const std::string name = mFolder + mName;
    if (!mIsNamed && symlink(DescriptorPath(mCopyDescriptor.Get()).c_str(), name.c_str()) != 0)
        return KRX::ResultFromErrno(errno);
    try
    {
        inChange(KRX::MakeString(name));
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
    if (!mCopyDescriptor.IsOpen())
        return kKRFailed;
    const int copy = mCopyDescriptor.Get();
    KRX::Result result = SetModificationTime(copy, mModificationTime);
    if (KRX::ResultSucceeded(result))
        result = CopyAttributes(ToNativePath(mPath), copy);
    if (KRX::ResultSucceeded(result))
        result = ResultOf(fsync(copy));
    if (KRX::ResultFailed(result))
        return result;

    const Descriptor file(open(ToNativePath(mPath).c_str(), O_PATH | O_CLOEXEC));
    if (GetState(file.Get()) != mStateAtBegin)
        return kKRInstanceBusy;
    result = GiveName();
    if (KRX::ResultSucceeded(result))
        result = ResultOf(std::rename((mFolder + mName).c_str(), ToNativePath(mPath).c_str()));
    if (KRX::ResultFailed(result))
        return result;

    // The new name lasts through a power cut only once the folder is on the disk.
    mIsNamed = false;
    if (mFolderDescriptor.IsOpen())
        fsync(mFolderDescriptor.Get());
    return kKRNoError;
}

std::optional<FileReplacement::FileState> FileReplacement::GetState(int inDescriptor)
{
    struct stat info = {};
    if (inDescriptor < 0 || fstat(inDescriptor, &info) != 0)
        return std::nullopt;
    return FileState{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uint64_t>(info.st_size), ModificationTimeOf(info)};
}

KRX::Result FileReplacement::GiveName()
{
    if (mIsNamed)
        return kKRNoError;
    const int linked = linkat(AT_FDCWD, DescriptorPath(mCopyDescriptor.Get()).c_str(), AT_FDCWD,
                              (mFolder + mName).c_str(), AT_SYMLINK_FOLLOW);
    mIsNamed = linked == 0;
    return ResultOf(linked);
}

KRX::Result FileReplacement::TakeBackCopy()
{
    // What changed the copy in place left the link. What made a new one put it in the link's place.
    const std::string name = mFolder + mName;
    bool isTaken = true;
    if (struct stat info = {}; lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    {
        unlink(name.c_str());
    }
    else
    {
        const Descriptor changed(open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
        isTaken = changed.IsOpen() && dup3(changed.Get(), mCopyDescriptor.Get(), O_CLOEXEC) >= 0;
        mIsNamed = changed.IsOpen();
        if (!isTaken)
            mCopyDescriptor = {};
    }

    // Something that failed half-way may have left files of its own.
    if (mFolderDescriptor.IsOpen())
        RemoveEntries(mFolderDescriptor.Get(),
                      [&](std::string_view inName) { return inName.starts_with(mName) && inName != mName; });
    return isTaken ? kKRNoError : kKRFailed;
}
} // namespace System
