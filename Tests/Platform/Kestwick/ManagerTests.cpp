#include "KRXFoundation/Implements.h"
#include "Kestwick/FileManager.h"
#include "Kestwick/MediaManager.h"

#include <gmock/gmock.h>

#include <set>
#include <thread>

namespace KWK
{
namespace
{
using KRX::MakeRef;
using testing::ElementsAre;
using enum CachePriority;

void OnFourThreads(const std::function<void(std::uint32_t inThread)>& inWork)
{
    std::vector<std::jthread> threads;
    for (std::uint32_t thread = 0; thread < 4; ++thread)
        threads.emplace_back(inWork, thread);
}

/// Its entries take ten bytes each.
class Cache final : public KRX::Implements<IMediaMap, KRX::IWeakReferenceCapable>
{
public:
    ~Cache() override
    {
        for (const EntryID entry : mEntries)
            GetMediaManager()->UnregisterEntry(entry, *this);
    }

    void Add(EntryID inEntry, CachePriority inPriority = kAudioBlock)
    {
        const std::lock_guard lock(mMutex);
        mEntries.insert(inEntry);
        GetMediaManager()->RegisterEntry(inEntry, 10, inPriority, *this);
    }

    std::int32_t GetClientID() const override { return mClientID; }

    bool PurgeEntry(EntryID inEntry) override
    {
        const std::lock_guard lock(mMutex);
        mAsked.push_back(inEntry);
        if (inEntry == mBeingRead)
            return false;
        mEntries.erase(inEntry);
        GetMediaManager()->UnregisterEntry(inEntry, *this);
        return true;
    }

    EntryID mBeingRead = 0;
    std::vector<EntryID> mAsked;
    std::set<EntryID> mEntries;

private:
    const std::int32_t mClientID = GetMediaManager()->CreateClientID();
    std::mutex mMutex;
};

/// Its handles are all on one path.
class Owner final : public KRX::Implements<IOpenFileOwner, KRX::IWeakReferenceCapable>
{
public:
    explicit Owner(KRX::String inPath = u"/media/a.wav") : mPath(std::move(inPath)) {}

    ~Owner() override
    {
        FileManager::TryToCloseFileWithoutBlocking(mPath);
        EXPECT_FALSE(mAskedWhileDying);
    }

    void Open(std::uint32_t inIndex, std::size_t inCount = 1)
    {
        const std::lock_guard lock(mMutex);
        FileManager::RegisterOpenFile(*this, mPath, inIndex, inCount);
    }

    KRX::Result CloseOpenFile(std::uint32_t inFileIndex) override
    {
        const std::unique_lock lock(mMutex, std::try_to_lock);
        if (!lock || mBusy)
            return kKRInstanceBusy;
        mAskedWhileDying = KRX::WeakRef<IOpenFileOwner>(this).IsExpired();
        mClosed.push_back(inFileIndex);
        FileManager::UnregisterOpenFile(*this, inFileIndex);
        return kKRNoError;
    }

    bool mBusy = false;
    std::vector<std::uint32_t> mClosed;

private:
    const KRX::String mPath;
    std::recursive_mutex mMutex;
    bool mAskedWhileDying = false;
};

class Managers : public testing::Test
{
protected:
    ~Managers() override
    {
        EXPECT_EQ(mMedia->GetBytesInUse(), 0U);
        EXPECT_EQ(FileManager::GetOpenFileCount(), 0U);
        mMedia->SetBudget(mByteBudget);
        FileManager::SetBudget(mFileBudget);
    }

    const KRX::InterfaceRef<IMediaManager> mMedia = GetMediaManager();
    const std::size_t mByteBudget = mMedia->GetBudget();
    const std::size_t mFileBudget = FileManager::GetBudget();
};

TEST_F(Managers, APurgeTakesTheLowestPriorityAndThenTheLeastRecentlyUsed)
{
    mMedia->SetBudget(20);
    const auto cache = MakeRef<Cache>();
    cache->Add(1, kRenderedAudioBlock);
    for (const EntryID entry : {2, 3, 4, 4})
        cache->Add(entry);
    cache->Add(5, kWaveformBlock);
    mMedia->MarkEntryUsed(2, *cache);
    mMedia->MarkEntryUsed(3, *MakeRef<Cache>());
    EXPECT_EQ(mMedia->GetBytesInUse(), 50U);

    mMedia->PurgeOverBudget();
    EXPECT_THAT(cache->mAsked, ElementsAre(5, 3, 4));
    EXPECT_EQ(mMedia->GetBytesInUse(), 20U);
}

TEST_F(Managers, AnEntryThatIsBeingReadIsAskedOnceAndStays)
{
    const auto cache = MakeRef<Cache>();
    cache->Add(1);
    cache->Add(2, kRawFrame);
    cache->mBeingRead = 1;
    mMedia->SetBudget(0);
    EXPECT_THAT(cache->mAsked, ElementsAre(1, 2));
    EXPECT_EQ(mMedia->GetBytesInUse(), 10U);

    cache->mBeingRead = 0;
    mMedia->PurgeOverBudget();
    EXPECT_TRUE(cache->mEntries.empty());
}

TEST_F(Managers, TheBooksStayExactWhileCachesComeAndGoOnManyThreads)
{
    mMedia->SetBudget(50);
    const auto shared = MakeRef<Cache>();
    OnFourThreads(
        [&](std::uint32_t)
        {
            for (EntryID round = 0; round < 500; ++round)
            {
                const auto own = MakeRef<Cache>();
                own->Add(1, kWaveformBlock);
                shared->Add(1 + round % 8);
                mMedia->MarkEntryUsed(1, *shared);
                mMedia->PurgeOverBudget();
            }
        });
    EXPECT_EQ(mMedia->GetBytesInUse(), shared->mEntries.size() * 10);
    EXPECT_LE(mMedia->GetBytesInUse(), 50U);
}

TEST_F(Managers, TheLeastRecentlyUsedHandlesCloseButNeverTheNewOne)
{
    FileManager::SetBudget(3);
    const auto owner = MakeRef<Owner>();
    for (const std::uint32_t index : {0, 1, 2, 2})
        owner->Open(index);
    FileManager::TouchOpenFile(*owner, 0);
    owner->Open(3);
    EXPECT_THAT(owner->mClosed, ElementsAre(1));

    owner->Open(4, 5);
    EXPECT_THAT(owner->mClosed, ElementsAre(1, 2, 0, 3));
    EXPECT_EQ(FileManager::GetOpenFileCount(), 5U);
}

TEST_F(Managers, BusyOwnersArePassedOverAndKeepTheirHandles)
{
    const auto busy = MakeRef<Owner>(u"/media/busy.wav");
    const auto idle = MakeRef<Owner>();
    busy->Open(0);
    idle->Open(0);
    busy->mBusy = true;
    FileManager::SetBudget(0);
    EXPECT_THAT(idle->mClosed, ElementsAre(0));
    EXPECT_EQ(FileManager::GetOpenFileCount(), 1U);
}

TEST_F(Managers, ClosingAPathAsksAllItsOwnersAndTellsOfARefusal)
{
    const std::array owners{MakeRef<Owner>(), MakeRef<Owner>(u"/media/./a.wav"), MakeRef<Owner>(u"/media/b.wav")};
    for (const auto& owner : owners)
        owner->Open(0);
    owners[0]->mBusy = true;
    EXPECT_EQ(FileManager::TryToCloseFileWithoutBlocking(u"/media//a.wav"), kKRInstanceBusy);
    EXPECT_THAT(owners[1]->mClosed, ElementsAre(0));

    owners[0]->mBusy = false;
    EXPECT_EQ(FileManager::TryToCloseFileWithoutBlocking(u"/media/a.wav"), kKRNoError);
    EXPECT_TRUE(owners[2]->mClosed.empty());
    EXPECT_EQ(FileManager::GetOpenFileCount(), 1U);
}

TEST_F(Managers, OwnersComeAndGoOnManyThreadsUnderATinyBudget)
{
    FileManager::SetBudget(2);
    const auto shared = MakeRef<Owner>();
    OnFourThreads(
        [&](std::uint32_t inThread)
        {
            for (int round = 0; round < 300; ++round)
            {
                const auto own = MakeRef<Owner>();
                own->Open(0);
                shared->Open(inThread);
                FileManager::TouchOpenFile(*own, 0);
            }
        });
    EXPECT_LE(FileManager::GetOpenFileCount(), 4U);
}
} // namespace
} // namespace KWK
