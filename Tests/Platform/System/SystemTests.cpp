/*
 * Checks process launching and thread priorities by their effects on the running system. The
 * launch tests read what a shell script wrote, and the codes that LaunchProcess gives for programs
 * that can't start. The priority test runs the same nested scopes in this process and in a child
 * that switches to another user id.
 */
#include "System/Process.h"
#include "System/ThreadPriority.h"
#include "Tests/Support/Folders.h"
#include "Tests/Support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace System
{
namespace
{
TEST(Process, AProgramGetsItsArgumentsAsTheyAreAndNoneOfOurFiles)
{
    const Testing::TemporaryFolder folder;
    const int inheritable = dup(STDOUT_FILENO);
    // The script prints the status of test, which is 1 if the descriptor isn't open in the
    // program, then each argument with a bar. The rename makes "out" appear only when complete.
    const std::string script =
        "test -e /proc/$$/fd/" + std::to_string(inheritable) + R"(; printf '%s|' $? "$@" >part; mv part out)";
    EXPECT_EQ(LaunchProcess({"sh", "-c", script, "name", "a \"b\"", "", "$(id);"}, folder.GetPath()), kKRNoError);
    close(inheritable);

    ASSERT_TRUE(Testing::PumpUntil([&] { return exists(folder.GetPath() / "out"); }));
    EXPECT_EQ(Testing::ReadFile(folder / "out"), "1|a \"b\"||$(id);|");
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child is left to wait for";
}

TEST(Process, AProgramThatCannotStartIsReported)
{
    const Testing::TemporaryFolder folder;
    Testing::WriteFile(folder / "text", "no program");
    EXPECT_EQ(LaunchProcess({folder.GetPath() / "missing"}, ""), kKRFileNotFound);
    EXPECT_EQ(LaunchProcess({folder.GetPath() / "text"}, ""), kKRAccessDenied);
    EXPECT_EQ(LaunchProcess({"true"}, folder.GetPath() / "missing"), kKRFileNotFound);
    EXPECT_EQ(LaunchProcess({}, ""), kKRFailed);
}

bool PrioritiesAreUndone()
{
    const int niceness = getpriority(PRIO_PROCESS, gettid());
    {
        const ScopedThreadPriority low(ThreadPriority::kBelowNormal);
        // This scope ends with its own statement, so the level read next must be that of the outer
        // scope.
        std::ignore = ScopedThreadPriority(ThreadPriority::kTimeCritical);
        if (GetThreadPriority() != ThreadPriority::kBelowNormal)
            return false;
    }
    return GetThreadPriority() == ThreadPriority::kNormal && getpriority(PRIO_PROCESS, gettid()) == niceness;
}

TEST(ThreadPriority, AScopeLeavesTheThreadAsItWasWithOrWithoutPrivileges)
{
    EXPECT_TRUE(PrioritiesAreUndone());

    const auto asNobody = []
    {
        constexpr uid_t kNobody = 65'534;
        std::ignore = setuid(kNobody);
        _exit(PrioritiesAreUndone() ? EXIT_SUCCESS : EXIT_FAILURE);
    };
    EXPECT_EXIT(asNobody(), testing::ExitedWithCode(EXIT_SUCCESS), "");
}
} // namespace
} // namespace System
