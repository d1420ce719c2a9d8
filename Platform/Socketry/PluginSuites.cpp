/*
 * Gives every caller the same static table, which leads to the memory functions and to suites
 * looked up by name and version.
 */
#include "Socketry/PluginSuites.h"

#include "Heapward/Heapward.h"
#include "HoneywortSupport/HoneywortSupport.h"

namespace QLN
{
namespace
{
// An exception from the lookup would end the process here, not unwind into the caller.
const void* AcquireSuite(const char* inName, std::int32_t inVersion) noexcept
{
    return inName != nullptr ? HoneywortSupport::FindSuite(inName, inVersion) : nullptr;
}

constexpr PluginMemoryFunctions kMemoryFunctions{TsNewPtr, TsGetPtrSize, TsDisposePtr};
constinit PluginUtilityFunctions sUtilityFunctions{};
constinit piSuites sSuiteAccess{kSuiteAccessVersion, &kMemoryFunctions, AcquireSuite, nullptr, &sUtilityFunctions};
} // namespace

piSuites* GetPluginSuitePtr()
{
    return &sSuiteAccess;
}
} // namespace QLN
