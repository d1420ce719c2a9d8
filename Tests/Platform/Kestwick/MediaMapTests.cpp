#include "Kestwick/MediaMap.h"

#include <gtest/gtest.h>

#include <thread>

namespace KWK
{
namespace
{
using Map = MediaMap<int, std::shared_ptr<int>>;

class MediaMapTest : public testing::Test
{
protected:
    ~MediaMapTest() override { mManager->SetBudget(mBudget); }

    void Insert(int inKey, int inValue)
    {
        mMap->InsertData(inKey, std::make_shared<int>(inValue), 100, CachePriority::kRawFrame);
    }

    const KRX::InterfaceRef<IMediaManager> mManager = GetMediaManager();
    const std::size_t mBudget = mManager->GetBudget();
    KRX::InterfaceRef<Map> mMap = KRX::MakeRef<Map>();
};

TEST_F(MediaMapTest, KeyKeepsItsFirstDataAndIsAccountedOnce)
{
    Insert(7, 1);
    Insert(7, 2);
    EXPECT_EQ(*mMap->FindData(7).value(), 1);
    EXPECT_EQ(mManager->GetBytesInUse(), 100U);

    mMap->RemoveAllData();
    EXPECT_FALSE(mMap->FindData(7));
    EXPECT_EQ(mManager->GetBytesInUse(), 0U);

    Insert(7, 3);
    mMap = nullptr;
    EXPECT_EQ(mManager->GetBytesInUse(), 0U);
}

TEST_F(MediaMapTest, InsertionOverBudgetPurgesWhatWasNotLookedUp)
{
    mManager->SetBudget(200);
    Insert(1, 1);
    Insert(2, 2);
    EXPECT_TRUE(mMap->FindData(1));
    Insert(3, 3);

    EXPECT_TRUE(mMap->FindData(1));
    EXPECT_FALSE(mMap->FindData(2));
    EXPECT_EQ(mManager->GetBytesInUse(), 200U);
}

TEST_F(MediaMapTest, DataMayUseTheMapWhileItIsDestroyed)
{
    int destroyed = 0;
    const auto insert = [&]
    {
        const auto lookUp = [&](int*) { destroyed += mMap->FindData(1) ? 0 : 1; };
        mMap->InsertData(1, std::shared_ptr<int>(nullptr, lookUp), 100, CachePriority::kRawFrame);
    };
    insert();
    mMap->RemoveAllData();
    insert();
    mManager->SetBudget(0);
    EXPECT_EQ(destroyed, 2);
}

TEST_F(MediaMapTest, ThreadsThatPurgeEachOtherKeepTheBooksRight)
{
    mManager->SetBudget(500);
    const auto churn = [this]
    {
        for (int round = 0; round < 2000; ++round)
        {
            Insert(round % 13, round % 13);
            if (const auto found = mMap->FindData(round % 7))
            {
                EXPECT_EQ(**found, round % 7);
            }
            if (round % 100 == 0)
                mMap->RemoveAllData();
        }
    };
    {
        const std::jthread first(churn), second(churn), third(churn);
    }

    std::size_t held = 0;
    for (int key = 0; key < 13; ++key)
        held += mMap->FindData(key) ? 100 : 0;
    EXPECT_EQ(mManager->GetBytesInUse(), held);
}
} // namespace
} // namespace KWK
