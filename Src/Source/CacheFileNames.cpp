#include "Src/Source/CacheFileNames.h"

#include "KRXFoundation/File.h"
#include "KRXFoundation/PathUtils.h"
#include "zefkit/NumberFormat.h"

namespace QLN
{
namespace
{
/// In bytes on the disk, which takes 255 for a whole name whatever its characters are.
constexpr std::size_t kMaxCacheBaseNameLength = 200;
constexpr int kMaxClaimRounds = 10'000;

KRX::Result Claim(const KRX::String& inPath)
{
    return KRX::File().Create(inPath, KRX::FileAccess::kWrite, KRX::FileDisposition::kCreateExclusive);
}

bool IsHighSurrogate(char16_t inUnit)
{
    return inUnit >= 0xD800 && inUnit < 0xDC00;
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

KRX::String ClaimCacheFiles(const KRX::String& inFolder, KRX::StringView inDisplayName, KRX::FrameRate inRate)
{
    if (KRX::PathUtils::IsReadOnly(inFolder))
        return {};

    KRX::String audioPath =
        inFolder + MakeCacheBaseName(inDisplayName) + u' ' + zefkit::utility::NumberToString(GetWholeRate(inRate));
    audioPath += kConformedAudioExtension;

    for (int round = 0; round < kMaxClaimRounds; ++round)
    {
        KRX::String lastTried = audioPath;
        KRX::Result result = Claim(audioPath);
        if (KRX::ResultSucceeded(result))
        {
            lastTried = GetSiblingPath(audioPath, kPeakFileExtension);
            result = Claim(lastTried);
            if (KRX::ResultSucceeded(result))
                return audioPath;
            KRX::File::Delete(audioPath);
        }
        if (result != kKRFileExists)
            break;
        audioPath = GetSiblingPath(KRX::PathUtils::MakeUniqueFilename(lastTried), kConformedAudioExtension);
    }
    return {};
}
} // namespace QLN
