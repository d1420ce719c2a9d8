#include "Src/Source/CacheFileNames.h"

#include "KRXFoundation/PathUtils.h"
#include "Src/Source/AudioPeakFile.h"
#include "zefkit/NumberFormat.h"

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

/// Whether the name may be free by now: the .cfa there was nobody's, unfinished, and is gone with its .pek.
bool RemoveIfAbandoned(const KRX::String& inPath)
{
    KRX::File file;
    const KRX::Result result = file.Open(inPath);
    if (KRX::ResultFailed(result))
        return result == kKRFileNotFound;
    if (KRX::ResultFailed(file.TryLock()))
        return false;

    // Whoever removed the file before this handle was locked may have claimed the name anew since.
    if (!NamesFile(inPath, file))
        return true;
    return !IsPeakFileComplete(GetSiblingPath(inPath, kPeakFileExtension)) &&
           KRX::ResultSucceeded(CacheFileClaim(inPath, std::move(file)).RemoveFiles());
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
    if (const KRX::Result peak =
            KRX::File().Create(outTaken, KRX::FileAccess::kWrite, KRX::FileDisposition::kCreateExclusive);
        KRX::ResultFailed(peak))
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
    // While the .cfa is the locked one, no other claim can have made a .pek of its name.
    KRX::Result result = kKRNoError;
    if (StillNamesClaimedFile())
    {
        result = KRX::File::Delete(GetSiblingPath(mPath, kPeakFileExtension));
        if (KRX::ResultSucceeded(result) || result == kKRFileNotFound)
            result = KRX::File::Delete(mPath);
    }
    Release();
    return result;
}

KRX::Result ClaimCacheFiles(const KRX::String& inFolder, KRX::StringView inDisplayName, KRX::FrameRate inRate,
                            CacheFileClaim& outClaim)
{
    if (KRX::PathUtils::IsReadOnly(inFolder))
        return kKRAccessDenied;

    KRX::String audioPath =
        inFolder + MakeCacheBaseName(inDisplayName) + u' ' + zefkit::utility::NumberToString(GetWholeRate(inRate));
    audioPath += kConformedAudioExtension;

    KRX::Result result = kKRFileExists;
    for (int round = 0; round < kMaxClaimRounds && result == kKRFileExists; ++round)
    {
        KRX::String taken;
        result = TryToClaim(audioPath, outClaim, taken);
        if (result == kKRFileExists && (taken != audioPath || !RemoveIfAbandoned(audioPath)))
            audioPath = GetSiblingPath(KRX::PathUtils::MakeUniqueFilename(taken), kConformedAudioExtension);
    }
    return result;
}

KRX::String ClaimPeakFileName(const KRX::String& inFolder, KRX::StringView inDisplayName, KRX::FrameRate inRate)
{
    CacheFileClaim claim;
    if (KRX::ResultFailed(ClaimCacheFiles(inFolder, inDisplayName, inRate, claim)))
        return {};

    // The .pek keeps the name, for no claim takes a name whose .pek exists.
    KRX::File::Delete(claim.GetPath());
    return GetSiblingPath(claim.GetPath(), kPeakFileExtension);
}
} // namespace QLN
