#include "Tarnwell/Tarnwell.h"

#include "KRXFoundation/CriticalSection.h"
#include "KRXFoundation/Immortal.h"

namespace TWL
{
namespace
{
struct Installed
{
    KRX::CriticalSection mLock;
    KRX::InterfaceRef<ITarnwell> mTarnwell; ///< Guarded by mLock.
};

Installed& GetInstalled()
{
    static KRX::Immortal<Installed> sInstalled;
    return *sInstalled;
}
} // namespace

void SetTarnwell(KRX::InterfaceRef<ITarnwell> inTarnwell)
{
    // The earlier model leaves with the argument, after the lock.
    const KRX::AutoLock lock(GetInstalled().mLock);
    std::swap(GetInstalled().mTarnwell, inTarnwell);
}

KRX::InterfaceRef<ITarnwell> GetTarnwell()
{
    const KRX::AutoLock lock(GetInstalled().mLock);
    return GetInstalled().mTarnwell;
}
} // namespace TWL

TWL::ActivePosition QLN::GetActiveSequenceAndTime()
{
    const auto tarnwell = TWL::GetTarnwell();
    return tarnwell ? tarnwell->GetActivePosition() : TWL::ActivePosition();
}
