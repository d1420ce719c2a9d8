/*
 * Each Lock enters the same critical section, which is made on first use.
 */
#include "Reelgate/Lock.h"

#include "KRXFoundation/Immortal.h"

namespace reelgate
{
namespace
{
KRX::CriticalSection& Gate()
{
    static KRX::Immortal<KRX::CriticalSection> sGate;
    return *sGate;
}
} // namespace

Lock::Lock() : mLock(Gate()) {}
} // namespace reelgate
