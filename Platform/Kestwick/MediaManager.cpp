/*
 * Counts the bytes that caches hold and asks the caches to drop entries once the sum exceeds the
 * budget. Entries lie in one list per priority, ordered by use, and mByKey leads from client ID
 * and entry ID to the place in the list. A purge is a loop: ChooseVictim flags an entry under the
 * lock, its cache is asked with the lock released, and Settle takes the lock again to drop the
 * entry or keep it.
 */
#include "Kestwick/MediaManager.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/Implements.h"
#include "zefkit/Contract.h"

#include <boost/container_hash/hash.hpp>

#include <unistd.h>

#include <list>
#include <map>
#include <optional>
#include <unordered_map>

namespace KWK
{
namespace
{
std::size_t GetDefaultBudget()
{
    constexpr std::size_t kLargestBudget = std::size_t{1} << 30;
    constexpr std::size_t kShareOfMemory = 4;
    const auto memory = static_cast<std::size_t>(sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGESIZE));
    // With 2 GiB of memory this gives 512 MiB; with 16 GiB the quarter would be 4 GiB, so the cap
    // of 1 GiB holds.
    return std::min(memory / kShareOfMemory, kLargestBudget);
}

class MediaManager final : public KRX::Implements<IMediaManager>
{
public:
    std::int32_t CreateClientID() override { return ++mLastClientID; }

    void RegisterEntry(EntryID inEntry, std::size_t inByteCount, CachePriority inPriority, IMediaMap& ioCache) override
    {
        zefkit::Require(static_cast<bool>(KRX::Query<KRX::IWeakReferenceCapable>(&ioCache)),
                        "the cache can be held weakly");
        Entry entry{{ioCache.GetClientID(), inEntry}, KRX::WeakRef(&ioCache), inByteCount, inPriority};

        const std::lock_guard lock(mMutex);
        // Takes the bytes of a former entry with this key out of the sums first, or they would be
        // counted twice.
        Remove(entry.mKey);
        entry.mSerial = ++mLastSerial;
        Entries& entries = mByPriority[inPriority];
        mByKey.emplace(entry.mKey, entries.insert(entries.end(), entry));
        mBytesInUse += inByteCount;
    }

    void MarkEntryUsed(EntryID inEntry, const IMediaMap& inCache) noexcept override
    {
        const Key key{inCache.GetClientID(), inEntry};
        const std::unique_lock lock(mMutex, std::try_to_lock);
        if (!lock)
            return;
        if (const auto found = mByKey.find(key); found != mByKey.end())
            MoveToBack(found->second);
    }

    void UnregisterEntry(EntryID inEntry, const IMediaMap& inCache) noexcept override
    {
        const Key key{inCache.GetClientID(), inEntry};
        const std::lock_guard lock(mMutex);
        Remove(key);
    }

    void PurgeOverBudget() override
    {
        if (mBytesInUse <= mBudget)
            return;

        // Numbers this purge, so that an entry that refuses isn't asked again by it and the loop
        // comes to an end.
        const std::uint64_t purge = ++mLastPurge;
        while (const std::optional<Entry> victim = ChooseVictim(purge))
        {
            // Stays true if the cache has gone, so that Settle drops the entry that nobody is left
            // to unregister. The lock must not be held during the call, as the cache calls
            // UnregisterEntry from inside it.
            bool purged = true;
            if (const KRX::InterfaceRef<IMediaMap> cache = victim->mCache.Lock())
                zefkit::CallAndReportExceptions([&] { purged = cache->PurgeEntry(victim->mKey.second); });
            Settle(*victim, purged);
        }
    }

    void SetBudget(std::size_t inByteCount) override
    {
        mBudget = inByteCount;
        PurgeOverBudget();
    }

    std::size_t GetBudget() const override { return mBudget; }
    std::size_t GetBytesInUse() const override { return mBytesInUse; }

private:
    using Key = std::pair<std::int32_t, EntryID>;

    struct Entry
    {
        Key mKey;
        KRX::WeakRef<IMediaMap> mCache;
        std::size_t mByteCount = 0;
        CachePriority mPriority{};
        std::uint64_t mSerial = 0;    ///< Tells it from a later entry with the same key.
        std::uint64_t mLastPurge = 0; ///< The newest purge that has asked for it.
        bool mBeingAsked = false;
    };

    /// The least recently used comes first.
    using Entries = std::list<Entry>;

    /// The next entry for that purge to ask for. What other threads are purging counts as gone already, so that they
    /// don't all make room for the same excess.
    std::optional<Entry> ChooseVictim(std::uint64_t inPurge)
    {
        const std::lock_guard lock(mMutex);
        // With a budget of 100, 130 bytes in use and 40 of them being asked for, 90 remain and no
        // further victim is needed. The difference can't wrap, since Remove lowers both sums.
        if (mBytesInUse - mBytesBeingAsked <= mBudget)
            return std::nullopt;

        for (auto& [priority, entries] : mByPriority)
        {
            for (Entry& entry : entries)
            {
                // An entry that refused purge 7 carries a 7: purge 7 passes over it, while purge 8
                // may ask again.
                if (entry.mBeingAsked || entry.mLastPurge >= inPurge)
                    continue;
                entry.mBeingAsked = true;
                entry.mLastPurge = inPurge;
                mBytesBeingAsked += entry.mByteCount;
                // Returns a copy, which stays valid when another thread removes the entry after
                // the lock is released.
                return entry;
            }
        }
        return std::nullopt;
    }

    void Settle(const Entry& inVictim, bool inPurged)
    {
        const std::lock_guard lock(mMutex);
        const auto found = mByKey.find(inVictim.mKey);
        // The cache has unregistered the entry already, or has registered a new one under the same
        // key. Either way Remove has corrected both sums, and a new entry must stay.
        if (found == mByKey.end() || found->second->mSerial != inVictim.mSerial)
            return;
        if (inPurged)
            return Remove(inVictim.mKey);

        // It is being read, which is a use.
        found->second->mBeingAsked = false;
        mBytesBeingAsked -= inVictim.mByteCount;
        MoveToBack(found->second);
    }

    // These two need the lock.
    void MoveToBack(Entries::iterator inEntry)
    {
        Entries& entries = mByPriority.at(inEntry->mPriority);
        // Splicing moves the node without copying it, so the iterator in mByKey stays valid.
        entries.splice(entries.end(), entries, inEntry);
    }

    void Remove(const Key& inKey)
    {
        const auto filed = mByKey.extract(inKey);
        if (!filed)
            return;
        const Entries::iterator entry = filed.mapped();
        mBytesInUse -= entry->mByteCount;
        // An entry can go while its cache is being asked, so its bytes have to leave this sum too.
        if (entry->mBeingAsked)
            mBytesBeingAsked -= entry->mByteCount;
        mByPriority.at(entry->mPriority).erase(entry);
    }

    std::atomic<std::int32_t> mLastClientID = 0;
    std::atomic<std::uint64_t> mLastPurge = 0;
    std::atomic<std::size_t> mBudget = GetDefaultBudget();
    std::atomic<std::size_t> mBytesInUse = 0; ///< Changes only under mMutex.

    std::mutex mMutex; ///< Guards all that follows.
    std::map<CachePriority, Entries> mByPriority;
    std::unordered_map<Key, Entries::iterator, boost::hash<Key>> mByKey;
    std::size_t mBytesBeingAsked = 0;
    std::uint64_t mLastSerial = 0;
};
} // namespace

KRX::InterfaceRef<IMediaManager> GetMediaManager()
{
    // The first call makes the manager; C++ has other threads wait until a local static is
    // initialized, so they all get the same one.
    static KRX::Immortal<KRX::InterfaceRef<IMediaManager>> sManager(KRX::MakeRef<MediaManager>());
    return *sManager;
}
} // namespace KWK
