#pragma once

#include "KRXFoundation/File.h"
#include "KRXFoundation/FrameRate.h"
#include "KRXFoundation/Result.h"
#include "KRXFoundation/String.h"

#include <functional>

// Cache files come in pairs of one name: "Take 1 48000.cfa" and "Take 1 48000.pek". [any thread]
namespace QLN
{
struct PeakFileIdentity;

inline constexpr KRX::StringView kConformedAudioExtension = u".cfa";
inline constexpr KRX::StringView kPeakFileExtension = u".pek";

/// The file of the same folder and name that has that extension.
KRX::String GetSiblingPath(KRX::StringView inPath, KRX::StringView inExtension);

/// The display name without its folder, its extension and what a file's name can't hold.
KRX::String MakeCacheBaseName(KRX::StringView inDisplayName);

/// The rate as it stands in names and keys: its integer part.
std::int32_t GetWholeRate(KRX::FrameRate inRate);

/// Files that their claimant means to finish: a pair, or a .pek that has no .cfa. The claimed file (the .cfa of a
/// pair, else the .pek) stays locked while the claim lives, which tells every process that the files are in use,
/// however incomplete they are. The lock goes with the process, so files that a killed process left are seen to be
/// abandoned, and the next claim of their name removes them. [one thread at a time]
class CacheFileClaim
{
public:
    CacheFileClaim() = default;
    CacheFileClaim(KRX::String inPath, KRX::File inLock);

    /// Whether the claim is held.
    explicit operator bool() const { return mLock.IsOpen(); }

    /// The claimed file; empty if nothing was ever claimed.
    const KRX::String& GetPath() const { return mPath; }

    /// False also once somebody has cleared the folder, and the name may be another's.
    bool StillNamesClaimedFile() const;

    /// The files are finished, and stay for anybody to use.
    void Release();

    /// Deletes the .pek, then the .cfa of a pair, unless the names have become another's; then lets go. A failure to
    /// delete the .cfa leaves a pair that the next claim of its name removes.
    KRX::Result RemoveFiles();

    /// Deletes the files as RemoveFiles does, but answers the claimed file, still open for reading: what it holds can
    /// be read until that handle is closed, which gives its room back.
    KRX::File RemoveNames();

private:
    KRX::Result DeleteNames() const;

    KRX::String mPath;
    KRX::File mLock;
};

/// Makes an empty .cfa and .pek in the folder, under a name that no other claim of any process has, and claims them.
/// Abandoned files of that name are removed and the name taken; a complete .pek is never removed. The folder ends in
/// a separator. A failure leaves no file; kKRAccessDenied for a read-only folder.
KRX::Result ClaimCacheFiles(const KRX::String& inFolder, KRX::StringView inDisplayName, KRX::FrameRate inRate,
                            CacheFileClaim& outClaim);

/// The audio of a claim that is to be its only pair, however the earlier pairs were made and whatever has become of the
/// records of them.
struct ClaimedAudio
{
    /// What the .pek of a pair of this audio says from its making on.
    const PeakFileIdentity& mIdentity;

    /// Whether the pair of that .cfa is finished, and holds all of this audio.
    std::function<bool(const KRX::String&)> mIsWholePair;
};

/// The same, but a name whose pair holds that audio is not passed over: a finished one is answered in outFound, with
/// kKRFileExists; one that another claim holds while its .pek says that it is of this audio, or says nothing yet,
/// gives kKRInstanceBusy, so that the caller can use it once it is finished, or take it over if it is abandoned.
KRX::Result ClaimCacheFiles(const KRX::String& inFolder, KRX::StringView inDisplayName, KRX::FrameRate inRate,
                            const ClaimedAudio& inAudio, CacheFileClaim& outClaim, KRX::String& outFound);

/// The same, for a source that keeps the .pek alone: its .cfa is gone again once the .pek is claimed. The lone .pek
/// of a name is what is found or waited for, and inAudio.mIsWholePair is asked about it.
KRX::Result ClaimPeakFile(const KRX::String& inFolder, KRX::StringView inDisplayName, KRX::FrameRate inRate,
                          const ClaimedAudio& inAudio, CacheFileClaim& outClaim, KRX::String& outFound);

/// Claims the .pek at that path, which is to be written anew. kKRInstanceBusy while another claim holds it.
KRX::Result ClaimExistingPeakFile(const KRX::String& inPath, CacheFileClaim& outClaim);
} // namespace QLN
