#pragma once

#include "KRXFoundation/Implements.h"
#include "Kestwick/MediaManager.h"

#include <map>
#include <mutex>
#include <optional>

namespace KWK
{
/// A cache whose entries the media manager accounts, and takes back when memory runs short. [any thread]
///
/// Data is cheap to copy, since it shares what it holds. It is never destroyed under the map's lock.
template <class Key, class Data, class Less = std::less<Key>>
class MediaMap final : public KRX::Implements<IMediaMap, KRX::IWeakReferenceCapable>
{
public:
    ~MediaMap() override { RemoveAllData(); }

    /// A key that is there already keeps its data. Entries of any cache, also the new one, may be purged on this thread
    /// before it returns.
    void InsertData(const Key& inKey, const Data& inData, std::size_t inByteCount, CachePriority inPriority)
    {
        {
            const std::lock_guard lock(mMutex);
            const EntryID entryID = ++mEntryCounter;
            const auto [entry, isNew] = mByKey.try_emplace(inKey, Entry{inData, entryID});
            if (!isNew)
                return;
            mByEntryID.emplace(entryID, entry);
            mMediaManager->RegisterEntry(entryID, inByteCount, inPriority, *this);
        }
        mMediaManager->PurgeOverBudget();
    }

    /// A hit counts as a use of the entry. The copy stays good when the entry is purged.
    std::optional<Data> FindData(const Key& inKey)
    {
        const std::lock_guard lock(mMutex);
        const auto entry = mByKey.find(inKey);
        if (entry == mByKey.end())
            return std::nullopt;
        mMediaManager->MarkEntryUsed(entry->second.mEntryID, *this);
        return entry->second.mData;
    }

    void RemoveAllData()
    {
        ByKey removed;
        const std::lock_guard lock(mMutex);
        for (const auto& [entryID, entry] : mByEntryID)
            mMediaManager->UnregisterEntry(entryID, *this);
        mByEntryID.clear();
        removed.swap(mByKey);
    }

    bool PurgeEntry(EntryID inEntry) override
    {
        typename ByKey::node_type purged;
        const std::lock_guard lock(mMutex);
        if (const auto filed = mByEntryID.extract(inEntry))
        {
            purged = mByKey.extract(filed.mapped());
            mMediaManager->UnregisterEntry(inEntry, *this);
        }
        return true;
    }

    std::int32_t GetClientID() const override { return mClientID; }

private:
    struct Entry
    {
        Data mData;
        EntryID mEntryID;
    };
    using ByKey = std::map<Key, Entry, Less>;

    const KRX::InterfaceRef<IMediaManager> mMediaManager = GetMediaManager();
    const std::int32_t mClientID = mMediaManager->CreateClientID();

    std::mutex mMutex; ///< Guards all that follows.
    ByKey mByKey;
    std::map<EntryID, typename ByKey::iterator> mByEntryID;
    EntryID mEntryCounter = 0;
};
} // namespace KWK
