#pragma once

#include "KRXFoundation/Export.h"
#include "SDK/ImporterSuites.h"

namespace QLN
{
/// The one suite-access record, which lasts as long as the process. The library's start-up fills in its utility
/// functions. [any thread]
KRX_EXPORT piSuites* GetPluginSuitePtr();
} // namespace QLN
