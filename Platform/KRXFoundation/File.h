#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/Result.h"
#include "KRXFoundation/String.h"

#include <functional>
#include <optional>

namespace KRX
{
enum class FileAccess : std::int32_t
{
    kRead = 1,
    kWrite = 2,
    kReadWrite = 3,
};

/// What an opener would let others do meanwhile. Interfaces carry it, but this system shares every open file, so File
/// doesn't ask for it.
enum class FileShare : std::int32_t
{
    kNone = 0,
    kRead = 1,
    kWrite = 2,
    kReadWrite = 3,
};

enum class FileDisposition : std::int32_t
{
    kCreateExclusive = 1, ///< Claims the name atomically; kKRFileExists if anything has it.
    kCreateNew = 2,       ///< A new, empty file, also where there was one.
    kOpenExisting = 8,
};

/// Nanoseconds since the start of 1970, UTC.
using FileTime = std::int64_t;

struct FileStatus
{
    std::uint64_t mSize = 0;
    FileTime mModificationTime = 0;

    friend bool operator==(const FileStatus&, const FileStatus&) = default;
};

/// What tells one existing file from all others, by whatever spelling or link it is reached.
struct FileIdentity
{
    std::uint64_t mDevice = 0;
    std::uint64_t mNumber = 0;

    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

/// An open regular file, which is closed with the object and never passed on to a launched program.
///
/// Success is kKRNoError. A transfer moves all its bytes or fails. The const operations may run on several threads at
/// once, and the static ones on any. A read-only file (see PathUtils::IsReadOnly) is never written, replaced or
/// deleted.
class KRX_EXPORT File
{
public:
    /// Told the fraction done, from 0 to 1. Answers false to stop.
    using ProgressCallback = std::function<bool(float inFraction)>;

    File() = default;
    File(File&& ioOther) noexcept;
    File& operator=(File&& ioOther) noexcept;
    ~File();

    /// Closes what was open, and opens that file. A folder, a pipe or a device is kKRNotAFile, at once.
    Result Create(StringView inPath, FileAccess inAccess, FileDisposition inDisposition);
    Result Open(StringView inPath, FileAccess inAccess = FileAccess::kRead)
    {
        return Create(inPath, inAccess, FileDisposition::kOpenExisting);
    }

    /// Some disks report a failed write only here.
    Result Close();

    bool IsOpen() const { return mDescriptor != kClosed; }

    /// The system's descriptor, or -1.
    int GetPlatformFileHandle() const { return mDescriptor; }

    /// These go on where the last of them ended, at first at the start. Too few bytes left is kKREndOfFile.
    Result Read(void* outBytes, std::size_t inCount);
    Result Write(const void* inBytes, std::size_t inCount);

    /// These leave that position alone. With kKREndOfFile, the bytes that there were have been read.
    Result ReadAt(std::uint64_t inOffset, void* outBytes, std::size_t inCount) const;
    Result WriteAt(std::uint64_t inOffset, const void* inBytes, std::size_t inCount) const;

    /// The length in bytes; zero if no file is open.
    std::uint64_t SizeOnDisk() const;

    /// Cuts the file off, or lengthens it with zeros that take no room until they are written.
    Result SetSize(std::uint64_t inSize) const;

    /// Gives the file that length, and takes the room for all of it on the disk now, so that no write within it can
    /// find the disk full. Without that room it is kKRDiskFull, and the file may have grown meanwhile.
    Result Reserve(std::uint64_t inSize) const;

    /// Takes the advisory lock on the file for this handle, which keeps it until it closes, or its process ends in
    /// whatever way. kKRInstanceBusy if another handle has it, also one of this process. Reads and writes ignore it.
    Result TryLock() const;

    /// Of the open file, even once no path leads to it any more. Nothing if no file is open.
    std::optional<FileIdentity> GetIdentity() const;

    /// Writes the first bytes of the source over this file's, from the start, within the disk where it can. The
    /// callback is told how far it has come, and stops it with kKRCancelled when it answers false.
    Result CopyFrom(const File& inSource, std::uint64_t inCount, const ProgressCallback& inProgress = {}) const;

    /// Returns when what was written is on the disk. Slow.
    Result Flush() const;

    /// The length of a regular file. A failure leaves outSize alone.
    static Result SizeOnDisk(StringView inPath, std::uint64_t& outSize);

    /// Nothing if there is nothing at the path.
    static std::optional<FileStatus> GetStatus(StringView inPath);
    static std::optional<FileTime> GetLastModificationTime(StringView inPath);

    /// Nothing if there is no such file.
    static std::optional<FileIdentity> GetIdentity(StringView inPath);

    /// Whether both paths lead to one existing file.
    static bool IsSameFile(StringView inPath, StringView inOtherPath);

    /// The four-character type that the file is labelled with, in its extended attribute "user.file_type"; else zero.
    static std::int32_t GetOSFileType(StringView inPath);

    static Result Delete(StringView inPath);

    /// Makes a writable copy with the source's modification time. It takes the destination's place only when it is
    /// whole: a failure leaves what was there, and no partial file. A copy onto the source itself fails. A process that
    /// dies meanwhile leaves nothing either, or, on a disk without unnamed files, what the next copy there removes.
    static Result Copy(StringView inSource, StringView inDestination);

    /// The same. A callback that stops it before the end makes it answer kKRCancelled.
    static Result CopyWithProgress(StringView inSource, StringView inDestination, const ProgressCallback& inProgress);

    /// Renames the file, also from one disk to another. A destination that exists is kKRFileExists.
    static Result Move(StringView inSource, StringView inDestination);

private:
    friend class PendingFile;

    static constexpr int kClosed = -1;

    int mDescriptor = kClosed;
    std::uint64_t mPosition = 0;
};

/// A file in the making, which takes its name in a folder only once it is whole.
///
/// Until then no name leads to it where the disk has files without names, so that a process that dies leaves nothing
/// behind. Elsewhere it has a hidden name all along, which tells it for one of these: the next one made in that folder
/// that sweeps removes what processes that died left there, and never what a living one has there. One that isn't put
/// in place goes with the object. [one thread at a time for each object]
class KRX_EXPORT PendingFile
{
public:
    enum class IfTaken
    {
        kReplace,
        kRefuse,
    };

    /// When making one removes what processes that died left in the folder. Reading a large folder takes a while, so
    /// a file that has a name only for the instant that PutInPlace takes leaves that to others, unless it is asked.
    enum class Sweep
    {
        kWhereNamedAllAlong,
        kAlways,
    };

    /// Who may read and write it.
    enum class Rights
    {
        kOwnerAlone,
        kAsNewFiles, ///< As a new file of the process: everybody, less its mask.
    };

    PendingFile() = default;
    ~PendingFile();

    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    /// Makes it in the folder, empty, readable and writable by its owner alone unless asked otherwise. Its hidden name,
    /// should it get one, ends in the extension. Call it once.
    Result Create(StringView inFolder, StringView inExtension, Sweep inSweep = Sweep::kWhereNamedAllAlong,
                  Rights inRights = Rights::kOwnerAlone);

    /// Open for reading and writing while it is pending.
    const File& GetFile() const { return mFile; }

    /// Whether a name leads to it: its hidden one.
    bool IsNamed() const { return mIsNamed; }

    /// A native path by which this process reaches it, also while it has no name.
    std::string GetReachablePath() const;

    /// The native path that it has while it is named. Whatever else has a name that begins with it is this file's too.
    const std::string& GetHiddenPath() const { return mHiddenPath; }

    /// Gives it its hidden name, where it has none yet. A name once given stays until it goes in place or with the
    /// object.
    Result GiveHiddenName();

    /// Takes, in its place and under the same handle, the file that something else put under its hidden name. Without
    /// one there, it is kKRFileNotFound, and nothing is open.
    Result TakeFileUnderHiddenName();

    /// Removes what else has a name that begins with the hidden one.
    void RemoveOffshoots() const;

    /// Closes it, which is when some disks report a failed write, and only then gives it the path, in its folder. Where
    /// the path is taken and that is refused, it is kKRFileExists, and the file goes with the object.
    Result PutInPlace(StringView inPath, IfTaken inIfTaken);

    /// Returns when the folder's names are on the disk, so that one given lasts through a power cut. Slow.
    void FlushFolder() const;

    /// Removes what processes that died left in the folder, unless one that lives has a pending file there. Where the
    /// folder hasn't changed since this process last swept it, that costs a look at the folder alone. [any thread]
    static void SweepFolder(StringView inFolder);

private:
    void LockFolder(bool inSweep) const;

    /// Answers whether it swept.
    static bool SweepLocked(int inFolder);

    File mFile;
    int mFolder = -1; ///< Holds the folder's lock, shared, so that nobody takes this file for a dead one's.
    std::string mHiddenPath;
    bool mIsNamed = false;
};

/// The result for one of the system's error numbers.
KRX_EXPORT Result ResultFromErrno(int inError);
} // namespace KRX
