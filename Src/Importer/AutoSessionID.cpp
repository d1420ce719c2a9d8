/*
 * Lends the caller's dependencies to a session object for one call and writes them back
 * afterwards, whatever way the call ends.
 */
#include "Src/Importer/AutoSessionID.h"

#include "Socketry/CallbackInstanceID.h"

namespace QLN
{
AutoSessionID::Scope::Scope(TWL::DependencyMap& ioDependencies)
    : mDependencies(ioDependencies), mSession(KRX::MakeRef<AutoSessionID>()),
      mCallbackInstanceID(CreateUniqueCallbackInstanceID(mSession.Get()))
{
    mSession->SetDependencies(ioDependencies);
}

AutoSessionID::Scope::~Scope()
{
    // Withdrawn before the map is read back, so that no later lookup by this ID reaches the
    // session.
    RemoveIDFromInstanceIDMap(mCallbackInstanceID);
    mDependencies = mSession.Get()->GetDependencies();
}

void* AutoSessionID::FindInterface(const KRX::Guid& inIID) noexcept
{
    return Extends::FindInterface(inIID == kAutoSessionImplementationID ? kIID : inIID);
}
} // namespace QLN
