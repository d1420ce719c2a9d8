#include "Src/Source/CacheFileNames.h"

#include "KRXFoundation/PathUtils.h"
#include "Src/Source/AudioPeakFile.h"
#include "zefkit/NumberFormat.h"

#include <chrono>
#include <optional>
#include <thread>

namespace QLN
{
namespace
{
/// In bytes on the disk, which takes 255 for a whole name whatever its characters are.
constexpr std::size_t kMaxCacheBaseNameLength = 200;
constexpr int kMaxClaimRounds = 10'000;

bool IsHighSurrogate(char16_t inUnit)
{
    return inUnit >= 0xD800 && inUnit < 0xDC00;
}

bool NamesFile(const KRX::String& inPath, const KRX::File& inFile)
{
    const auto identity = inFile.GetIdentity();
    return identity && identity == KRX::File::GetIdentity(inPath);
}

/// A complete .pek vouches for its pair, which is then there for anybody to reuse.
bool IsPeakFileComplete(const KRX::String& inPath)
{
    return KRX::MakeRef<AudioPeakFile>(inPath, PeakFileIdentity())->ReadHeader(false, true).has_value();
}

/// The file there with its lock taken; kKRInstanceBusy if a claim holds it.
KRX::Result OpenLocked(const KRX::String& inPath, KRX::File& outFile)
{
    KRX::Result result = outFile.Open(inPath);
    if (KRX::ResultSucceeded(result))
        result = outFile.TryLock();
    if (KRX::ResultFailed(result))
        outFile.Close();
    return result;
}

/// Whether the name may be free by now: the .cfa there was nobody's, unfinished, and is gone with its .pek.
bool RemoveIfAbandoned(const KRX::String& inPath)
{
    KRX::File file;
    if (const KRX::Result result = OpenLocked(inPath, file); KRX::ResultFailed(result))
        return result == kKRFileNotFound;

    // Whoever removed the file before this handle was locked may have claimed the name anew since.
    if (!NamesFile(inPath, file))
        return true;

    // A locked .pek is that of a lone .pek's pass, whose name a claimant tried before it was killed.
    const KRX::String peakPath = GetSiblingPath(inPath, kPeakFileExtension);
    KRX::File peakLock;
    return OpenLocked(peakPath, peakLock) != kKRInstanceBusy && !IsPeakFileComplete(peakPath) &&
           KRX::ResultSucceeded(CacheFileClaim(inPath, std::move(file)).RemoveFiles());
}

/// What a pass that never finished leaves: a .pek that is empty, or whose header says that it isn't complete. A file
/// of any other kind is not ours to remove.
bool IsUnfinishedPeakFile(const KRX::String& inPath, const KRX::File& inFile)
{
    const auto peaks = KRX::MakeRef<AudioPeakFile>(inPath, PeakFileIdentity());
    return inFile.SizeOnDisk() == 0 || (peaks->ReadHeader(false, false) && !peaks->ReadHeader(false, true));
}

/// Whether the name's .pek, which has no .cfa, was nobody's and unfinished, and is gone. Only the claimant that holds
/// the .cfa of the name asks, so no other claim can be making the .pek meanwhile.
bool RemoveIfAbandonedPeakFile(const KRX::String& inPath)
{
    KRX::File file;
    if (KRX::ResultFailed(OpenLocked(inPath, file)) || !IsUnfinishedPeakFile(inPath, file))
        return false;
    const KRX::Result result = KRX::File::Delete(inPath);
    return KRX::ResultSucceeded(result) || result == kKRFileNotFound;
}

/// The empty .pek of a claim whose .cfa is made and locked.
KRX::Result CreatePeakFileOfClaim(const KRX::String& inPath)
{
    const auto create = [&inPath]
    { return KRX::File().Create(inPath, KRX::FileAccess::kWrite, KRX::FileDisposition::kCreateExclusive); };
    const KRX::Result result = create();
    return result == kKRFileExists && RemoveIfAbandonedPeakFile(inPath) ? create() : result;
}

bool IsClaimed(const KRX::String& inPath)
{
    KRX::File file;
    return OpenLocked(inPath, file) == kKRInstanceBusy;
}

/// What has the name of a .cfa, as a claimant of some audio sees it.
enum class NameHolder
{
    kNobody,       ///< An unfinished pair that nobody holds, or nothing any more.
    kOtherAudio,   ///< Finished or not.
    kFinishedPair, ///< Of the claimant's audio.
    kPassUnderWay, ///< Of the claimant's audio.
};

/// The claimed file is still claimed, and the header that its claimant has written to the .pek of its name, if any.
struct Sighting
{
    bool mClaimed = false;
    std::optional<PeakFileIdentity> mHeader;
};

/// A claimant that reserves its files whole writes the .pek's header first thing, so a wait for it is short; one that
/// stays without it is of another kind.
Sighting LookAtClaim(const KRX::String& inClaimedPath, const PeakFileIdentity& inIdentity)
{
    constexpr auto kHeaderWait = std::chrono::seconds(2);
    constexpr auto kHeaderPoll = std::chrono::milliseconds(1);
    const auto peaks = KRX::MakeRef<AudioPeakFile>(GetSiblingPath(inClaimedPath, kPeakFileExtension), inIdentity);
    for (const auto deadline = std::chrono::steady_clock::now() + kHeaderWait;;
         std::this_thread::sleep_for(kHeaderPoll))
    {
        if (!IsClaimed(inClaimedPath))
            return {};
        if (auto header = peaks->ReadHeader(false, false))
            return {true, header};
        if (std::chrono::steady_clock::now() >= deadline)
            return {true, std::nullopt};
    }
}

/// The claimed file is the .cfa of a pair, or a lone .pek.
NameHolder FindHolder(const KRX::String& inClaimedPath, const ClaimedAudio& inAudio)
{
    const Sighting sighting = LookAtClaim(inClaimedPath, inAudio.mIdentity);
    if (!sighting.mClaimed)
    {
        if (inAudio.mIsWholePair(inClaimedPath))
            return NameHolder::kFinishedPair;
        return IsPeakFileComplete(GetSiblingPath(inClaimedPath, kPeakFileExtension)) ? NameHolder::kOtherAudio
                                                                                     : NameHolder::kNobody;
    }
    return sighting.mHeader == inAudio.mIdentity ? NameHolder::kPassUnderWay : NameHolder::kOtherAudio;
}

/// kKRFileExists if the name is taken, with the path of the file that has it.
KRX::Result TryToClaim(const KRX::String& inPath, CacheFileClaim& outClaim, KRX::String& outTaken)
{
    outTaken = inPath;
    KRX::File lock;
    const KRX::Result result = lock.Create(inPath, KRX::FileAccess::kRead, KRX::FileDisposition::kCreateExclusive);
    if (KRX::ResultFailed(result))
        return result;

    // Until it is locked, another claimant may take the new file for abandoned, and remove it.
    if (KRX::ResultFailed(lock.TryLock()) || !NamesFile(inPath, lock))
        return kKRFileExists;

    outTaken = GetSiblingPath(inPath, kPeakFileExtension);
    if (const KRX::Result peak = CreatePeakFileOfClaim(outTaken); KRX::ResultFailed(peak))
    {
        KRX::File::Delete(inPath);
        return peak;
    }
    outClaim = CacheFileClaim(inPath, std::move(lock));
    return kKRNoError;
}
} // namespace

KRX::String GetSiblingPath(KRX::StringView inPath, KRX::StringView inExtension)
{
    return KRX::PathUtils::GetFullDirectoryPart(inPath).append(KRX::PathUtils::GetFilePart(inPath)).append(inExtension);
}

KRX::String MakeCacheBaseName(KRX::StringView inDisplayName)
{
    KRX::String name = KRX::PathUtils::RemoveIllegalFileNameCharacters(KRX::PathUtils::GetFilePart(inDisplayName))
                           .substr(0, kMaxCacheBaseNameLength);
    while (!name.empty() &&
           (KRX::PathUtils::ToNativePath(name).size() > kMaxCacheBaseNameLength || IsHighSurrogate(name.back())))
        name.pop_back();
    return name;
}

std::int32_t GetWholeRate(KRX::FrameRate inRate)
{
    return inRate.GetNumerator() / inRate.GetDenominator();
}

CacheFileClaim::CacheFileClaim(KRX::String inPath, KRX::File inLock)
    : mPath(std::move(inPath)), mLock(std::move(inLock))
{
}

bool CacheFileClaim::StillNamesClaimedFile() const
{
    return mLock.IsOpen() && NamesFile(mPath, mLock);
}

void CacheFileClaim::Release()
{
    mLock.Close();
}

KRX::Result CacheFileClaim::RemoveFiles()
{
    const KRX::Result result = DeleteNames();
    Release();
    return result;
}

KRX::File CacheFileClaim::RemoveNames()
{
    DeleteNames();
    return std::exchange(mLock, KRX::File());
}

KRX::Result CacheFileClaim::DeleteNames() const
{
    // While the claimed file is the locked one, no other claim can have made a .pek of its name.
    if (!StillNamesClaimedFile())
        return kKRNoError;
    KRX::Result result = kKRNoError;
    if (KRX::PathUtils::GetExtensionPart(mPath) == kConformedAudioExtension)
        result = KRX::File::Delete(GetSiblingPath(mPath, kPeakFileExtension));
    if (KRX::ResultSucceeded(result) || result == kKRFileNotFound)
        result = KRX::File::Delete(mPath);
    return result;
}

namespace
{
/// The .cfa of that name, with no number for 0, else with _1, _2, ... as a unique name has it.
KRX::String NumberName(const KRX::String& inStem, std::int64_t inNumber)
{
    KRX::String path = inStem;
    if (inNumber > 0)
        path.append(u"_").append(zefkit::utility::NumberToString(inNumber));
    return path.append(kConformedAudioExtension);
}

enum class NextName
{
    kSame,
    kNext,
    kFound, ///< The claimant's audio has it.
};

/// Whether what stands at the .pek of that name may be made anew: nothing, or an unfinished .pek.
bool IsFreeForPeaks(const KRX::String& inPeakPath)
{
    KRX::File file;
    const KRX::Result result = file.Open(inPeakPath);
    return result == kKRFileNotFound || (KRX::ResultSucceeded(result) && IsUnfinishedPeakFile(inPeakPath, file));
}

/// What a claimant does about a name whose .cfa or .pek another file has taken. For kFound, outFound says how. The
/// claimant of some audio claims a file of that extension: the .cfa of a pair, or a lone .pek.
NextName JudgeTakenName(const KRX::String& inPath, const KRX::String& inTaken, const ClaimedAudio* inAudio,
                        KRX::StringView inClaimedExtension, KRX::Result& outFound)
{
    const KRX::String claimedPath = GetSiblingPath(inPath, inClaimedExtension);
    if (inAudio == nullptr || inTaken != claimedPath)
    {
        if (inTaken != inPath)
            return NextName::kNext;
        if (RemoveIfAbandoned(inPath))
            return NextName::kSame;

        // A claimant of a lone .pek holds the .cfa of its name only a moment, writes no header meanwhile, and deletes
        // the .cfa before it lets go.
        if (inAudio == nullptr || LookAtClaim(inPath, inAudio->mIdentity).mClaimed)
            return NextName::kNext;
        return KRX::PathUtils::ExistsOnDisk(inPath) ? NextName::kNext : NextName::kSame;
    }

    switch (FindHolder(claimedPath, *inAudio))
    {
    case NameHolder::kFinishedPair:
        outFound = kKRFileExists;
        return NextName::kFound;
    case NameHolder::kPassUnderWay:
        outFound = kKRInstanceBusy;
        return NextName::kFound;
    case NameHolder::kNobody:
        // Another claimant may have locked the name since it was looked at: the next round looks again. An unfinished
        // lone .pek is taken over by the next round's claim.
        if (inClaimedExtension == kPeakFileExtension)
            return IsFreeForPeaks(claimedPath) || IsClaimed(claimedPath) ? NextName::kSame : NextName::kNext;
        return RemoveIfAbandoned(inPath) || IsClaimed(inPath) ? NextName::kSame : NextName::kNext;
    case NameHolder::kOtherAudio:
        break;
    }
    return NextName::kNext;
}

KRX::Result Claim(const KRX::String& inFolder, KRX::StringView inDisplayName, KRX::FrameRate inRate,
                  const ClaimedAudio* inAudio, KRX::StringView inClaimedExtension, CacheFileClaim& outClaim,
                  KRX::String& outFound)
{
    if (KRX::PathUtils::IsReadOnly(inFolder))
        return kKRAccessDenied;

    // A claimant of some audio looks at every name in turn, since any of them may be its audio's. Others go straight to
    // the first name that is free.
    const KRX::String stem =
        inFolder + MakeCacheBaseName(inDisplayName) + u' ' + zefkit::utility::NumberToString(GetWholeRate(inRate));
    std::int64_t number = 0;
    KRX::String audioPath = NumberName(stem, number);

    KRX::Result result = kKRFileExists;
    for (int round = 0; round < kMaxClaimRounds && result == kKRFileExists; ++round)
    {
        KRX::String taken;
        result = TryToClaim(audioPath, outClaim, taken);
        if (result != kKRFileExists)
            break;
        const NextName next = JudgeTakenName(audioPath, taken, inAudio, inClaimedExtension, result);
        if (next == NextName::kFound)
        {
            outFound = GetSiblingPath(audioPath, inClaimedExtension);
            return result;
        }
        if (next == NextName::kNext)
            audioPath = inAudio != nullptr
                            ? NumberName(stem, ++number)
                            : GetSiblingPath(KRX::PathUtils::MakeUniqueFilename(taken), kConformedAudioExtension);
    }
    return result;
}
} // namespace

KRX::Result ClaimCacheFiles(const KRX::String& inFolder, KRX::StringView inDisplayName, KRX::FrameRate inRate,
                            CacheFileClaim& outClaim)
{
    KRX::String found;
    return Claim(inFolder, inDisplayName, inRate, nullptr, kConformedAudioExtension, outClaim, found);
}

KRX::Result ClaimCacheFiles(const KRX::String& inFolder, KRX::StringView inDisplayName, KRX::FrameRate inRate,
                            const ClaimedAudio& inAudio, CacheFileClaim& outClaim, KRX::String& outFound)
{
    return Claim(inFolder, inDisplayName, inRate, &inAudio, kConformedAudioExtension, outClaim, outFound);
}

KRX::Result ClaimPeakFile(const KRX::String& inFolder, KRX::StringView inDisplayName, KRX::FrameRate inRate,
                          const ClaimedAudio& inAudio, CacheFileClaim& outClaim, KRX::String& outFound)
{
    CacheFileClaim pair;
    if (const KRX::Result result = Claim(inFolder, inDisplayName, inRate, &inAudio, kPeakFileExtension, pair, outFound);
        KRX::ResultFailed(result) || !outFound.empty())
        return result;

    // The .pek is locked before the .cfa goes, so that the name stays claimed throughout.
    const KRX::String peakPath = GetSiblingPath(pair.GetPath(), kPeakFileExtension);
    KRX::File lock;
    KRX::Result result = OpenLocked(peakPath, lock);
    if (KRX::ResultSucceeded(result))
        result = KRX::File::Delete(pair.GetPath());
    if (KRX::ResultFailed(result))
    {
        pair.RemoveFiles();
        return result;
    }
    pair.Release();
    outClaim = CacheFileClaim(peakPath, std::move(lock));
    return kKRNoError;
}

KRX::Result ClaimExistingPeakFile(const KRX::String& inPath, CacheFileClaim& outClaim)
{
    KRX::File lock;
    const KRX::Result result = OpenLocked(inPath, lock);
    if (KRX::ResultSucceeded(result))
        outClaim = CacheFileClaim(inPath, std::move(lock));
    return result;
}
} // namespace QLN
