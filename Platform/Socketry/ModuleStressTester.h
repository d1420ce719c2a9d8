#pragma once

#include "KRXFoundation/Export.h"

#include <cstdint>

/// Makes plug-in calls fail on purpose, to show how the host copes. [any thread]
namespace QLN::ModuleStressTester
{
/// Answers the result number to give in the plug-in's place, or zero to let the call through.
using StressTest = std::int32_t (*)(std::int32_t inSelector);

/// Null, as at first, lets every call through.
KRX_EXPORT void SetStressTest(StressTest inTest);

/// Asked before a plug-in is called.
KRX_EXPORT std::int32_t DoStressTest(std::int32_t inSelector);
} // namespace QLN::ModuleStressTester
