/*
 * Keeps a map of named stations, each with an inbox while it is open and a list of subscribers,
 * behind one lock. Posting puts a clone into the inbox and queues one call for the main thread;
 * that call takes one message and hands it to the subscribers that the station has by then.
 * Listeners run after the lock is released, so they may post, subscribe or close stations
 * themselves. Subscriptions may start before their station opens and outlast its closing.
 */
#include "KRXMessaging/Station.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/SharedObject.h"
#include "KRXMessaging/MainThread.h"
#include "zefkit/Contract.h"

#include <list>
#include <map>
#include <optional>

namespace KRX
{
using Subscribers = std::list<std::shared_ptr<Detail::Subscriber>>;

struct Detail::Subscriber
{
    Subscriber(ImmutableString inStation, Listener& ioListener, std::optional<WeakRef<KRXUnknown>> inOwner)
        : mStation(std::move(inStation)), mListener(ioListener), mOwner(std::move(inOwner))
    {
    }

    void Deliver(const Message& inMessage) const
    {
        // The owner is held for the whole call, so it can't go while its listener runs. Without an
        // owner, only mEnded decides.
        const InterfaceRef<KRXUnknown> owner = mOwner ? mOwner->Lock() : nullptr;
        if ((owner || !mOwner) && !mEnded)
            zefkit::CallAndReportExceptions([&] { mListener.HandleMessage(inMessage); });
    }

    const ImmutableString mStation;
    Listener& mListener;
    const std::optional<WeakRef<KRXUnknown>> mOwner;
    std::atomic<bool> mEnded = false; ///< A delivery that is under way may still know of it.
    Subscribers::iterator mPlace;     ///< In its station's list. Guarded by the stations' lock.
};

namespace
{
/// The messages that wait for an open station, oldest first. They may hold the last reference to an object that has a
/// station or a subscription of its own, so none is destroyed under the stations' lock.
using Inbox = std::list<std::unique_ptr<Message>>;

struct Station
{
    std::shared_ptr<Inbox> mInbox; ///< Null while the station isn't open.
    Subscribers mSubscribers;
};

using StationMap = std::map<ImmutableString, Station>;

SharedObject<StationMap>& Stations()
{
    static Immortal<SharedObject<StationMap>> sStations;
    return *sStations;
}

// Call it with the stations' lock held, and don't use the iterator afterwards: its entry may be
// gone.
void ForgetIfUnused(StationMap& ioStations, StationMap::iterator inStation)
{
    if (!inStation->second.mInbox && inStation->second.mSubscribers.empty())
        ioStations.erase(inStation);
}

std::shared_ptr<Detail::Subscriber> Subscribe(ImmutableString inStation, Listener& ioListener,
                                              std::optional<WeakRef<KRXUnknown>> inOwner)
{
    auto subscriber = std::make_shared<Detail::Subscriber>(std::move(inStation), ioListener, std::move(inOwner));
    const auto stations = Stations().Write();
    // An unknown name gets an entry without an inbox, which waits for RegisterStation.
    Subscribers& subscribers = (*stations)[subscriber->mStation].mSubscribers;
    subscriber->mPlace = subscribers.insert(subscribers.end(), subscriber);
    return subscriber;
}

/// Delivers the inbox's oldest message, unless its station was closed meanwhile.
void DeliverNext(const ImmutableString& inStation, const std::weak_ptr<Inbox>& inInbox)
{
    // Both are declared outside the block, so they are destroyed after the lock is released.
    std::unique_ptr<Message> message;
    Subscribers subscribers;
    {
        const auto stations = Stations().Write();
        // The call is tied to the inbox and not just to the name. If the station was closed and
        // registered again, the old inbox is gone, and the call leaves the new one's messages
        // alone.
        const std::shared_ptr<Inbox> inbox = inInbox.lock();
        if (!inbox)
            return;
        // The inbox can't be empty here: a post adds one message and one call, and a call takes
        // one message.
        message = std::move(inbox->front());
        inbox->pop_front();
        // An open station stays in the map, so at() finds it. The copy keeps the walk below valid
        // when listeners change the list.
        subscribers = stations->at(inStation).mSubscribers;
    }
    for (const auto& subscriber : subscribers)
        subscriber->Deliver(*message);
}
} // namespace

Subscription::Subscription(ImmutableString inStation, Listener& ioListener)
    : mSubscriber(Subscribe(std::move(inStation), ioListener, std::nullopt))
{
}

Subscription::Subscription(ImmutableString inStation, Listener& ioListener, WeakRef<KRXUnknown> inOwner)
    : mSubscriber(Subscribe(std::move(inStation), ioListener, std::move(inOwner)))
{
}

Subscription::~Subscription()
{
    // Set before waiting for the lock, so a delivery that is already walking over its copy of the
    // list skips this subscriber.
    mSubscriber->mEnded = true;
    const auto stations = Stations().Write();
    // This always finds the station, because the subscriber still in its list has kept the entry
    // from being erased.
    const auto station = stations->find(mSubscriber->mStation);
    station->second.mSubscribers.erase(mSubscriber->mPlace);
    ForgetIfUnused(*stations, station);
}

void StationRegistry::RegisterStation(const ImmutableString& inName)
{
    const auto stations = Stations().Write();
    // Registering an open station again keeps its inbox and the messages waiting there.
    if (Station& station = (*stations)[inName]; !station.mInbox)
        station.mInbox = std::make_shared<Inbox>();
}

ImmutableString StationRegistry::RegisterUniqueStation()
{
    static std::atomic<std::uint64_t> sCount = 0;
    ImmutableString name("KRX.Station.Unique." + std::to_string(++sCount));
    RegisterStation(name);
    return name;
}

void StationRegistry::DisposeStation(const ImmutableString& inName)
{
    // Declared before the lock and so destroyed after it, together with the messages swapped into
    // it.
    Inbox dropped;
    const auto stations = Stations().Write();
    const auto station = stations->find(inName);
    if (station == stations->end() || !station->second.mInbox)
        return;
    dropped.swap(*std::exchange(station->second.mInbox, nullptr));
    ForgetIfUnused(*stations, station);
}

void StationUtils::PostMessageToUIThread(const ImmutableString& inStation, const Message& inMessage)
{
    // Cloned before the lock is taken; if the station isn't open, the copy is also destroyed after
    // the lock is released.
    std::unique_ptr<Message> copy = inMessage.Clone();
    const auto stations = Stations().Write();
    const auto station = stations->find(inStation);
    if (station == stations->end() || !station->second.mInbox)
        return;
    station->second.mInbox->push_back(std::move(copy));
    // Queued while the lock is still held, so the calls follow the order of the posts, across
    // stations too.
    AsyncCallFromMainThread([inStation, inbox = std::weak_ptr(station->second.mInbox)]
                            { DeliverNext(inStation, inbox); });
}
} // namespace KRX
