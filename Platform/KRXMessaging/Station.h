#pragma once

#include "KRXFoundation/ImmutableString.h"
#include "KRXFoundation/WeakRef.h"
#include "KRXMessaging/Message.h"

namespace KRX
{
/// Receives the messages of the stations that it is subscribed to.
class Listener
{
public:
    virtual ~Listener() = default;

    /// [main thread]
    virtual void HandleMessage(const Message& inMessage) = 0;
};

namespace Detail
{
struct Subscriber;
}

/// Keeps a listener on a station for as long as it lives, whether the station is open yet or not.
class KRX_EXPORT Subscription
{
public:
    /// For a listener that is destroyed on the main thread.
    Subscription(ImmutableString inStation, Listener& ioListener);

    /// For a listener that is part of a counted object, which may go on any thread: the object is held during each
    /// delivery, and gets nothing once its last reference has gone.
    Subscription(ImmutableString inStation, Listener& ioListener, WeakRef<KRXUnknown> inOwner);

    ~Subscription();

    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

private:
    const std::shared_ptr<Detail::Subscriber> mSubscriber;
};

/// [any thread]
namespace StationRegistry
{
/// Opens the station of that name; one that is open already stays as it is.
KRX_EXPORT void RegisterStation(const ImmutableString& inName);

/// Opens a station under a name that no other has, and gives that name.
KRX_EXPORT ImmutableString RegisterUniqueStation();

/// Closes the station and drops the messages that still wait for it.
KRX_EXPORT void DisposeStation(const ImmutableString& inName);
} // namespace StationRegistry

namespace StationUtils
{
/// Queues a copy of the message for the station's listeners and returns at once. Messages arrive in the order in
/// which they were posted; a station that isn't open drops them. [any thread]
KRX_EXPORT void PostMessageToUIThread(const ImmutableString& inStation, const Message& inMessage);
} // namespace StationUtils
} // namespace KRX
