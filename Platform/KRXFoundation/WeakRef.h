#pragma once

#include "KRXFoundation/Unknown.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace KRX
{
/// The cell that an object shares with its weak references. It outlives the object. [any thread]
class KRX_EXPORT ReferenceBroker
{
public:
    explicit ReferenceBroker(std::atomic<std::int32_t>& ioCount) : mCount(&ioCount) {}

    /// Counts one more reference to the object, unless its last one has gone.
    bool TryAddRef();
    bool IsAlive();

    /// Called by the object before its memory goes.
    void Detach();

private:
    std::mutex mMutex;
    std::atomic<std::int32_t>* mCount; ///< The object's count; null once it is gone. Guarded by mMutex.
};

/// An object that can be held weakly. List it in `Implements`, which supplies the operation.
class IWeakReferenceCapable : public virtual KRXUnknown
{
public:
    static constexpr Guid kIID{"F30494F3-AFD0-4490-94B8-0ED6670526FF"};

    virtual std::shared_ptr<ReferenceBroker> GetWeakReference() = 0;
};

/// A reference that doesn't keep its object alive.
///
/// What Lock() gives may turn out to be the object's last reference: don't drop it under a lock that the object's
/// destructor takes, or in the middle of a walk over a container that the destructor changes.
template <class T>
class WeakRef
{
public:
    WeakRef() = default;

    /// Stays empty for null, and for an object that can't be held weakly.
    explicit WeakRef(T* inObject)
    {
        if (const auto capable = Query<IWeakReferenceCapable>(inObject))
        {
            mBroker = capable->GetWeakReference();
            mObject = inObject;
        }
    }

    /// The object, or null from the moment that its last reference went.
    InterfaceRef<T> Lock() const { return mBroker && mBroker->TryAddRef() ? InterfaceRef<T>::Adopt(mObject) : nullptr; }

    /// Whether Lock() would give null, found without taking a reference. True inside the object's destructor.
    bool IsExpired() const { return !mBroker || !mBroker->IsAlive(); }

    /// Whether this was made from that object, which may be in its destructor by now.
    bool RefersTo(const T* inObject) const { return mObject == inObject; }

private:
    std::shared_ptr<ReferenceBroker> mBroker;
    T* mObject = nullptr;
};
} // namespace KRX
