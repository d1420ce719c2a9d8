#pragma once

#include <array>
#include <cstddef>
#include <new>
#include <utility>

namespace KRX
{
/// Process-wide state that is never destroyed, so that nothing depends on the order in which a process exits.
/// Use it as a function's static: `static Immortal<State> sState; return *sState;`
template <class T>
class Immortal
{
public:
    template <class... Arguments>
    explicit Immortal(Arguments&&... inArguments)
        : mObject(new (mStorage.data()) T(std::forward<Arguments>(inArguments)...))
    {
    }

    Immortal(const Immortal&) = delete;
    Immortal& operator=(const Immortal&) = delete;

    T& operator*() const { return *mObject; }
    T* operator->() const { return mObject; }

private:
    alignas(T) std::array<std::byte, sizeof(T)> mStorage{};
    T* mObject;
};
} // namespace KRX
