#include "Src/Source/PeakFileLookupCache.h"

#include "KRXFoundation/Immortal.h"
#include "Src/Metadata/Identity.h"

#include <map>

namespace QLN
{
namespace
{
/// Beyond this many paths the cache starts afresh.
constexpr std::size_t kPeakLookupMaxPaths = 1000;

using PeakLookupID = KRX::Guid;

PeakLookupID MakePeakLookupID(const PeakFileIdentity& inIdentity)
{
    return IDBuilder()
        .AddText("PeakFileLookupID")
        .AddValue(inIdentity.mGuid)
        .AddValue(inIdentity.mChannelCount)
        .AddValue(inIdentity.mFrameRate)
        .AddValue(inIdentity.mStreamIndex)
        .GetID();
}

/// What a file was found to be, which holds for as long as it has that status.
struct Verdict
{
    KRX::FileStatus mStatus;
    std::optional<PeakLookupID> mID; ///< Nothing unless it is a complete peak file.
};

class PeakFileLookupCache
{
public:
    static PeakFileLookupCache& Get()
    {
        static KRX::Immortal<PeakFileLookupCache> sCache;
        return *sCache;
    }

    std::optional<Verdict> FindVerdict(const KRX::String& inPath)
    {
        const std::lock_guard lock(mMutex);
        const auto found = mPeakPathEntries.find(inPath);
        return found != mPeakPathEntries.end() ? std::optional(found->second) : std::nullopt;
    }

    KRX::String FindPath(const PeakLookupID& inID)
    {
        const std::lock_guard lock(mMutex);
        const auto found = mPeakPathByID.find(inID);
        return found != mPeakPathByID.end() ? found->second : KRX::String();
    }

    void Remember(const KRX::String& inPath, const Verdict& inVerdict)
    {
        const std::lock_guard lock(mMutex);
        if (mPeakPathEntries.contains(inPath))
            std::erase_if(mPeakPathByID, [&](const auto& inFiled) { return inFiled.second == inPath; });
        else if (mPeakPathEntries.size() > kPeakLookupMaxPaths)
            ClearLocked();

        mPeakPathEntries[inPath] = inVerdict;
        if (inVerdict.mID)
            mPeakPathByID[*inVerdict.mID] = inPath;
    }

    void Clear()
    {
        const std::lock_guard lock(mMutex);
        ClearLocked();
    }

private:
    void ClearLocked()
    {
        mPeakPathEntries.clear();
        mPeakPathByID.clear();
    }

    std::mutex mMutex; ///< Guards both maps. No file is read under it.
    std::map<KRX::String, Verdict> mPeakPathEntries;
    std::map<PeakLookupID, KRX::String> mPeakPathByID;
};
} // namespace

bool IsPeakFileValid(const KRX::String& inPath, const PeakFileIdentity& inIdentity)
{
    // The status is taken before the header is read, so a file that changes in between is read again next time.
    const std::optional<KRX::FileStatus> status = KRX::File::GetStatus(inPath);
    if (!status)
        return false;

    PeakFileLookupCache& cache = PeakFileLookupCache::Get();
    std::optional<Verdict> verdict = cache.FindVerdict(inPath);
    if (!verdict || verdict->mStatus != *status)
    {
        const auto found = KRX::MakeRef<AudioPeakFile>(inPath, inIdentity)->ReadHeader(false, true);
        verdict = Verdict{*status, found ? std::optional(MakePeakLookupID(*found)) : std::nullopt};
        cache.Remember(inPath, *verdict);
    }
    return verdict->mID == MakePeakLookupID(inIdentity);
}

KRX::String FindPeakFilePath(const PeakFileIdentity& inIdentity)
{
    const KRX::String path = PeakFileLookupCache::Get().FindPath(MakePeakLookupID(inIdentity));
    return !path.empty() && IsPeakFileValid(path, inIdentity) ? path : KRX::String();
}

void ClearPeakFileLookupCache()
{
    PeakFileLookupCache::Get().Clear();
}
} // namespace QLN
