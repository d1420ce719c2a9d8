/*
 * Checks that a fault inside a guarded call comes back as kImportResultGeneralFailure, while
 * results, C++ exceptions and sent signals take their usual course. The first two tests run in the
 * test process itself, on several threads and with nested calls. The death tests run code that
 * must end its process, and judge it by the exit status or the signal.
 */
#include "Socketry/GuardedCall.h"
#include "Tests/Support/Faults.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace
{
using namespace Testing;
using QLN::CallPluginGuarded;

constexpr std::int32_t kAnswer = 42;

std::int32_t Answer()
{
    return kAnswer;
}

/// Twice over, because a signal that stayed blocked would end the process the second time.
void ExpectEveryFaultIsCaught()
{
    for (int round = 0; round < 2; ++round)
    {
        for (const auto fault : {WriteThroughNull, DivideByZero, OverflowStack, RunIllegalInstruction})
        {
            EXPECT_EQ(CallPluginGuarded(fault), kImportResultGeneralFailure);
            EXPECT_EQ(CallPluginGuarded(&Answer), kAnswer);
        }
    }
}

TEST(GuardedCall, FaultsAnswerGeneralFailureOnEveryThreadAtOnce)
{
    // An overflowing stack leaves a handler no room, so each thread needs an alternate signal
    // stack of its own; five threads fault here.
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(ExpectEveryFaultIsCaught);
    ExpectEveryFaultIsCaught();
}

TEST(GuardedCall, FaultEndsOnlyTheInnermostCall)
{
    bool outerWentOn = false;
    const auto outer = [&]
    {
        outerWentOn = CallPluginGuarded(&OverflowStack) == kImportResultGeneralFailure;
        // The exception must pass the guard and leave the outer call's recovery point in force,
        // which the fault after it needs.
        EXPECT_THROW(CallPluginGuarded([]() -> std::int32_t { throw std::logic_error("passes"); }), std::logic_error);
        return WriteThroughNull();
    };
    EXPECT_EQ(CallPluginGuarded(outer), kImportResultGeneralFailure);
    EXPECT_TRUE(outerWentOn);
}

/// Each child starts anew, so that the guard finds the handler that the test sets.
class GuardedCallDeathTest : public testing::Test
{
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(GuardedCallDeathTest, FaultOutsideAnyCallGoesToTheEarlierHandler)
{
    const auto faultAfterACall = [](void (*inHandler)(int))
    {
        // Set before the first guarded call, so that it is the earlier handler when the second
        // fault comes outside.
        std::signal(SIGSEGV, inHandler);
        CallPluginGuarded(&WriteThroughNull);
        WriteThroughNull();
    };
    EXPECT_EXIT(faultAfterACall([](int) { _exit(kAnswer); }), testing::ExitedWithCode(kAnswer), "");
    EXPECT_EXIT(faultAfterACall(SIG_DFL), testing::KilledBySignal(SIGSEGV), "");
}

TEST_F(GuardedCallDeathTest, SignalThatWasSentIsNoFaultOfThePlugin)
{
    const auto sendInsideACall = []
    {
        std::signal(SIGBUS, SIG_DFL);
        // If the guard took the sent signal for a fault, this call would return and the child
        // wouldn't die by SIGBUS.
        CallPluginGuarded([] { return std::raise(SIGBUS); });
    };
    EXPECT_EXIT(sendInsideACall(), testing::KilledBySignal(SIGBUS), "");
}
} // namespace
