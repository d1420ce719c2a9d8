/*
 * Measures whether reading one file's metadata delays a hold on another file. WriteChangedWav
 * prepares a file that is slow to read, a second thread reads it in a loop, and the benchmark's
 * own thread meanwhile acquires and releases the hold on a small file. Comparing the runs with
 * arguments 0 and 1 shows the delay.
 */
#include "KRXMessaging/MainThread.h"
#include "Src/Metadata/MetadataManager.h"
#include "Tests/Support/AudioSamples.h"
#include "Tests/Support/StartedLibrary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace Testing
{
namespace
{
using namespace std::chrono_literals;
namespace MetadataManager = QLN::MetadataManager;

/// A WAV of 160 MB whose packet was saved before its samples last changed, so that each read goes through them.
KRX::String WriteChangedWav(const StartedLibrary& inLibrary)
{
    const KRX::String path = WriteWav(inLibrary / "Long take.wav", {.mFrames = 40'000'000});
    KWK::BinaryData packet;
    bool isWritable = false;
    MetadataManager::ReadMetadataFromPath(path, false, packet, isWritable);
    std::optional<KRX::Result> written;
    MetadataManager::QueueWrite(
        path, packet, false, [&](KRX::Result inResult) { written = inResult; }, MetadataManager::kNoRetryLimit);
    // The write has to be over before the time stamp is moved, or it would set a newer one itself.
    KRX::MainThread::PumpUntil([&] { return written.has_value(); }, 60s);
    // Only the time stamp moves, an hour ahead; the samples stay as they are.
    std::filesystem::last_write_time(std::filesystem::path(path),
                                     std::filesystem::last_write_time(std::filesystem::path(path)) + 1h);
    return path;
}

/// How long a hold on one file waits while another thread reads the metadata of another file, over and over; with
/// the argument 0, while nothing is read.
void HoldWhileAnotherFileIsRead(benchmark::State& ioState)
{
    StartedLibrary library;
    const KRX::String held = WriteWav(library / "Held.wav", {.mFrames = 10});
    const KRX::String read = WriteChangedWav(library);

    std::atomic<bool> isDone = false;
    std::atomic<std::int64_t> readCount = 0;
    std::jthread reader;
    if (ioState.range(0) != 0)
        reader = std::jthread(
            [&]
            {
                while (!isDone)
                {
                    KWK::BinaryData packet;
                    bool isWritable = false;
                    MetadataManager::ReadMetadataFromPath(read, false, packet, isWritable);
                    ++readCount;
                }
            });

    std::chrono::steady_clock::duration longest{};
    for (auto _ : ioState)
    {
        const auto start = std::chrono::steady_clock::now();
        MetadataManager::AcquireFileHold(held);
        // The benchmark's own figure is a mean over acquire and release together, in which one
        // long wait would vanish. This keeps the worst acquire alone.
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
        MetadataManager::ReleaseFileHold(held);
    }
    // Must precede the join: the reader looks at this flag only, not at the thread's stop token,
    // and would otherwise never end.
    isDone = true;
    if (reader.joinable())
        reader.join();
    ioState.counters["reads"] = static_cast<double>(readCount);
    // Fractions are kept: a wait of 250 microseconds gives 0.25.
    ioState.counters["longest_ms"] = std::chrono::duration<double, std::milli>(longest).count();
}
BENCHMARK(HoldWhileAnotherFileIsRead)->Arg(0)->Arg(1)->MinTime(2)->UseRealTime()->Unit(benchmark::kMicrosecond);
} // namespace
} // namespace Testing
