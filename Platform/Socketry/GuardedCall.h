#pragma once

#include "KRXFoundation/Export.h"
#include "SDK/ImporterProtocol.h"

#include <cstdint>

namespace QLN
{
namespace Detail
{
KRX_EXPORT std::int32_t CallPluginGuarded(std::int32_t (*inCall)(const void*), const void* inArgument);
}

/// Runs a call into a plug-in and gives its answer, or kImportResultGeneralFailure if it faults: a bad address, a
/// division by zero, an illegal instruction, a stack overflow. Exceptions pass through. Calls may nest, and only a
/// thread's first one costs a system call.
///
/// A fault abandons everything inside the call without running destructors, so take locks outside it. A fault outside
/// any guarded call goes to the handler that was there before the first one. [any thread]
template <class Call>
std::int32_t CallPluginGuarded(const Call& inCall)
{
    return Detail::CallPluginGuarded(
        [](const void* inArgument) -> std::int32_t { return (*static_cast<const Call*>(inArgument))(); }, &inCall);
}
} // namespace QLN
