#pragma once

#include <gtest/gtest.h>

namespace Testing
{
/// Whether this process runs a single test, a single time, as it does under CTest.
inline bool HasOwnProcess()
{
    return testing::UnitTest::GetInstance()->test_to_run_count() == 1 && GTEST_FLAG_GET(repeat) == 1;
}
} // namespace Testing

/// Begins a test, or a fixture's SetUp, that needs a fresh process or changes it for good. Among other tests it would
/// fail or make them fail, so there it is skipped.
#define SKIP_WITHOUT_OWN_PROCESS()                                                                                     \
    if (!Testing::HasOwnProcess())                                                                                     \
    GTEST_SKIP() << "This test needs a process of its own: run it through CTest, or alone with --gtest_filter."
