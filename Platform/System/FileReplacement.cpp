#include "System/FileReplacement.h"

#include "KRXFoundation/Directory.h"
#include "KRXFoundation/Guid.h"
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

KRX::Result SetModificationTime(const KRX::File& inFile, KRX::FileTime inTime)
{
    const std::array times{timespec{0, UTIME_OMIT}, timespec{inTime / std::nano::den, inTime % std::nano::den}};
    return ResultOf(futimens(inFile.GetPlatformFileHandle(), times.data()));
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

FileReplacement::~FileReplacement()
{
    if (!mCopyPath.empty())
        unlink(ToNativePath(mCopyPath).c_str());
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
    mStatusAtBegin = KRX::File::GetStatus(mPath);
    mCopyPath = KRX::PathUtils::GetFullDirectoryPart(mPath) + u'.' + KRX::Guid::CreateUnique().AsString() +
                KRX::PathUtils::GetExtensionPart(inPath);
    if (const KRX::Result result = KRX::File::Copy(mPath, mCopyPath); KRX::ResultFailed(result))
        return result;

    // The clock is finer than the times that the system gives files, so no other write gets this one.
    const std::chrono::nanoseconds now = std::chrono::system_clock::now().time_since_epoch();
    KRX::File copy;
    KRX::Result result = copy.Open(mCopyPath);
    if (KRX::ResultSucceeded(result))
        result = SetModificationTime(copy, now.count());
    mModificationTime = KRX::File::GetLastModificationTime(mCopyPath).value_or(now.count());
    return result;
}

KRX::Result FileReplacement::Commit()
{
    KRX::File copy;
    KRX::Result result = copy.Open(mCopyPath);
    if (KRX::ResultSucceeded(result))
        result = SetModificationTime(copy, mModificationTime);
    if (KRX::ResultSucceeded(result))
        result = CopyAttributes(ToNativePath(mPath), copy.GetPlatformFileHandle());
    if (KRX::ResultSucceeded(result))
        result = copy.Flush();
    if (KRX::ResultFailed(result))
        return result;

    if (KRX::File::GetStatus(mPath) != mStatusAtBegin)
        return kKRInstanceBusy;
    result = ResultOf(std::rename(ToNativePath(mCopyPath).c_str(), ToNativePath(mPath).c_str()));
    if (KRX::ResultSucceeded(result))
        mCopyPath.clear();
    return result;
}
} // namespace System
