/*
 * Holds one process-wide atomic hook that any thread may swap or call.
 */
#include "Socketry/ModuleStressTester.h"

#include <atomic>

namespace QLN::ModuleStressTester
{
namespace
{
constinit std::atomic<StressTest> sTest = nullptr;
}

void SetStressTest(StressTest inTest)
{
    sTest = inTest;
}

std::int32_t DoStressTest(std::int32_t inSelector)
{
    // Read once, so a concurrent reset to null can't slip between check and call.
    const StressTest test = sTest;
    return test != nullptr ? test(inSelector) : 0;
}
} // namespace QLN::ModuleStressTester
