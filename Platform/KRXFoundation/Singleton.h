#pragma once

#include "KRXFoundation/CriticalSection.h"
#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/Implements.h"

#include <span>

namespace KRX
{
inline constexpr std::int32_t kSingletonBuiltBias = 10'000'000;
inline constexpr std::int32_t kSingletonUnbuiltCount = -kSingletonBuiltBias;

namespace Detail
{
class SingletonCell;

/// The count of an object in static storage, which its cell keeps.
class KRX_EXPORT SingletonCounted : public Queryable
{
public:
    void AddRef() noexcept final;
    void Release() noexcept final;

private:
    friend class SingletonCell;
    SingletonCell* mCell = nullptr;
};

/// What is left of a singleton while there is none: its storage, its counter and its lock.
class KRX_EXPORT SingletonCell
{
public:
    using Builder = SingletonCounted* (*)(void* inStorage);

    SingletonCell(std::span<std::byte> ioStorage, Builder inBuild) : mStorage(ioStorage), mBuild(inBuild) {}

    /// The object, built if need be, with one reference added.
    SingletonCounted* Acquire();

private:
    friend class SingletonCounted;
    void Release() noexcept;

    const std::span<std::byte> mStorage;
    const Builder mBuild;
    /// The references plus the callers on their way to one; biased below zero while nothing is built.
    std::atomic<std::int32_t> mCount = kSingletonUnbuiltCount;
    CriticalSection mLock; ///< Held while the object is built or destroyed.
    SingletonCounted* mObject = nullptr;
};
} // namespace Detail

/// The base of a class with one object at a time, which `AcquireSingleton` builds on first use and which is destroyed
/// in place with its last reference. Its constructor and destructor must not take a reference to it.
template <class... Faces>
using StaticSingleton = Extends<Detail::SingletonCounted, Faces...>;

/// The one object of the class. Call this from one library only, the one that owns the class. [any thread]
template <class Class>
InterfaceRef<Class> AcquireSingleton()
{
    alignas(Class) static std::array<std::byte, sizeof(Class)> sStorage;
    static Immortal<Detail::SingletonCell> sCell(
        sStorage, [](void* inStorage) -> Detail::SingletonCounted* { return new (inStorage) Class; });
    return InterfaceRef<Class>::Adopt(static_cast<Class*>(sCell->Acquire()));
}
} // namespace KRX
