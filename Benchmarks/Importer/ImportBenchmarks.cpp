#include "Kestwick/FileManager.h"
#include "Tests/Support/StartedLibrary.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace Testing
{
namespace
{
/// Runs the scope as if the process had been started under that limit on descriptors.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(rlim_t inCount)
    {
        getrlimit(RLIMIT_NOFILE, &mUsualLimit);
        const rlimit limit{inCount, mUsualLimit.rlim_max};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            throw std::runtime_error("The limit on descriptors can't be set.");
        KWK::FileManager::SetBudget(inCount / 2);
    }

    ~DescriptorLimit()
    {
        setrlimit(RLIMIT_NOFILE, &mUsualLimit);
        KWK::FileManager::SetBudget(mUsualBudget);
    }

    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    const std::size_t mUsualBudget = KWK::FileManager::GetBudget();
    rlimit mUsualLimit{};
};

std::vector<KRX::String> WriteSmallWavs(const StartedLibrary& inLibrary, std::int64_t inCount)
{
    std::vector<KRX::String> paths;
    for (std::int64_t take = 0; take < inCount; ++take)
        paths.push_back(WriteWav(inLibrary / ("Take " + std::to_string(take) + ".wav"), {.mFrames = 480}));
    return paths;
}

/// Opening a project: every file is imported and stays alive. The cost of a file should be at most 1 ms, and for 10,000
/// files at most 1.3 times that for 1,000.
void ImportAndKeep(benchmark::State& ioState)
{
    StartedLibrary library;
    library.LoadExamplePlugins();
    const std::vector<KRX::String> paths = WriteSmallWavs(library, ioState.range(0));
    const DescriptorLimit limit(256);

    std::vector<Imported> clips;
    for (auto _ : ioState)
    {
        for (const KRX::String& path : paths)
            clips.push_back(library.Import(path));

        ioState.PauseTiming();
        if (!std::ranges::all_of(clips, KRX::ResultSucceeded, &Imported::mResult))
            ioState.SkipWithError("A file was not imported.");
        clips.clear();
        ioState.ResumeTiming();
    }
    ioState.counters["per_file"] = benchmark::Counter(
        static_cast<double>(paths.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(ImportAndKeep)->Arg(1'000)->Arg(10'000)->UseRealTime()->Unit(benchmark::kMillisecond);

/// Asking again for a file whose importer is alive.
void ImportFromPool(benchmark::State& ioState)
{
    StartedLibrary library;
    const ScriptedPlugin& plugin = library.AddPlugin();
    const KRX::String path = plugin.MakeFile();
    const Imported kept = library.Import(path);
    const std::size_t callCount = plugin.GetSelectors().size();

    for (auto _ : ioState)
        benchmark::DoNotOptimize(library.Import(path));
    if (plugin.GetSelectors().size() != callCount)
        ioState.SkipWithError("The plug-in was called.");
}
BENCHMARK(ImportFromPool)->Unit(benchmark::kMicrosecond);
} // namespace
} // namespace Testing
