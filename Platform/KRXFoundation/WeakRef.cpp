/*
 * Lets weak references add to an object's count while it is above zero. The mutex makes Detach
 * wait until nobody is using that count.
 */
#include "KRXFoundation/WeakRef.h"

namespace KRX
{
bool ReferenceBroker::TryAddRef()
{
    const std::lock_guard lock(mMutex);
    std::int32_t count = mCount != nullptr ? mCount->load() : 0;
    // A failed exchange reloads count, so a count that has just fallen to zero ends the loop and
    // isn't raised again.
    while (count > 0 && !mCount->compare_exchange_weak(count, count + 1))
    {
    }
    return count > 0;
}

bool ReferenceBroker::IsAlive()
{
    const std::lock_guard lock(mMutex);
    return mCount != nullptr && *mCount > 0;
}

void ReferenceBroker::Detach()
{
    const std::lock_guard lock(mMutex);
    mCount = nullptr;
}
} // namespace KRX
