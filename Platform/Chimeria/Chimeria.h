#pragma once

#include "KRXFoundation/Export.h"

/// The audio support library. Its mixers start only while it has a client. Calls nest. [any thread]
namespace QLN::Chimeria
{
KRX_EXPORT void Initialize();
KRX_EXPORT void Shutdown();
} // namespace QLN::Chimeria
