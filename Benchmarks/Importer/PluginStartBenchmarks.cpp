#include "Tests/Support/StartedLibrary.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <ctime>
#include <dlfcn.h>
#include <thread>

namespace Testing
{
namespace
{
/// A host at work: it holds memory, which its threads keep rewriting page by page, and they read the local time and
/// load and unload a system library as they go.
class BusyHost
{
public:
    BusyHost(std::size_t inBytes, std::size_t inThreadCount) : mMemory(inBytes, 1)
    {
        const std::size_t share = inBytes / inThreadCount;
        for (std::size_t i = 0; i < inThreadCount; ++i)
            mThreads.emplace_back([this, i, share](std::stop_token inStop) { Work(inStop, i, share); });
    }

private:
    void Work(const std::stop_token& inStop, std::size_t inNumber, std::size_t inShare)
    {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        char* const first = mMemory.data() + inNumber * inShare;
        for (std::time_t now = 0; !inStop.stop_requested(); ++now)
        {
            for (std::size_t offset = 0; offset < inShare; offset += page)
                ++first[offset];
            std::tm local{};
            localtime_r(&now, &local);
            if (void* const library = dlopen("libresolv.so.2", RTLD_NOW | RTLD_LOCAL))
                dlclose(library);
        }
    }

    std::vector<char> mMemory;
    std::vector<std::jthread> mThreads; ///< Last, so that they stop before the memory goes.
};

constexpr std::size_t kBusyHostBytes = std::size_t{2} << 30;
constexpr std::size_t kBusyHostThreads = 12;

std::optional<BusyHost> MakeHost(const benchmark::State& inState)
{
    std::optional<BusyHost> host;
    if (inState.range(0) != 0)
        host.emplace(kBusyHostBytes, kBusyHostThreads);
    return host;
}

/// Runs a benchmark in a host that holds nothing and in a busy one, timed by the clock on the wall.
void InIdleAndBusyHost(benchmark::internal::Benchmark* ioBenchmark)
{
    ioBenchmark->ArgName("busy_host")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

long CountPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

/// The first import of a run through a plug-in that an earlier run probed: the plug-in's library is loaded and
/// started, and a file is imported. In a host that holds 2 GiB with a dozen threads at work, it should cost what it
/// costs in a host that holds nothing, and add no page faults to the host's memory.
void FirstImportThroughKnownPlugin(benchmark::State& ioState)
{
    StartedLibrary library;
    const ScriptedPlugin& plugin = library.AddPlugin();
    const KRX::String path = plugin.MakeFile();
    if (!library.LoadPlugins().empty())
        ioState.SkipWithError("The plug-in was skipped.");
    const std::optional<BusyHost> host = MakeHost(ioState);

    long faults = 0;
    for (auto _ : ioState)
    {
        ioState.PauseTiming();
        library.Restart();
        library.LoadPlugins();
        const long faultsBefore = CountPageFaults();
        ioState.ResumeTiming();

        Imported clip = library.Import(path);

        ioState.PauseTiming();
        faults += CountPageFaults() - faultsBefore;
        if (clip.mResult != kKRNoError)
            ioState.SkipWithError("The file was not imported.");
        clip = {};
        ioState.ResumeTiming();
    }
    ioState.counters["page_faults"] =
        benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(FirstImportThroughKnownPlugin)->Apply(InIdleAndBusyHost)->Iterations(50);

/// The peer of the first import: the same library, loaded and unloaded by the system's loader alone.
void LoadPluginLibrary(benchmark::State& ioState)
{
    StartedLibrary library;
    const ScriptedPlugin& plugin = library.AddPlugin();
    const std::string path = std::filesystem::path(plugin.GetPath()).string();
    const std::optional<BusyHost> host = MakeHost(ioState);

    for (auto _ : ioState)
    {
        void* const loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (loaded == nullptr)
            ioState.SkipWithError("The library can't be loaded.");
        else
            dlclose(loaded);
    }
}
BENCHMARK(LoadPluginLibrary)->Apply(InIdleAndBusyHost)->Iterations(50);

/// A plug-in that no run has seen: its start is tried in a program of its own, then it is loaded and probed here.
void ProbeNewPlugin(benchmark::State& ioState)
{
    StartedLibrary library;
    ScriptedPlugin& plugin = library.AddPlugin();
    const std::optional<BusyHost> host = MakeHost(ioState);

    for (auto _ : ioState)
    {
        ioState.PauseTiming();
        library.Stop();
        plugin.StartBy(StartAction::kFinish); // A file that is new to the registry.
        library.Restart();
        ioState.ResumeTiming();

        if (!library.LoadPlugins().empty())
            ioState.SkipWithError("The plug-in was skipped.");
    }
}
BENCHMARK(ProbeNewPlugin)->Apply(InIdleAndBusyHost)->Iterations(20);
} // namespace
} // namespace Testing
