#include "KRXFoundation/File.h"

#include "KRXFoundation/FileInfo.h"
#include "KRXFoundation/Guid.h"
#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/StringUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace KRX
{
namespace
{
/// Begins each hidden name of a pending file, and is followed by a GUID of the file's own.
constexpr std::string_view kHiddenPrefix = ".pelorin-";

/// The GUID's text form as the names are made, in lower case; a name in any other form is somebody else's.
bool IsGuidText(std::string_view inText)
{
    return StringUtils::ToMultiByte(Guid(inText).AsString()) == inText;
}

/// A hidden name of a pending file, or one that something made from that.
bool IsHiddenName(std::string_view inName)
{
    return inName.starts_with(kHiddenPrefix) && IsGuidText(inName.substr(kHiddenPrefix.size(), Guid::kTextLength));
}

/// Removes the entries whose names the test picks. Another descriptor reads the folder, so that the lock stays alone.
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

/// A folder as it was when this process last swept it: a change of its names changes its time.
struct SweptFolder
{
    FileIdentity mFolder;
    std::int64_t mSeconds = 0;
    std::int64_t mNanoseconds = 0;

    friend bool operator==(const SweptFolder&, const SweptFolder&) = default;
};

/// Seconds within which a folder's time may still be that of a later change.
constexpr std::chrono::seconds kTimeSettles{2};

class SweptFolders
{
public:
    static SweptFolders& Get()
    {
        static Immortal<SweptFolders> sFolders;
        return *sFolders;
    }

    bool IsSwept(const SweptFolder& inState)
    {
        const std::lock_guard lock(mMutex);
        const auto found = mFolders.find(inState.mFolder);
        return found != mFolders.end() && found->second == inState;
    }

    void Remember(const SweptFolder& inState)
    {
        const std::lock_guard lock(mMutex);
        mFolders.insert_or_assign(inState.mFolder, inState);
    }

private:
    std::mutex mMutex; ///< Guards mFolders.
    std::map<FileIdentity, SweptFolder> mFolders;
};

/// Opens what the descriptor has open, also a file without a name.
std::string DescriptorPath(int inDescriptor)
{
    return "/proc/self/fd/" + std::to_string(inDescriptor);
}

/// Whether a path reaches the open file, which is how one without a name gets one.
bool IsReachable(int inDescriptor)
{
    Detail::FileInfo opened{};
    Detail::FileInfo reached{};
    return fstat(inDescriptor, &opened) == 0 && stat(DescriptorPath(inDescriptor).c_str(), &reached) == 0 &&
           opened.st_ino == reached.st_ino && opened.st_dev == reached.st_dev;
}

/// Answers zero or the system's error number.
int Rename(const std::string& inSource, const std::string& inDestination, PendingFile::IfTaken inIfTaken)
{
    const char* const from = inSource.c_str();
    const char* const to = inDestination.c_str();
    if (inIfTaken == PendingFile::IfTaken::kRefuse)
    {
        if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL)
            return errno;

        // This file system can't look and rename in one step.
        if (Detail::FileInfo info{}; stat(to, &info) == 0)
            return EEXIST;
    }
    return std::rename(from, to) == 0 ? 0 : errno;
}

/// A copy in the making, in its destination's folder.
class PendingCopy
{
public:
    explicit PendingCopy(StringView inDestination) : mDestination(inDestination) {}

    Result Fill(StringView inSource, const File::ProgressCallback& inProgress)
    {
        File source;
        Result result = source.Open(inSource);
        if (ResultSucceeded(result))
            result = mPending.Create(PathUtils::GetFullDirectoryPart(mDestination),
                                     PathUtils::GetExtensionPart(mDestination));
        if (ResultFailed(result))
            return result;

        // The rights come first, so that a private file's bytes are never open to others.
        CopyRights(source);
        result = GetFile().CopyFrom(source, source.SizeOnDisk(), inProgress);
        CopyTimes(source);
        return result;
    }

    Result Flush() const { return GetFile().Flush(); }

    Result Finish(PendingFile::IfTaken inIfTaken) { return mPending.PutInPlace(mDestination, inIfTaken); }

    /// Where its name lasts through a power cut.
    void Secure() const { mPending.FlushFolder(); }

private:
    const File& GetFile() const { return mPending.GetFile(); }

    // These two go as far as the disk keeps such things: the copy is good without them.

    void CopyRights(const File& inSource) const
    {
        if (Detail::FileInfo info{}; fstat(inSource.GetPlatformFileHandle(), &info) == 0)
            fchmod(GetFile().GetPlatformFileHandle(), (info.st_mode & ACCESSPERMS) | S_IRUSR | S_IWUSR);
    }

    void CopyTimes(const File& inSource) const
    {
        if (Detail::FileInfo info{}; fstat(inSource.GetPlatformFileHandle(), &info) == 0)
            futimens(GetFile().GetPlatformFileHandle(), std::array{info.st_atim, info.st_mtim}.data());
    }

    const String mDestination;
    PendingFile mPending;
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
        result = copy.Finish(PendingFile::IfTaken::kRefuse);
    if (ResultFailed(result))
        return result;
    copy.Secure();

    result = File::Delete(inSource);
    if (ResultFailed(result) && PathUtils::ExistsOnDisk(inSource))
        File::Delete(inDestination);
    return result;
}
} // namespace

PendingFile::~PendingFile()
{
    if (mIsNamed)
        unlink(mHiddenPath.c_str());
    if (mFolder >= 0)
        close(mFolder);
}

Result PendingFile::Create(StringView inFolder, StringView inExtension, Sweep inSweep, Rights inRights)
{
    const mode_t mode = inRights == Rights::kAsNewFiles ? DEFFILEMODE : S_IRUSR | S_IWUSR;
    const std::string folder = inFolder.empty() ? "./" : PathUtils::ToNativePath(PathUtils::AddTrailingSlash(inFolder));
    mHiddenPath = folder + std::string(kHiddenPrefix) + StringUtils::ToMultiByte(Guid::CreateUnique().AsString()) +
                  PathUtils::ToNativePath(inExtension);

    mFolder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    mFile.mDescriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (mFile.IsOpen() && !IsReachable(mFile.mDescriptor))
        mFile.Close();
    LockFolder(inSweep == Sweep::kAlways || !mFile.IsOpen());
    if (mFile.IsOpen())
        return kKRNoError;

    mFile.mDescriptor = open(mHiddenPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    mIsNamed = mFile.IsOpen();
    return mIsNamed ? kKRNoError : ResultFromErrno(errno);
}

void PendingFile::LockFolder(bool inSweep) const
{
    if (mFolder < 0)
        return;
    if (inSweep)
        SweepLocked(mFolder);
    flock(mFolder, LOCK_SH);
}

bool PendingFile::SweepLocked(int inFolder)
{
    // Hidden names are given only while their file holds the folder, shared. One that has the folder to itself knows
    // that every hidden name there was left by a process that died.
    if (flock(inFolder, LOCK_EX | LOCK_NB) != 0)
        return false;
    RemoveEntries(inFolder, IsHiddenName);
    return true;
}

void PendingFile::SweepFolder(StringView inFolder)
{
    const std::string path = inFolder.empty() ? "." : PathUtils::ToNativePath(inFolder);
    const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    Detail::FileInfo info{};
    const bool isKnown = fstat(folder, &info) == 0;
    const SweptFolder state{{info.st_dev, info.st_ino}, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    if (!isKnown || !SweptFolders::Get().IsSwept(state))
    {
        // The time of a change that came within the clock's last tick may be that of one to come.
        const bool isSettled = info.st_mtim.tv_sec + kTimeSettles.count() < std::time(nullptr);
        if (SweepLocked(folder) && isSettled && fstat(folder, &info) == 0 && info.st_mtim.tv_sec == state.mSeconds &&
            info.st_mtim.tv_nsec == state.mNanoseconds)
            SweptFolders::Get().Remember(state);
    }
    close(folder);
}

Result PendingFile::GiveHiddenName()
{
    if (mIsNamed)
        return kKRNoError;
    if (linkat(AT_FDCWD, DescriptorPath(mFile.mDescriptor).c_str(), AT_FDCWD, mHiddenPath.c_str(), AT_SYMLINK_FOLLOW) !=
        0)
        return ResultFromErrno(errno);
    mIsNamed = true;
    return kKRNoError;
}

Result PendingFile::TakeFileUnderHiddenName()
{
    const int taken = open(mHiddenPath.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    mIsNamed = taken >= 0;
    const bool isTaken = mIsNamed && mFile.IsOpen() && dup3(taken, mFile.mDescriptor, O_CLOEXEC) >= 0;
    const int error = errno;
    if (taken >= 0)
        close(taken);
    if (isTaken)
        return kKRNoError;
    mFile.Close();
    return ResultFromErrno(error);
}

void PendingFile::RemoveOffshoots() const
{
    if (mFolder < 0)
        return;
    const std::string_view name = std::string_view(mHiddenPath).substr(mHiddenPath.rfind('/') + 1);
    RemoveEntries(mFolder, [&](std::string_view inName) { return inName.starts_with(name) && inName != name; });
}

Result PendingFile::PutInPlace(StringView inPath, IfTaken inIfTaken)
{
    Result result = GiveHiddenName();
    if (ResultSucceeded(result))
        result = mFile.Close();
    if (ResultFailed(result))
        return result;
    if (const int error = Rename(mHiddenPath, PathUtils::ToNativePath(inPath), inIfTaken); error != 0)
        return ResultFromErrno(error);
    mIsNamed = false;
    return kKRNoError;
}

std::string PendingFile::GetReachablePath() const
{
    return mIsNamed ? mHiddenPath : DescriptorPath(mFile.mDescriptor);
}

void PendingFile::FlushFolder() const
{
    if (mFolder >= 0)
        fsync(mFolder);
}

Result File::CopyFrom(const File& inSource, std::uint64_t inCount, const ProgressCallback& inProgress) const
{
    // Many disks copy within themselves without moving the bytes: they share the blocks, or leave the work to their
    // server. Where a piece can't be had so, its bytes pass through here.
    const auto copyWithinTheDisk = [&](std::uint64_t inOffset, std::size_t inPieceCount)
    {
        auto from = static_cast<off64_t>(inOffset);
        off64_t to = from;
        return std::cmp_equal(copy_file_range(inSource.mDescriptor, &from, mDescriptor, &to, inPieceCount, 0),
                              inPieceCount);
    };

    constexpr std::uint64_t kPieceSize = 1 << 20;
    std::vector<std::byte> piece;
    for (std::uint64_t done = 0; done < inCount; done += kPieceSize)
    {
        if (inProgress && !inProgress(static_cast<float>(done) / static_cast<float>(inCount)))
            return kKRCancelled;

        const std::size_t count = std::min(inCount - done, kPieceSize);
        if (copyWithinTheDisk(done, count))
            continue;
        piece.resize(count);
        Result result = inSource.ReadAt(done, piece.data(), count);
        if (ResultSucceeded(result))
            result = WriteAt(done, piece.data(), count);
        if (ResultFailed(result))
            return result;
    }
    return kKRNoError;
}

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
        result = copy.Finish(PendingFile::IfTaken::kReplace);
    if (ResultSucceeded(result) && inProgress)
        inProgress(1);
    return result;
}

Result File::Move(StringView inSource, StringView inDestination)
{
    const int error = Rename(PathUtils::ToNativePath(inSource), PathUtils::ToNativePath(inDestination),
                             PendingFile::IfTaken::kRefuse);
    if (error == EXDEV)
        return MoveToOtherDisk(inSource, inDestination);
    return error == 0 ? kKRNoError : ResultFromErrno(error);
}
} // namespace KRX
