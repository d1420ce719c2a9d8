/*
 * Measures how long it takes to read blocks of 64 frames from a conformed clip that has been
 * prefetched, and how many allocations those reads make. Replacements for operator new and delete
 * keep the count, and the benchmark takes its difference around each read. Processing, prefetching
 * and the making of the buffer come before the loop, so they count towards neither figure.
 */
#include "QLN/Inc/Stations.h"
#include "Sonwright/AudioBuffer.h"
#include "Src/Source/ConformedAudioSourceFile.h"
#include "Tests/Support/FakeAudioSource.h"
#include "Tests/Support/StartedLibrary.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
// Each thread has its own count, so allocations on other threads don't show up in the reads. Being
// constinit, it is ready for calls of operator new that come before any dynamic initialization.
constinit thread_local std::uint64_t sAllocationCount = 0;
}

// These stand in for the standard ones in the whole program, its shared libraries included.

[[gnu::noinline]] void* operator new(std::size_t inSize)
{
    ++sAllocationCount;
    // malloc may answer a size of 0 with null, which would be mistaken for a lack of memory.
    if (void* const memory = std::malloc(std::max<std::size_t>(inSize, 1)))
        return memory;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* inMemory) noexcept
{
    std::free(inMemory);
}

// The compiler may choose this form when it knows the size. It too must release with free what
// malloc gave.
[[gnu::noinline]] void operator delete(void* inMemory, std::size_t) noexcept
{
    std::free(inMemory);
}

namespace
{
constexpr KRX::FrameRate kRate = KRX::kFrameRate_Audio48000;
constexpr std::uint32_t kReadFrameCount = 64;
constexpr std::uint32_t kClipFrameCount = 10 * 48'000;

enum class Read
{
    kGetAudio,
    kGetCachedAudio,
};

/// Plays a conformed stereo clip that is all in memory, as an audio engine does. The aim: under 1 us, no allocation.
void CachedAudioRead(benchmark::State& ioState, Read inRead)
{
    const Testing::StartedLibrary library;
    const auto source = QLN::ConformedAudioSourceFile::Create(
        Testing::FakeAudioSource::Make({.mFrameCount = kClipFrameCount}), {}, kRate, u"Clip.wav",
        KRX::Guid::CreateUnique(), KRX::Guid::CreateUnique(), {}, 0, QLN::kConformedAudioStation);
    const auto cached = source.Query<SNW::IAsyncAudioSource>();
    source.Query<SNW::IAudioSourceFile>()->ProcessNow(nullptr, {});
    const std::uint64_t allocationsBeforeLoading = sAllocationCount;
    cached->PrefetchAudio(KRX::kTime_Zero, kClipFrameCount);
    // Prefetching is expected to allocate on this thread. If the count stands still, the replaced
    // operators aren't in use, and a result of 0 below would mean nothing.
    if (sAllocationCount == allocationsBeforeLoading)
        return ioState.SkipWithError("Allocations aren't being counted.");

    SNW::AudioBuffer buffer(2, kReadFrameCount);
    std::int64_t frame = 0;
    std::uint64_t allocations = 0;
    bool allRead = true;
    for (auto _ : ioState)
    {
        const std::uint64_t before = sAllocationCount;
        const KRX::Time start = KRX::Time::FromFrames(frame, kRate);
        allRead &= KRX::ResultSucceeded(inRead == Read::kGetAudio ? source->GetAudio({}, buffer, start, false)
                                                                  : cached->GetCachedAudio(start, buffer));
        allocations += sAllocationCount - before;
        // The clip is exactly 7,500 blocks long, so the last one starts at frame 479,936 and no
        // read runs past the end before the position returns to 0.
        frame = (frame + kReadFrameCount) % kClipFrameCount;
    }

    // This is the sum over all iterations, not an average, so a single allocation in any read
    // shows.
    ioState.counters["allocations"] = static_cast<double>(allocations);
    if (!allRead)
        ioState.SkipWithError("A block wasn't cached.");
}
} // namespace

BENCHMARK_CAPTURE(CachedAudioRead, GetAudio, Read::kGetAudio);
BENCHMARK_CAPTURE(CachedAudioRead, GetCachedAudio, Read::kGetCachedAudio);
