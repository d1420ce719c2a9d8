#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/String.h"

/// The latest error and the latest warning, in words for the user. Work on any thread leaves them for the host.
/// [any thread]
namespace QLN::SDKErrors
{
KRX_EXPORT void SetSDKErrorString(KRX::String inText);
KRX_EXPORT void SetSDKWarningString(KRX::String inText);

/// These give the text once; then it is empty.
KRX_EXPORT KRX::String TakeSDKErrorString();
KRX_EXPORT KRX::String TakeSDKWarningString();
} // namespace QLN::SDKErrors
