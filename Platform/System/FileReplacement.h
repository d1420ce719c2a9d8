#pragma once

#include "KRXFoundation/File.h"

namespace System
{
/// Changes a file in one step: the changes are made to a hidden copy beside it, which then takes its place. Whatever
/// happens before that, even a crash, the file stays as it was. A copy that wasn't committed goes with the object.
///
/// A symbolic link is followed, and stays a link. Further hard links keep the old file.
class KRX_EXPORT FileReplacement
{
public:
    FileReplacement() = default;
    ~FileReplacement();

    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    /// Whether the file, and the folder in which it really lies, may be written.
    static bool IsPossible(KRX::StringView inPath);

    /// Makes the copy, which has the file's extension. Call it once.
    KRX::Result Begin(KRX::StringView inPath);

    const KRX::String& GetCopyPath() const { return mCopyPath; }

    /// The time that the file will bear: that at which the copy was made, as exactly as its disk stores it.
    KRX::FileTime GetModificationTime() const { return mModificationTime; }

    /// Gives the copy the file's permissions and, as far as the system allows, its owner and extended attributes;
    /// flushes it, and puts it in the file's place. kKRInstanceBusy if the file has changed since Begin.
    KRX::Result Commit();

private:
    KRX::String mPath;
    KRX::String mCopyPath;
    std::optional<KRX::FileStatus> mStatusAtBegin;
    KRX::FileTime mModificationTime = 0;
};
} // namespace System
