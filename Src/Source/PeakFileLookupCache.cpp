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

/// What the header of a file said when it was read.
struct PeakPathEntry
{
    bool mFailed = false;    ///< It isn't a complete peak file.
    KRX::FileStatus mStatus; ///< Of the file that was read. A file that has changed since is read again.
};

class PeakFileLookupCache
{
public:
    static PeakFileLookupCache& Get()
    {
        static KRX::Immortal<PeakFileLookupCache> sCache;
        return *sCache;
    }

    bool IsValid(const KRX::String& inPath, const PeakFileIdentity& inIdentity)
    {
        const std::optional<KRX::FileStatus> status = KRX::File::GetStatus(inPath);
        if (!status)
            return false;

        const KRX::AutoLock lock(mPeakLookupLock);
        return IsValidLocked(inPath, *status, MakePeakLookupID(inIdentity), inIdentity);
    }

    KRX::String FindPath(const PeakFileIdentity& inIdentity)
    {
        const PeakLookupID expected = MakePeakLookupID(inIdentity);
        const KRX::AutoLock lock(mPeakLookupLock);
        const auto filed = mPeakPathByID.find(expected);
        if (filed == mPeakPathByID.end())
            return {};

        const KRX::String path = filed->second;
        const std::optional<KRX::FileStatus> status = KRX::File::GetStatus(path);
        return status && IsValidLocked(path, *status, expected, inIdentity) ? path : KRX::String();
    }

    void Clear()
    {
        const KRX::AutoLock lock(mPeakLookupLock);
        mPeakPathEntries.clear();
        mPeakPathByID.clear();
    }

private:
    /// The header of a new or changed file is read here, under the lock, so that two threads never file what two
    /// versions of one file said in the wrong order.
    bool IsValidLocked(const KRX::String& inPath, const KRX::FileStatus& inStatus, const PeakLookupID& inExpected,
                       const PeakFileIdentity& inIdentity)
    {
        auto entry = mPeakPathEntries.find(inPath);
        if (entry == mPeakPathEntries.end() || entry->second.mStatus != inStatus)
            entry = Remember(inPath, inStatus, inIdentity);
        if (entry->second.mFailed)
            return false;

        const auto filed = mPeakPathByID.find(inExpected);
        return filed != mPeakPathByID.end() && filed->second == inPath;
    }

    std::map<KRX::String, PeakPathEntry>::iterator Remember(const KRX::String& inPath, const KRX::FileStatus& inStatus,
                                                            const PeakFileIdentity& inIdentity)
    {
        if (mPeakPathEntries.contains(inPath))
            std::erase_if(mPeakPathByID, [&](const auto& inFiled) { return inFiled.second == inPath; });
        else if (mPeakPathEntries.size() > kPeakLookupMaxPaths)
            Clear();

        // A file that is being built, or isn't as long as its header says, is no peak file of anything.
        const std::optional<PeakFileIdentity> found =
            KRX::MakeRef<AudioPeakFile>(inPath, inIdentity)->ReadHeader(false, true);
        if (found)
            mPeakPathByID[MakePeakLookupID(*found)] = inPath; // Of two copies, the one seen last.
        return mPeakPathEntries.insert_or_assign(inPath, PeakPathEntry{.mFailed = !found, .mStatus = inStatus}).first;
    }

    KRX::CriticalSection mPeakLookupLock; ///< Guards both maps.
    std::map<KRX::String, PeakPathEntry> mPeakPathEntries;
    std::map<PeakLookupID, KRX::String> mPeakPathByID;
};
} // namespace

bool IsPeakFileValid(const KRX::String& inPath, const PeakFileIdentity& inIdentity)
{
    return PeakFileLookupCache::Get().IsValid(inPath, inIdentity);
}

KRX::String FindPeakFilePath(const PeakFileIdentity& inIdentity)
{
    return PeakFileLookupCache::Get().FindPath(inIdentity);
}

void ClearPeakFileLookupCache()
{
    PeakFileLookupCache::Get().Clear();
}
} // namespace QLN
