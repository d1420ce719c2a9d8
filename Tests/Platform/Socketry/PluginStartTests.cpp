/*
 * Checks that a plugin library is first started in a separate process, and is loaded into this one
 * only if that start finished. The tests script what a library does as it starts, load the plugins
 * through the fixture, and look at the reasons for skipped ones, at the recorded trial starts and
 * at what this process has loaded. Verdicts outlast a Restart, so a count of trial starts that
 * stays at 1 shows that the old verdict was used. Signal handlers and limits belong to the whole
 * process, so they are put back after use.
 */
#include "Socketry/PluginTrial.h"
#include "Tests/Support/Folders.h"
#include "Tests/Support/Program.h"
#include "Tests/Support/StartedLibrary.h"

#include <gmock/gmock.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <future>
#include <thread>

namespace
{
using namespace Testing;
using testing::ElementsAre;
using testing::Field;
using testing::HasSubstr;
using testing::IsEmpty;
namespace fs = std::filesystem;

bool IsInMemory(const ScriptedPlugin& inPlugin)
{
    // RTLD_NOLOAD gives a handle only if the library is loaded already, but that handle counts as
    // a use, so dlclose has to give it back.
    void* const library = dlopen(fs::path(inPlugin.GetPath()).c_str(), RTLD_NOW | RTLD_NOLOAD);
    return library != nullptr && dlclose(library) == 0;
}

/// Whether this process has a child, ended or not, that nobody has reaped.
bool HasChild()
{
    siginfo_t child{};
    // WNOWAIT leaves an ended child to be reaped by its owner, and WNOHANG returns 0 at once even
    // if the child still runs. Without a child the call fails.
    return waitid(P_ALL, 0, &child, WEXITED | WNOHANG | WNOWAIT) == 0;
}

/// While it lives, an end of the process is a failure, whatever its status: else a library's exit(0) in this process
/// would end the test as a success.
class ExitIsAFailure
{
public:
    ExitIsAFailure()
    {
        // An exit handler can't be taken back, so it is registered once for the process and
        // sIsArmed decides whether it acts. Its _exit then replaces the status that the library
        // gave.
        static const int sRegistered = std::atexit(
            []
            {
                if (sIsArmed)
                    _exit(kFailedStatus);
            });
        static_cast<void>(sRegistered);
        sIsArmed = true;
    }
    ~ExitIsAFailure() { sIsArmed = false; }

private:
    static constexpr int kFailedStatus = 99;
    static inline std::atomic<bool> sIsArmed = false;
};

/// Whether the process whose status file that is still lives: it is neither gone nor ended and waiting to be reaped.
bool HasNotEnded(const fs::path& inStatus)
{
    const std::string status = ReadFile(inStatus);
    return !status.empty() && status.find(") Z ") == std::string::npos;
}

class PluginStart : public testing::Test
{
protected:
    // The limit holds for the whole process, so a test that shortens it must not pass it on to the
    // next one.
    ~PluginStart() override { QLN::SetPluginStartLimit(std::chrono::seconds(20)); }

    std::vector<std::string> LoadPlugins()
    {
        std::vector<std::string> reasons;
        for (const QLN::SkippedPlugin& skipped : mLibrary.LoadPlugins())
            reasons.push_back(skipped.mReason);
        return reasons;
    }

    // Declared first and so destroyed last: it stays armed while mLibrary is taken down.
    const ExitIsAFailure mExitIsAFailure;
    StartedLibrary mLibrary;
};

TEST_F(PluginStart, ALibraryThatEndsItsProcessAsItStartsIsSkippedUntilItChanges)
{
    struct Case
    {
        StartAction mAction;
        std::int32_t mValue;
        const char* mReason;
    };
    const Case cases[] = {
        {StartAction::kExit, 0, "ends the process as it starts, with status 0"},
        {StartAction::kExit, 121, "ends the process as it starts, with status 121"},
        {StartAction::kQuickExit, 3, "ends the process as it starts, with status 3"},
        {StartAction::kAbort, 0, "as it starts"},
        {StartAction::kFault, 0, "as it starts"},
        {StartAction::kForkAndExit, 4, "ends the process as it starts, with status 4"},
        {StartAction::kWriteAndExit, 0, "ends the process as it starts, with status 0"},
    };
    std::vector<ScriptedPlugin*> plugins;
    for (const Case& test : cases)
    {
        plugins.push_back(&mLibrary.AddPlugin());
        plugins.back()->StartBy(test.mAction, test.mValue);
    }
    const ScriptedPlugin& healthy = mLibrary.AddPlugin();

    // The second run follows a Restart and must give the same seven reasons from the remembered
    // verdicts, with no new trial.
    for (int run = 0; run < 2; ++run)
    {
        const std::vector<std::string> reasons = LoadPlugins();
        ASSERT_EQ(reasons.size(), std::size(cases));
        for (std::size_t i = 0; i < reasons.size(); ++i)
        {
            EXPECT_THAT(reasons[i], HasSubstr(cases[i].mReason)) << i;
            EXPECT_FALSE(IsInMemory(*plugins[i])) << i;
            EXPECT_EQ(plugins[i]->GetTrialStarts().size(), 1U) << "tried again in run " << run;
        }
        EXPECT_EQ(mLibrary.Import(healthy.MakeFile()).mResult, kKRNoError);
        EXPECT_FALSE(HasChild());
        mLibrary.Restart();
    }

    // The changed library is tried again and now finishes, so six of the seven are still skipped.
    // Its two trial starts are the failed one and the new one.
    plugins.front()->StartBy(StartAction::kFinish);
    EXPECT_EQ(LoadPlugins().size(), std::size(cases) - 1);
    EXPECT_EQ(mLibrary.Import(plugins.front()->MakeFile()).mResult, kKRNoError);
    EXPECT_EQ(plugins.front()->GetTrialStarts().size(), 2U);
}

TEST_F(PluginStart, ALibraryThatFaultsAsItStartsLeavesTheLoaderFreeForOtherThreads)
{
    const ScriptedPlugin& plugin = mLibrary.AddPlugin();
    const fs::path faulting = fs::path(plugin.GetPath()).parent_path() / "Faulting.so";
    fs::copy_file(BuildFolder() / "Tests/Support/FaultingPlugin.so", faulting);

    // The folder holds the scripted plugin too, so a single skipped entry means that the faulting
    // library didn't keep its neighbour from loading.
    const std::vector<QLN::SkippedPlugin> skipped = QLN::LoadPluginFolder(faulting.parent_path().u16string());
    ASSERT_EQ(skipped.size(), 1U);
    EXPECT_EQ(fs::path(skipped.front().mPath), faulting);
    EXPECT_THAT(skipped.front().mReason, HasSubstr("as it starts")); // A sanitizer makes a fault an exit.
    EXPECT_EQ(dlopen(faulting.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "it started in this process";

    const ScriptedPlugin& another = mLibrary.AddPlugin();
    // The loader's lock may be taken again by the thread that holds it, so a start that left it
    // held would go unnoticed here; only another thread would block.
    EXPECT_EQ(std::async(std::launch::async, [&] { return mLibrary.Import(another.MakeFile()).mResult; }).get(),
              kKRNoError);
    EXPECT_EQ(mLibrary.Import(plugin.MakeFile()).mResult, kKRNoError);
}

std::string sExitMark; ///< The file that the exit handler appends to, while a test watches it.
int sCrashReport = -1; ///< What the fault handler writes to.

/// Has the library need "libgcc_x.so.1", which no folder that the system searches holds.
void NeedMissingDependency(const ScriptedPlugin& inPlugin)
{
    const fs::path path = inPlugin.GetPath();
    std::string library = ReadFile(path);
    const std::size_t dependency = library.find("libgcc_s.so.1");
    ASSERT_NE(dependency, std::string::npos);
    // Changes one letter in place, at index 7 of the name, so the file keeps its length and the
    // offsets in it stay right.
    library[dependency + std::string_view("libgcc_").size()] = 'x';
    WriteFile(path, library);
}

TEST_F(PluginStart, ALibraryThatTheLoaderRefusesIsSkippedWithTheLoadersReason)
{
    const ScriptedPlugin& plugin = mLibrary.AddPlugin();
    NeedMissingDependency(plugin);

    EXPECT_THAT(LoadPlugins(), ElementsAre(testing::AllOf(HasSubstr("can't be loaded"), HasSubstr("libgcc_x.so.1"))));
    EXPECT_FALSE(IsInMemory(plugin));
}

constexpr std::string_view kTriedLibraryVariable = "PELORIN_TRIED_LIBRARY";

// Run by the test below, in a process of its own, started with the folder of the library's dependency as its search
// path.
TEST(PluginStartedHost, FindsADependencyThroughTheSearchPathThatItWasStartedWith)
{
    const char* const library = std::getenv(kTriedLibraryVariable.data());
    if (library == nullptr)
        GTEST_SKIP() << "run by ALibraryFindsItsDependenciesWhereTheLoaderOfItsHostDoes";
    // As a host may do for the programs that it runs; its loader keeps the path that it was started with.
    unsetenv("LD_LIBRARY_PATH");

    // Trial and host have to agree. The dlopen below still uses the path from the start of the
    // process, so a trial that went by the present environment would refuse a library that the
    // host can load.
    const QLN::PluginTrial trial = QLN::TryPluginStart(library);
    EXPECT_EQ(trial.mOutcome, QLN::PluginTrial::Outcome::kStarted) << trial.mReason;
    EXPECT_NE(dlopen(library, RTLD_NOW | RTLD_LOCAL), nullptr) << dlerror();
}

TEST_F(PluginStart, ALibraryFindsItsDependenciesWhereTheLoaderOfItsHostDoes)
{
    const ScriptedPlugin& plugin = mLibrary.AddPlugin();
    NeedMissingDependency(plugin);
    void* const loaded = dlopen("libgcc_s.so.1", RTLD_NOW | RTLD_NOLOAD);
    link_map* dependency = nullptr;
    ASSERT_TRUE(loaded != nullptr && dlinfo(loaded, RTLD_DI_LINKMAP, &dependency) == 0);
    const TemporaryFolder folder;
    fs::copy_file(dependency->l_name, folder / "libgcc_x.so.1");
    dlclose(loaded);

    // The loader reads LD_LIBRARY_PATH only as a process starts, so this program runs itself again
    // with the variable set and a filter for the test above.
    const ProgramResult host =
        RunProgram({fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=PluginStartedHost.*"},
                   {"LD_LIBRARY_PATH=" + folder.GetPath().string(),
                    std::string(kTriedLibraryVariable) + "=" + fs::path(plugin.GetPath()).string()});
    EXPECT_EQ(host.mStatus, 0) << host.mOutput;
    // A run in which the test was skipped or not found would end with status 0 as well.
    EXPECT_THAT(host.mOutput, HasSubstr("[  PASSED  ] 1 test"));
}

TEST_F(PluginStart, TheTrialHoldsNothingOfTheHost)
{
    const TemporaryFolder folder;
    sExitMark = fs::path(folder / "Exited").string();
    std::atexit(
        []
        {
            if (!sExitMark.empty())
                WriteFile(sExitMark, ReadFile(sExitMark) + "ran\n");
        });
    const fs::path report = folder / "Report";
    FILE* const buffered = std::fopen(report.c_str(), "w");
    ASSERT_NE(buffered, nullptr);
    // With full buffering the line stays in memory until fclose. A forked copy that ended by exit
    // would write it too, and the report would hold it twice.
    std::setvbuf(buffered, nullptr, _IOFBF, BUFSIZ);
    std::fputs("buffered line\n", buffered);
    const int inheritable = open("/dev/null", O_RDONLY);
    const fs::path crashed = folder.GetPath() / "Crashed";
    sCrashReport = open(crashed.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    struct sigaction reporting
    {
    };
    reporting.sa_handler = [](int)
    {
        static_cast<void>(write(sCrashReport, "crashed\n", 8));
        _exit(1);
    };
    struct sigaction previous
    {
    };
    // Stays in place while the plugins load: a trial that kept this handler would report the
    // library's fault as a crash of the host.
    sigaction(SIGSEGV, &reporting, &previous);

    ScriptedPlugin& plugin = mLibrary.AddPlugin();
    plugin.StartBy(StartAction::kExit, 3);
    mLibrary.AddPlugin().StartBy(StartAction::kFault);
    EXPECT_THAT(LoadPlugins(), ElementsAre(HasSubstr("with status 3"), HasSubstr("as it starts")));

    sigaction(SIGSEGV, &previous, nullptr);
    close(sCrashReport);
    std::fclose(buffered);
    close(inheritable);
    EXPECT_EQ(ReadFile(report), "buffered line\n");
    EXPECT_EQ(ReadFile(sExitMark), "");
    EXPECT_EQ(ReadFile(crashed), "");
    // The exit handler stays registered and runs when the test program ends, after the folder is
    // gone; clearing the name turns it off.
    sExitMark.clear();

    // The standard streams, the pipe, and no more.
    const int variables = std::getenv("LD_LIBRARY_PATH") != nullptr ? 1 : 0;
    // Descriptors 0 to 2 and the pipe make four; the report, the crash file and /dev/null would
    // make more. Of the host's variables only LD_LIBRARY_PATH, if it is set, may reach the
    // library.
    EXPECT_THAT(plugin.GetTrialStarts(),
                ElementsAre(testing::AllOf(Field(&ScriptedPlugin::TrialStart::mOpenDescriptors, 4),
                                           Field(&ScriptedPlugin::TrialStart::mVariables, variables))));
}

TEST_F(PluginStart, ALibraryStartsInAHostAllowedFewDescriptors)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit allowed = limit;
    limit.rlim_cur = 40; // More than this process has open, fewer than the program's pipe is moved past.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    const ScriptedPlugin& plugin = mLibrary.AddPlugin();
    const std::vector<std::string> reasons = LoadPlugins();
    setrlimit(RLIMIT_NOFILE, &allowed);

    EXPECT_THAT(reasons, IsEmpty());
    EXPECT_EQ(mLibrary.Import(plugin.MakeFile()).mResult, kKRNoError);
}

// A process forked while another thread holds the time zone lock or the loader's lock gets a copy
// that nobody will release. A library that needs either as it starts would then hang until the
// limit and turn up among the reasons.
TEST_F(PluginStart, LibrariesStartInABusyHost)
{
    QLN::SetPluginStartLimit(std::chrono::seconds(10));
    std::vector<ScriptedPlugin*> plugins;
    for (int i = 0; i < 8; ++i)
    {
        plugins.push_back(&mLibrary.AddPlugin());
        plugins.back()->StartBy(i % 2 == 0 ? StartAction::kUseClockAndLoader : StartAction::kFinish);
    }

    // One of the threads loads and unloads a library, the others read the local time. Of two threads that load, the
    // thread sanitizer would take the loader's own memory for a race, since it can't see the loader's lock.
    constexpr int kLoadingThread = 1;
    std::atomic<bool> isDone = false;
    std::vector<std::jthread> threads;
    for (int i = 0; i < 12; ++i)
    {
        threads.emplace_back(
            [&isDone, i]
            {
                for (std::time_t now = 0; !isDone; ++now)
                {
                    if (i != kLoadingThread)
                    {
                        std::tm local{};
                        localtime_r(&now, &local);
                    }
                    else if (void* const library = dlopen("libresolv.so.2", RTLD_NOW | RTLD_LOCAL))
                        dlclose(library);
                }
            });
    }
    const std::vector<std::string> reasons = LoadPlugins();
    // Has to come before clear, which joins the threads: they run until they see it.
    isDone = true;
    threads.clear();

    EXPECT_THAT(reasons, IsEmpty());
    for (const ScriptedPlugin* const plugin : plugins)
        EXPECT_EQ(mLibrary.Import(plugin->MakeFile()).mResult, kKRNoError);
}

std::atomic<int> sHandledSignals = 0;

// The parameter is the handler's sa_flags: with 0 an interrupted system call fails with EINTR,
// with SA_RESTART the kernel resumes those that it can.
class SignalDuringTheWait : public PluginStart, public testing::WithParamInterface<int>
{
};

TEST_P(SignalDuringTheWait, ALibraryThatNeverFinishesStartingIsSkippedAtTheLimit)
{
    struct sigaction handling
    {
    };
    handling.sa_handler = [](int) { ++sHandledSignals; };
    handling.sa_flags = GetParam();
    struct sigaction previous
    {
    };
    ASSERT_EQ(sigaction(SIGUSR1, &handling, &previous), 0);

    QLN::SetPluginStartLimit(std::chrono::milliseconds(300));
    ScriptedPlugin& plugin = mLibrary.AddPlugin();
    plugin.StartBy(StartAction::kNeverFinish);
    std::atomic<pthread_t> loader{};
    std::atomic<bool> isLoading = true;
    auto loaded = std::async(std::launch::async,
                             [&]
                             {
                                 loader = pthread_self();
                                 auto reasons = LoadPlugins();
                                 isLoading = false;
                                 return reasons;
                             });
    // Signals the loading thread without pause until LoadPlugins has returned. A wait that began
    // its 300 ms anew after each interruption would not end under this.
    for (; isLoading; std::this_thread::yield())
    {
        if (const pthread_t thread = loader; thread != pthread_t{})
            pthread_kill(thread, SIGUSR1);
    }
    ASSERT_EQ(loaded.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the wait has no bound";
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_THAT(loaded.get(), ElementsAre("its library doesn't finish starting within 300 ms"));
    EXPECT_GT(sHandledSignals, 0);
    EXPECT_FALSE(HasChild()) << "the trial's process is left";
    EXPECT_FALSE(IsInMemory(plugin));
    EXPECT_EQ(plugin.GetTrialStarts().size(), 1U);

    // Running into the limit is a remembered verdict too: the reason comes back without a second
    // trial.
    mLibrary.Restart();
    EXPECT_THAT(LoadPlugins(), ElementsAre(HasSubstr("doesn't finish starting")));
    EXPECT_EQ(plugin.GetTrialStarts().size(), 1U);
}

TEST_F(PluginStart, ALibraryThatNeverFinishesStartingEndsWithAWaiterThatIsKilled)
{
    ScriptedPlugin& plugin = mLibrary.AddPlugin();
    plugin.StartBy(StartAction::kNeverFinish);
    const std::string path = fs::path(plugin.GetPath()).string();

    // A waiter of its own, so that it can be killed. It allocates, which the C library's fork allows.
    const pid_t waiter = fork();
    if (waiter == 0)
    {
        QLN::SetPluginStartLimit(std::chrono::minutes(10));
        // _exit keeps the copy of the test program from running exit handlers and from going on
        // with the tests.
        _exit(static_cast<int>(QLN::TryPluginStart(path).mOutcome));
    }
    ASSERT_GT(waiter, 0);
    while (plugin.GetTrialStarts().empty())
        std::this_thread::yield();
    // SIGKILL can't be handled, so the waiter gets no chance to end the trial itself.
    kill(waiter, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the waiter finished: " << status;

    const fs::path trial = fs::path("/proc") / std::to_string(plugin.GetTrialStarts().front().mProcess) / "stat";
    while (HasNotEnded(trial))
        std::this_thread::yield();
}

TEST_F(PluginStart, ALibraryReplacedAfterItsTrialIsNotLoaded)
{
    ScriptedPlugin& plugin = mLibrary.AddPlugin();
    // The library swaps its file during the trial, so the good verdict is for a file that is no
    // longer there. The next run tries the new file, which exits with 5, and that is the second
    // trial start.
    plugin.StartBy(StartAction::kReplaceAndFinish, 5);
    EXPECT_THAT(LoadPlugins(), ElementsAre(HasSubstr("changed")));
    EXPECT_FALSE(IsInMemory(plugin));

    mLibrary.Restart();
    EXPECT_THAT(LoadPlugins(), ElementsAre(HasSubstr("with status 5")));
    EXPECT_EQ(plugin.GetTrialStarts().size(), 2U);
}

INSTANTIATE_TEST_SUITE_P(PluginStart, SignalDuringTheWait, testing::Values(0, SA_RESTART),
                         [](const auto& inInfo) { return inInfo.param == 0 ? "Interrupting" : "Restarting"; });

TEST_F(PluginStart, AKnownLibraryStartsOnceInTheProcessThatLoadsIt)
{
    ScriptedPlugin& plugin = mLibrary.AddPlugin();
    EXPECT_THAT(LoadPlugins(), IsEmpty());
    EXPECT_EQ(plugin.GetTrialStarts().size(), 1U);

    for (int run = 0; run < 2; ++run)
    {
        mLibrary.Restart();
        // Read after Restart, so that the difference counts just what this run adds: one load, and
        // no trial.
        const int loads = plugin.GetLoadCount();
        EXPECT_THAT(LoadPlugins(), IsEmpty());
        EXPECT_EQ(mLibrary.Import(plugin.MakeFile()).mResult, kKRNoError);
        EXPECT_EQ(plugin.GetLoadCount(), loads + 1);
        EXPECT_EQ(plugin.GetTrialStarts().size(), 1U);
    }

    // Another file at that path is another library.
    mLibrary.Stop();
    // The new file finishes starting as the old one did, yet it gets its own trial: a verdict
    // belongs to the file and not to its path.
    plugin.StartBy(StartAction::kFinish);
    mLibrary.Restart();
    EXPECT_THAT(LoadPlugins(), IsEmpty());
    EXPECT_EQ(plugin.GetTrialStarts().size(), 2U);
}
} // namespace
