#include "KRXMessaging/Station.h"

#include "KRXFoundation/Implements.h"
#include "Tests/Support/ContractRecorder.h"
#include "Tests/Support/MessageRecorder.h"

#include <gmock/gmock.h>

#include <thread>

namespace KRX
{
namespace
{
using testing::ElementsAre;

struct Numbered : MessageOf<Numbered>
{
    int mNumber = 0;
    InterfaceRef<KRXUnknown> mHeld;
};

void Post(const ImmutableString& inStation, int inNumber, InterfaceRef<KRXUnknown> inHeld = nullptr)
{
    Numbered message;
    message.mNumber = inNumber;
    message.mHeld = std::move(inHeld);
    StationUtils::PostMessageToUIThread(inStation, message);
}

/// Listens to a station that it opens and closes itself, or to another's.
class Receiver final : public Implements<IWeakReferenceCapable>, private Listener
{
public:
    explicit Receiver(std::function<void(int)> inHandle,
                      ImmutableString inStation = StationRegistry::RegisterUniqueStation())
        : mStation(std::move(inStation)), mHandle(std::move(inHandle))
    {
    }

    ~Receiver() override { StationRegistry::DisposeStation(mStation); }

    const ImmutableString mStation;

private:
    void HandleMessage(const Message& inMessage) override { mHandle(inMessage.As<Numbered>()->mNumber); }

    const std::function<void(int)> mHandle;
    const Subscription mSubscription{mStation, *this, WeakRef<KRXUnknown>(this)};
};

TEST(Station, MessagesAndCallsWaitForThePumpAndKeepTheirOrder)
{
    std::vector<int> got;
    const auto first = MakeRef<Receiver>([&](int inNumber) { got.push_back(inNumber); });
    const auto second = MakeRef<Receiver>([&](int inNumber) { got.push_back(-inNumber); });
    std::jthread(
        [&]
        {
            Post(first->mStation, 1);
            Post(second->mStation, 2);
            AsyncCallFromMainThread([&] { Post(first->mStation, got.emplace_back(3) + 2); });
            Post(first->mStation, 4);
        })
        .join();
    EXPECT_TRUE(got.empty());

    EXPECT_TRUE(MainThread::Pump());
    EXPECT_THAT(got, ElementsAre(1, -2, 3, 4));
    EXPECT_TRUE(MainThread::Pump());
    EXPECT_EQ(got.back(), 5);
    EXPECT_FALSE(MainThread::Pump(std::chrono::milliseconds(1)));
    EXPECT_FALSE(MainThread::PumpUntil([] { return false; }, std::chrono::milliseconds(1)));
}

TEST(Station, ClosingDropsWhatWaitsAndReleasesWhatThatHolds)
{
    const ImmutableString station = "Test.Station";
    Testing::MessageRecorder recorder(station);
    Post(station, 1);
    StationRegistry::RegisterStation(station);

    auto held = MakeRef<Receiver>(nullptr);
    const WeakRef<KRXUnknown> weak(held.Get());
    Post(station, 2, std::move(held));
    StationRegistry::DisposeStation(station);
    EXPECT_TRUE(weak.IsExpired());

    StationRegistry::RegisterStation(station);
    Post(station, 3);
    StationRegistry::RegisterStation(station);
    const std::vector<Numbered> messages = recorder.Get<Numbered>();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages.front().mNumber, 3);
    StationRegistry::DisposeStation(station);
}

TEST(Station, OneListenerMayThrowOrEndAnotherAndTheRestAreServed)
{
    const Testing::ContractRecorder contracts;
    InterfaceRef<Receiver> ended;
    const auto ending = MakeRef<Receiver>(
        [&](int)
        {
            ended = nullptr;
            throw Exception("broken");
        });
    ended = MakeRef<Receiver>([](int) { ADD_FAILURE(); }, ending->mStation);
    Testing::MessageRecorder last(ending->mStation);

    Post(ending->mStation, 1);
    EXPECT_EQ(last.GetIDs(), std::vector{Numbered::GetClassID()});
    EXPECT_THAT(contracts.GetExpressions(), ElementsAre("unhandled exception: broken"));
}

TEST(Station, ListenersMayGoOnAnotherThreadDuringDelivery)
{
    constexpr int kRounds = 300;
    std::atomic<int> delivered = 0;
    const std::jthread poster(
        [&]
        {
            for (int round = 0; round < kRounds; ++round)
            {
                const auto receiver = MakeRef<Receiver>([&](int inNumber) { delivered += inNumber; });
                Post(receiver->mStation, 1, receiver);
                Post(receiver->mStation, 0);
            }
        });
    EXPECT_TRUE(Testing::PumpUntil([&] { return delivered == kRounds; }));
}
} // namespace
} // namespace KRX
