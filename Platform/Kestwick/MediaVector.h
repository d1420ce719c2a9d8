#pragma once

#include "KRXFoundation/Implements.h"
#include "Kestwick/MediaManager.h"
#include "zefkit/Contract.h"

#include <thread>
#include <vector>

namespace KWK
{
/// A cache of numbered slots whose entries the media manager accounts, and takes back when memory runs short.
///
/// It has no lock, so a reader never waits: a word in each slot admits any number of readers to a filled slot, or one
/// writer to an empty one, or one purger to a filled one without readers. Data is cheap to copy, since it shares what
/// it holds, and its default value stands for none. [any thread]
template <class Data>
class MediaVector final : public KRX::Implements<IMediaMap, KRX::IWeakReferenceCapable>
{
public:
    explicit MediaVector(std::uint32_t inSize) : mSlots(inSize) { zefkit::Require(inSize > 0, "inSize > 0"); }
    ~MediaVector() override { RemoveAllData(); }

    /// A hit counts as a use of the entry. The copy stays good when the entry is purged.
    Data FindData(std::uint32_t inKey)
    {
        if (!HasSlot(inKey))
            return {};

        Slot& slot = mSlots[inKey];
        Data data;
        if ((slot.mState.fetch_add(kReader, std::memory_order_acquire) & ~kReaders) == kValid)
        {
            data = slot.mData;
            mMediaManager->MarkEntryUsed(inKey, *this);
        }
        slot.mState.fetch_sub(kReader, std::memory_order_release);
        return data;
    }

    /// A slot that is filled keeps its data. Entries of any cache may be purged on this thread before it returns.
    void InsertData(std::uint32_t inKey, const Data& inData, std::size_t inByteCount, CachePriority inPriority)
    {
        if (!HasSlot(inKey) || !ClaimEmpty(mSlots[inKey]))
            return;

        Slot& slot = mSlots[inKey];
        try
        {
            mMediaManager->RegisterEntry(inKey, inByteCount, inPriority, *this);
        }
        catch (...)
        {
            slot.mState -= kClaimed;
            throw;
        }
        slot.mData = inData;
        slot.mState += kValid - kClaimed;
        mMediaManager->PurgeOverBudget();
    }

    /// Waits out the readers that are inside, who only copy the data.
    void RemoveAllData()
    {
        for (std::size_t key = 0; key < mSlots.size(); ++key)
            while ((mSlots[key].mState & kValid) != 0 && !PurgeEntry(key))
                std::this_thread::yield();
    }

    bool PurgeEntry(EntryID inEntry) override
    {
        if (!HasSlot(inEntry))
            return true;

        Slot& slot = mSlots[inEntry];
        if (std::uint32_t state = kValid; !slot.mState.compare_exchange_strong(state, kClaimed))
            return (state & ~kReaders) == 0;

        const Data purged = std::exchange(slot.mData, Data());
        mMediaManager->UnregisterEntry(inEntry, *this);
        slot.mState -= kClaimed;
        return true;
    }

    std::int32_t GetClientID() const override { return mClientID; }

private:
    // The parts of a slot's state.
    static constexpr std::uint32_t kReader = 1;
    static constexpr std::uint32_t kClaimed = 1U << 30; ///< By a writer or a purger.
    static constexpr std::uint32_t kValid = 1U << 31;
    static constexpr std::uint32_t kReaders = kClaimed - 1;

    struct Slot
    {
        Data mData;
        std::atomic<std::uint32_t> mState = 0;
    };

    bool HasSlot(EntryID inKey) const { return zefkit::Require(inKey < mSlots.size(), "inKey < mMap.size()"); }

    /// Readers may be counted in an empty slot: they have seen that it is empty, and are on their way out.
    static bool ClaimEmpty(Slot& ioSlot)
    {
        std::uint32_t state = ioSlot.mState;
        while ((state & ~kReaders) == 0)
            if (ioSlot.mState.compare_exchange_weak(state, state + kClaimed))
                return true;
        return false;
    }

    const KRX::InterfaceRef<IMediaManager> mMediaManager = GetMediaManager();
    const std::int32_t mClientID = mMediaManager->CreateClientID();
    std::vector<Slot> mSlots;
};
} // namespace KWK
