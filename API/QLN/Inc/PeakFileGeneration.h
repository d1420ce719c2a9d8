#pragma once

#include "KRXFoundation/Export.h"

namespace QLN
{
/// While this is set, new imported sources get no peak file, and all imported sources count as complete.
/// Off at first. [any thread]
KRX_EXPORT void SuppressPeakFileGeneration(bool inSuppress);
KRX_EXPORT bool GetSuppressPeakFileGeneration();
} // namespace QLN
