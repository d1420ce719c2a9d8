#pragma once

#include "KRXFoundation/Unknown.h"
#include "KRXFoundation/WeakRef.h"

#include <atomic>

namespace KRX
{
namespace Detail
{
/// Query-interface, whichever way an object is counted.
class Queryable : public virtual KRXUnknown
{
public:
    Result QueryInterface(const Guid& inIID, void** outInterface) noexcept final
    {
        *outInterface = FindInterface(inIID);
        if (*outInterface == nullptr)
            return kKRNoInterface;
        AddRef();
        return kKRNoError;
    }

protected:
    /// The face with that ID, uncounted. A class overrides this only to answer a second ID for one of its faces.
    virtual void* FindInterface(const Guid& inIID) noexcept
    {
        return inIID == kUnknownIID ? static_cast<KRXUnknown*>(this) : nullptr;
    }
};

/// The count of an object on the heap. It starts at one, the reference that MakeRef hands out.
class Counted : public Queryable
{
public:
    void AddRef() noexcept final { mCount.fetch_add(1, std::memory_order_relaxed); }

    void Release() noexcept final
    {
        if (mCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            mCount = kDying;
            delete this;
        }
    }

protected:
    /// Whether the caller's reference is the only one.
    bool HasOneReference() const { return mCount == 1; }

private:
    template <class Base, bool IsWeak>
    friend class WeakSupport;

    /// Far from zero, so that references that a destructor takes for a moment don't delete the object again.
    static constexpr std::int32_t kDying = -1'000'000;

    std::atomic<std::int32_t> mCount = 1;
};

template <class Base, bool IsWeak>
class WeakSupport : public Base
{
protected:
    using Base::Base;
};

template <class Base>
class WeakSupport<Base, true> : public Base, public IWeakReferenceCapable
{
public:
    std::shared_ptr<ReferenceBroker> GetWeakReference() final { return mBroker; }

protected:
    using Base::Base;
    ~WeakSupport() override { mBroker->Detach(); }

private:
    const std::shared_ptr<ReferenceBroker> mBroker = std::make_shared<ReferenceBroker>(this->Counted::mCount);
};

template <class Base, class... Faces>
using WithWeakSupport = WeakSupport<Base, (std::is_same_v<Faces, IWeakReferenceCapable> || ...)>;

/// What an entry of a class's list makes it derive from, and the type under which that entry is asked for.
template <class Entry>
struct Face
{
    using Base = Entry;
    using Type = Entry;
};

template <class Class>
struct Face<Self<Class>>
{
    using Base = Self<Class>;
    using Type = Class;
};

template <>
struct Face<IWeakReferenceCapable>
{
    struct Base // WeakSupport derives from the interface already.
    {
    };
    using Type = IWeakReferenceCapable;
};
} // namespace Detail

/// The base of a class that adds interfaces to those of another class. Base's constructors are inherited.
template <class Base, class... Faces>
class Extends : public Detail::WithWeakSupport<Base, Faces...>, public Detail::Face<Faces>::Base...
{
    using Parent = Detail::WithWeakSupport<Base, Faces...>;

protected:
    using Parent::Parent;

    void* FindInterface(const Guid& inIID) noexcept override
    {
        void* found = nullptr;
        return (Offers<typename Detail::Face<Faces>::Type>(inIID, found) || ...) ? found : Base::FindInterface(inIID);
    }

private:
    template <class Type>
    bool Offers(const Guid& inIID, void*& outFace)
    {
        if (inIID != kInterfaceID<Type>)
            return false;
        outFace = static_cast<Type*>(this);
        return true;
    }
};

/// The base of a counted class: supplies counting and query-interface for the interfaces listed.
/// The list may also hold `Self<Class>` and `IWeakReferenceCapable`, which need nothing more from the class.
template <class... Faces>
using Implements = Extends<Detail::Counted, Faces...>;

/// Makes a counted object.
template <class Class, class... Arguments>
InterfaceRef<Class> MakeRef(Arguments&&... inArguments)
{
    return InterfaceRef<Class>::Adopt(new Class(std::forward<Arguments>(inArguments)...));
}
} // namespace KRX
