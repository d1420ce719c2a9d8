/*
 * Holds one shared reference to the project model, swapped in and copied out under a lock.
 */
#include "Tarnwell/Tarnwell.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/SharedObject.h"

namespace TWL
{
namespace
{
auto& GetInstalled()
{
    static KRX::Immortal<KRX::SharedObject<KRX::InterfaceRef<ITarnwell>>> sInstalled;
    return *sInstalled;
}
} // namespace

void SetTarnwell(KRX::InterfaceRef<ITarnwell> inTarnwell)
{
    // The earlier model leaves with the argument, after the lock.
    std::swap(*GetInstalled().Write(), inTarnwell);
}

KRX::InterfaceRef<ITarnwell> GetTarnwell()
{
    return *GetInstalled().Read();
}
} // namespace TWL

TWL::ActivePosition QLN::GetActiveSequenceAndTime()
{
    // The local reference serves both the test and the call, so a SetTarnwell with null in between
    // does no harm.
    const auto tarnwell = TWL::GetTarnwell();
    return tarnwell ? tarnwell->GetActivePosition() : TWL::ActivePosition();
}
