/*
 * Builds a static object on the first Acquire and destroys it in place on the last Release. The
 * count lives in the cell and is negative while nothing is built, so Acquire needs the lock only
 * then.
 */
#include "KRXFoundation/Singleton.h"

#include <algorithm>

namespace KRX::Detail
{
void SingletonCounted::AddRef() noexcept
{
    ++mCell->mCount;
}

void SingletonCounted::Release() noexcept
{
    mCell->Release();
}

SingletonCounted* SingletonCell::Acquire()
{
    if (++mCount >= 0)
        return mObject;

    const AutoLock lock(mLock);
    if (mCount < 0)
    {
        try
        {
            mObject = mBuild(mStorage.data());
        }
        catch (...)
        {
            --mCount;
            throw;
        }
        mObject->mCell = this;
        // mObject must be set before this, as callers that see a count of zero or more read it
        // without the lock. For a lone first caller, -9,999,999 becomes 1.
        mCount += kSingletonBuiltBias;
    }
    return mObject;
}

void SingletonCell::Release() noexcept
{
    if (--mCount != 0)
        return;

    // Another thread may have acquired the object since; it then lives on.
    const AutoLock lock(mLock);
    std::int32_t unused = 0;
    if (mCount.compare_exchange_strong(unused, kSingletonUnbuiltCount))
    {
        std::exchange(mObject, nullptr)->~SingletonCounted();
        std::fill(mStorage.begin(), mStorage.end(), std::byte{});
    }
}
} // namespace KRX::Detail
