#pragma once

#include "KRXFoundation/File.h"
#include "KRXFoundation/FrameRate.h"
#include "KRXFoundation/Result.h"
#include "KRXFoundation/String.h"

// Cache files come in pairs of one name: "Take 1 48000.cfa" and "Take 1 48000.pek". [any thread]
namespace QLN
{
inline constexpr KRX::StringView kConformedAudioExtension = u".cfa";
inline constexpr KRX::StringView kPeakFileExtension = u".pek";

/// The file of the same folder and name that has that extension.
KRX::String GetSiblingPath(KRX::StringView inPath, KRX::StringView inExtension);

/// The display name without its folder, its extension and what a file's name can't hold.
KRX::String MakeCacheBaseName(KRX::StringView inDisplayName);

/// The rate as it stands in names and keys: its integer part.
std::int32_t GetWholeRate(KRX::FrameRate inRate);

/// A pair that its claimant means to finish. The .cfa stays locked while the claim lives, which tells every process
/// that the pair is in use, however incomplete it is. The lock goes with the process, so a pair that a killed
/// process left is seen to be abandoned, and the next claim of its name removes it. [one thread at a time]
class CacheFileClaim
{
public:
    CacheFileClaim() = default;
    CacheFileClaim(KRX::String inPath, KRX::File inLock);

    /// Whether the claim is held.
    explicit operator bool() const { return mLock.IsOpen(); }

    /// The .cfa; empty if nothing was ever claimed.
    const KRX::String& GetPath() const { return mPath; }

    /// False also once somebody has cleared the folder, and the name may be another's.
    bool StillNamesClaimedFile() const;

    /// The pair is finished, and stays for anybody to use.
    void Release();

    /// Deletes the .pek, then the .cfa, unless the names have become another's; then lets go. A failure to delete the
    /// .cfa leaves a pair that the next claim of its name removes.
    KRX::Result RemoveFiles();

private:
    KRX::String mPath;
    KRX::File mLock;
};

/// Makes an empty .cfa and .pek in the folder, under a name that no other claim of any process has, and claims them.
/// An abandoned pair of that name is removed and its name taken. The folder ends in a separator. A failure leaves
/// no file; kKRAccessDenied for a read-only folder.
KRX::Result ClaimCacheFiles(const KRX::String& inFolder, KRX::StringView inDisplayName, KRX::FrameRate inRate,
                            CacheFileClaim& outClaim);

/// The same, for a source that keeps the .pek alone: its .cfa is gone again once the path of the .pek is given.
/// Empty, with no file left, if that fails.
KRX::String ClaimPeakFileName(const KRX::String& inFolder, KRX::StringView inDisplayName, KRX::FrameRate inRate);
} // namespace QLN
