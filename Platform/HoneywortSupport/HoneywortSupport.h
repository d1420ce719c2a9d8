#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/Result.h"

#include <string_view>

/// The suites that plug-ins can find. [any thread]
namespace QLN::HoneywortSupport
{
/// Offers the platform's own suite, that of the pixel buffers. Calls nest.
KRX_EXPORT void Initialize();

/// The last one forgets the error and warning texts. Suites stay registered: plug-ins may still hold their tables.
KRX_EXPORT void Shutdown();

/// Offers a table that lasts as long as the process, in place of any with that name and version.
/// Answers kKRNoError, or kKRFailed without a name or a table.
KRX_EXPORT KRX::Result RegisterSuite(std::string_view inName, std::int32_t inVersion, const void* inTable);

/// Null if there is none.
KRX_EXPORT const void* FindSuite(std::string_view inName, std::int32_t inVersion);
} // namespace QLN::HoneywortSupport
