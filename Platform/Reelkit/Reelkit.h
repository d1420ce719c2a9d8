#pragma once

#include "KRXFoundation/Export.h"

#include <cstdint>

/// One value for each plug-in class, as ClassDataFunctions offers it to plug-ins. [any thread]
namespace Reelkit
{
/// Null forgets the value. Answers kImportResultOk, or kImportResultOutOfMemory.
KRX_EXPORT std::int32_t SetClassData(std::int32_t inClassID, void* inData) noexcept;
KRX_EXPORT void* GetClassData(std::int32_t inClassID) noexcept;
} // namespace Reelkit
