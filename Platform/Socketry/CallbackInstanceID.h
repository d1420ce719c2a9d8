#pragma once

#include "KRXFoundation/Unknown.h"

/// The numbers by which plug-ins name the host's objects. The map holds its objects weakly. [any thread]
namespace QLN
{
inline constexpr std::int32_t kNoCallbackInstanceID = 0;

/// A positive ID that nothing else has. The object must be an IWeakReferenceCapable; its constructor may call this.
KRX_EXPORT std::int32_t CreateUniqueCallbackInstanceID(KRX::KRXUnknown* inObject);

/// Null for an ID that is unknown, or whose object has gone. It may turn out to be the object's last reference.
KRX_EXPORT KRX::InterfaceRef<KRX::KRXUnknown> GetRefFromCallbackInstanceID(std::int32_t inID);

KRX_EXPORT void RemoveIDFromInstanceIDMap(std::int32_t inID);
} // namespace QLN
