#pragma once

#include "KRXFoundation/File.h"

#include <functional>

struct stat;

namespace System
{
/// Changes a file in one step: the changes are made to a copy, which then takes the file's place. Until then the file
/// stays as it was, whatever happens, even if the process dies (or, where it is updated in place, below, Recover puts
/// it back as it was); a copy that wasn't committed goes with the object.
///
/// The copy is a KRX::PendingFile: it has no name in the folder where the file system allows that, so that a process
/// which dies leaves nothing behind. It has one from WhileNamed to Commit, and all along on a file system that has no
/// unnamed files. That name is hidden and tells the copy for ours: Recover, and the next pending file in the folder,
/// remove what a process that died left there. [one thread at a time for each object]
///
/// A symbolic link is followed, and stays a link.
///
/// Where the copy could not take the file's place with its owner, its group and its hard links, or the folder forbids
/// that (it can't be written, or it has the sticky bit and neither it nor the file is the user's), Commit writes the
/// copy's bytes over the file's instead. A complete backup of the file, in a folder of the user's own, comes first and
/// goes once the file is whole again, so that a process that dies meanwhile leaves the old bytes, which Recover puts
/// back. The backup also tells, page by page, what the update was to write: Recover puts the old bytes back only over
/// a file that holds nothing but what the update left, never over what somebody changed since.
class KRX_EXPORT FileReplacement
{
public:
    FileReplacement() = default;

    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    /// Whether the file may be changed: it may be written, and either replaced or backed up.
    static bool IsPossible(KRX::StringView inPath);

    /// Puts right what a process that died while it changed the file, or another in its folder, left behind: the
    /// file's old bytes go back, and the dead copies go. Call it before the file is read. [any thread]
    static void Recover(KRX::StringView inPath);

    /// Makes the copy. Call it once.
    KRX::Result Begin(KRX::StringView inPath);

    /// A path by which this process may open, read and write the copy, but not make files beside it.
    const KRX::String& GetCopyPath() const { return mCopyPath; }

    /// Runs the change with the copy under a name in the folder, with the file's extension, for code that puts files of
    /// its own beside the one it changes. What that code leaves under the name is the copy afterwards; what else it
    /// leaves whose name begins with that name is removed. Throws what the change throws. kKRFailed if the change left
    /// nothing under the name: the copy is lost, and Commit fails.
    KRX::Result WhileNamed(const std::function<void(const KRX::String& inPath)>& inChange);

    /// Whether the copy's disk has room for what a change that adds that many bytes may need: that much for the copy,
    /// and a second copy as large, which some changes write beside it.
    bool HasRoomForCopy(std::uint64_t inByteCount) const;

    /// The time that the file will bear: that at which the copy was made, as exactly as its disk stores it.
    KRX::FileTime GetModificationTime() const { return mModificationTime; }

    /// Gives the copy the file's permissions and, as far as the system allows, its owner and extended attributes;
    /// flushes it, and puts it in the file's place, or its bytes over the file's. kKRInstanceBusy if the file has
    /// changed since Begin. A failure leaves the file as it was.
    KRX::Result Commit();

private:
    /// What tells whether somebody else has changed or replaced the file meanwhile.
    struct FileState
    {
        std::uint64_t mDevice = 0;
        std::uint64_t mNumber = 0;
        std::uint64_t mSize = 0;
        KRX::FileTime mModificationTime = 0;

        static FileState Of(const struct stat& inInfo);

        friend bool operator==(const FileState&, const FileState&) = default;
    };

    /// Of the open file, and of what the path leads to now.
    static std::optional<FileState> GetState(int inDescriptor);
    static std::optional<FileState> GetState(const KRX::String& inPath);

    KRX::Result MakeCopy(const KRX::File& inSource);
    KRX::Result TakeBackCopy();
    KRX::Result Replace();
    KRX::Result UpdateInPlace();

    KRX::String mPath;
    bool mIsInPlace = false;
    KRX::PendingFile mCopy; ///< All that code makes from its hidden name goes with it.
    KRX::String mCopyPath;
    std::optional<FileState> mStateAtBegin;
    KRX::FileTime mModificationTime = 0;
};
} // namespace System
