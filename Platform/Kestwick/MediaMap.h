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
/// Data is cheap to copy, since it shares what it holds, and tells its size and what it is worth:
///
///     struct Data
///     {
///         static constexpr std::int32_t kPriority = 5;
///         std::uint64_t GetByteSize() const;
///
/// Data is never destroyed under the map's lock. The owner calls RemoveAllData before it lets go of the map.
template <class Key, class Data, class Less = std::less<Key>>
class MediaMap final : public KRX::Implements<IMediaMap>
{
public:
    /// A key that is there already keeps its data. Entries of any cache may be purged on this thread before it returns.
    void InsertData(const Key& inKey, const Data& inData)
    {
        const std::uint64_t byteSize = inData.GetByteSize();
        {
            const std::lock_guard lock(mMutex);
            const std::int32_t entryID = NextEntryID();
            const auto [entry, isNew] = mByKey.try_emplace(inKey, inData, entryID);
            if (!isNew)
                return;
            mByEntryID.emplace(entryID, entry);
            mMediaManager->RegisterEntry(entryID, byteSize, Data::kPriority, *this);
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

    bool PurgeEntry(std::int32_t inEntryID) override
    {
        typename ByKey::node_type purged;
        const std::lock_guard lock(mMutex);
        if (const auto filed = mByEntryID.extract(inEntryID))
            purged = mByKey.extract(filed.mapped());
        return true;
    }

    std::int32_t GetClientID() const override { return mClientID; }

private:
    struct Entry
    {
        Entry(const Data& inData, std::int32_t inEntryID) : mData(inData), mEntryID(inEntryID) {}

        Data mData;
        std::int32_t mEntryID;
    };
    using ByKey = std::map<Key, Entry, Less>;

    /// The counter may wrap in a map that lives long enough, and must then step over the entries that are still there.
    std::int32_t NextEntryID()
    {
        do
            ++mEntryCounter;
        while (mByEntryID.contains(static_cast<std::int32_t>(mEntryCounter)));
        return static_cast<std::int32_t>(mEntryCounter);
    }

    const KRX::InterfaceRef<IMediaManager> mMediaManager = GetMediaManager();
    const std::int32_t mClientID = mMediaManager->CreateClientID();

    std::mutex mMutex; ///< Guards all that follows.
    ByKey mByKey;
    std::map<std::int32_t, typename ByKey::iterator> mByEntryID;
    std::uint32_t mEntryCounter = 0;
};
} // namespace KWK
