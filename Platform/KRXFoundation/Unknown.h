#pragma once

#include "KRXFoundation/Exception.h"
#include "KRXFoundation/Guid.h"
#include "KRXFoundation/Result.h"

#include <concepts>
#include <utility>

namespace KRX
{
template <class T>
class InterfaceRef;

/// The base of every interface. An interface derives from it virtually and names itself in a `kIID` constant:
///
///     class IAbort : public virtual KRX::KRXUnknown
///     {
///     public:
///         static constexpr KRX::Guid kIID{"51351F60-243D-4288-8B8E-3A3893D931A3"};
///
/// Objects get these operations from `Implements`; callers leave them to `InterfaceRef`. [any thread]
class KRXUnknown
{
public:
    virtual void AddRef() noexcept = 0;
    virtual void Release() noexcept = 0;

    KRXUnknown(const KRXUnknown&) = delete;
    KRXUnknown& operator=(const KRXUnknown&) = delete;

protected:
    KRXUnknown() = default;
    virtual ~KRXUnknown() = default;

public:
    /// Gives the interface with that ID, with a reference added, or null and kKRNoInterface.
    virtual Result QueryInterface(const Guid& inIID, void** outInterface) noexcept = 0;

    InterfaceRef<KRXUnknown> GetSelfRef();
};

/// The ID under which an object is asked for a T.
template <class T>
inline constexpr const Guid& kInterfaceID = T::kIID;

inline constexpr Guid kUnknownIID{"4F9CB3F7-C5DF-4F33-B5A5-784CDF9C3FB9"};

template <>
inline constexpr const Guid& kInterfaceID<KRXUnknown> = kUnknownIID;

/// Listed among a class's interfaces, makes it answer its own `kIID` (its implementation ID) with itself.
template <class Class>
struct Self
{
};

namespace Detail
{
class Queryable;
}

/// Asks an object for an interface or an implementation class. Null if it has none, or is null itself.
template <class T>
InterfaceRef<T> Query(KRXUnknown* inObject)
{
    static_assert(!std::is_base_of_v<Detail::Queryable, T> || std::is_base_of_v<Self<T>, T>,
                  "only a class that lists Self<Class> can be asked for");
    void* found = nullptr;
    if (inObject != nullptr)
        inObject->QueryInterface(kInterfaceID<T>, &found);
    return InterfaceRef<T>::Adopt(static_cast<T*>(found));
}

/// A counted reference. Using a null one throws NullInterfaceException.
template <class T>
class InterfaceRef
{
public:
    InterfaceRef() = default;
    InterfaceRef(std::nullptr_t) {}

    /// Adds a reference to an object that somebody else keeps alive meanwhile.
    InterfaceRef(T* inObject) : mObject(inObject)
    {
        if (mObject != nullptr)
            mObject->AddRef();
    }

    InterfaceRef(const InterfaceRef& inOther) : InterfaceRef(inOther.mObject) {}
    InterfaceRef(InterfaceRef&& ioOther) noexcept : mObject(std::exchange(ioOther.mObject, nullptr)) {}

    template <class Derived, class = std::enable_if_t<std::is_convertible_v<Derived*, T*>>>
    InterfaceRef(InterfaceRef<Derived> inOther) : mObject(std::exchange(inOther.mObject, nullptr))
    {
    }

    ~InterfaceRef()
    {
        if (mObject != nullptr)
            mObject->Release();
    }

    /// The old object is released last, when this reference already names the new one.
    InterfaceRef& operator=(InterfaceRef inOther) noexcept
    {
        std::swap(mObject, inOther.mObject);
        return *this;
    }

    /// Takes over a reference that was already counted.
    static InterfaceRef Adopt(T* inObject)
    {
        InterfaceRef adopted;
        adopted.mObject = inObject;
        return adopted;
    }

    T& operator*() const
    {
        if (mObject == nullptr)
            throw NullInterfaceException();
        return *mObject;
    }

    T* operator->() const { return &**this; }
    T* Get() const { return mObject; }
    explicit operator bool() const { return mObject != nullptr; }

    /// Asks the object for another of its faces; null if it has none, or if this reference is null.
    template <class Wanted>
    InterfaceRef<Wanted> Query() const
    {
        return KRX::Query<Wanted>(mObject);
    }

    friend bool operator==(const InterfaceRef&, const InterfaceRef&) = default;
    friend bool operator==(const InterfaceRef& inRef, std::nullptr_t) { return inRef.mObject == nullptr; }

private:
    template <class Other>
    friend class InterfaceRef;

    T* mObject = nullptr;
};

inline InterfaceRef<KRXUnknown> KRXUnknown::GetSelfRef()
{
    return this;
}
} // namespace KRX
