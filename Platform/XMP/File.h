#pragma once

#include "KRXFoundation/File.h"
#include "System/FileReplacement.h"
#include "XMP/Meta.h"

// The toolkit's file handlers. [any thread]
namespace XMP
{
/// What the handler of a file's format says of itself.
struct FileFormat
{
    bool mCanWrite = false;    ///< It can put a packet into a file that has none, and let one grow.
    bool mIsRIFF = false;      ///< WAV or AVI.
    bool mUsesSidecar = false; ///< The packet lies in another file than the media.
};

/// Nothing if no handler knows the file, or there is no such file.
KRX_EXPORT std::optional<FileFormat> IdentifyFile(const KRX::String& inPath);

/// The file's XMP, with what its format keeps in older forms; an empty tree if it has none. Throws for a file that has
/// no handler or is damaged, and for a malformed packet.
KRX_EXPORT Meta ReadFile(const KRX::String& inPath);

/// How many reads of a file, since the process started, had the handler reconcile its packet with what its format keeps
/// in older forms. Each parses the packet a second time; ReadFile needs one only where the older forms fill a property
/// that the packet lacks.
KRX_EXPORT std::uint64_t CountReconciledReads();

/// The state of a file that its packet vouches for.
struct FileStamp
{
    KRX::FileTime mModificationTime = 0;
    std::string mContentDigest; ///< Empty if the content has none.
};

/// Puts a new packet into a file, wholly or not at all.
///
/// The toolkit leaves a broken file when the disk fills up, and its own safe update loses the file's owner and
/// permissions. So it gets a copy to work on, which takes the file's place only after it was read back, found to have
/// the same content, and flushed.
class KRX_EXPORT FileUpdate
{
public:
    /// Makes the copy. Throws for a file that has no handler or is damaged, or if there is no room beside it.
    explicit FileUpdate(const KRX::String& inPath);

    /// What the file will be like after Commit.
    const FileStamp& GetStamp() const { return mStamp; }

    /// Throws ErrorCode::kExternalFailure if somebody else changed the file meanwhile.
    void Commit(const Meta& inMeta);

private:
    KRX::String mPath;
    std::optional<System::FileReplacement> mReplacement; ///< None if the packet goes into a sidecar.
    std::uint64_t mContentSize = 0;
    FileStamp mStamp;
};
} // namespace XMP
