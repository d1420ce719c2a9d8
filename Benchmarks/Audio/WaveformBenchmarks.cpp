/*
 * Times the drawing of an hour's waveform, and the folding of audio into peaks. HourOfStereo fills
 * a peak file from one repeated NoiseBlock and puts an imported source over it; Draw sends a
 * request through a generator of that source and waits for the points. The drawing benchmarks
 * differ in what they reuse: a new generator for each iteration, or one that has drawn before. The
 * fold works on a single block, without HourOfStereo.
 */
#include "Sonwright/AudioBuffer.h"
#include "Src/Source/AudioBlocks.h"
#include "Src/Source/AudioPeakFile.h"
#include "Src/Source/ImportedAudioSource.h"
#include "Tests/Support/FakeAudioSource.h"
#include "Tests/Support/StartedLibrary.h"

#include <benchmark/benchmark.h>

namespace
{
using GeneratorRef = KRX::InterfaceRef<SNW::IAudioWaveformGenerator>;

constexpr KRX::FrameRate kRate = KRX::kFrameRate_Audio48000;
constexpr KRX::Time kHour{3600.0};
constexpr std::uint32_t kChannelCount = 2;
// Over the hour, each point covers 1.8 seconds, or 86,400 frames.
constexpr std::uint32_t kPointCount = 2000;

struct NoiseBlock : SNW::AudioBuffer
{
    NoiseBlock() : AudioBuffer(kChannelCount, QLN::kAudioBlockFrameCount)
    {
        for (std::uint32_t channel = 0; channel < kChannelCount; ++channel)
            for (std::int64_t frame = 0; float& sample : GetChannel(channel))
                sample = Testing::NoiseSample(channel, frame++);
    }
};

/// An hour of stereo whose peak file is finished.
class HourOfStereo
{
public:
    HourOfStereo()
    {
        const KRX::Guid content = KRX::Guid::CreateUnique();
        // 3,600 s at 48,000 frames a second give 172,800,000 frames. The loop adds whole blocks,
        // so the peaks may reach past that by part of a block.
        const std::int64_t frameCount = kHour.ToFrame64(kRate);
        const auto peaks =
            KRX::MakeRef<QLN::AudioPeakFile>(mPeakPath, QLN::PeakFileIdentity{kChannelCount, kRate, 0, content});
        const NoiseBlock block;
        for (std::int64_t frame = 0; frame < frameCount; frame += block.GetFrameCount())
            peaks->AddAudio(block);
        // The peak file is finished before the source gets its path. Both carry the same content
        // ID.
        peaks->Finalize();

        QLN::ImportedAudioSource::CreateWithPeakFilePath(Testing::FakeAudioSource::Make({.mFrameCount = frameCount}),
                                                         {}, mPeakPath, kRate, mSource, u"Hour", content, content, {},
                                                         0, "Benchmark");
    }

    const KRX::String& GetPeakPath() const { return mPeakPath; }
    GeneratorRef MakeGenerator() const { return mSource->CreateAudioWaveform().Query<SNW::IAudioWaveformGenerator>(); }

private:
    // Stays first: the path is built from it, and since members go in reverse order, the source is
    // released before the library stops.
    Testing::StartedLibrary mLibrary;
    const KRX::String mPeakPath = mLibrary / "Hour.pek";
    KRX::InterfaceRef<SNW::IAudioSource> mSource;
};

/// From the request to the points in the caller's hands.
void Draw(benchmark::State& ioState, const GeneratorRef& inGenerator)
{
    const auto buffer = inGenerator->CreateWaveformBuffer(kPointCount, 0);
    inGenerator->RequestWaveform(KRX::kTime_Zero, kHour, buffer);
    // The audio is noise, so a maximum of 0 in the last channel's last point means that the points
    // were not filled to the end.
    if (KRX::ResultFailed(buffer->WaitForRequests()) || buffer->GetChannelPoints().back().back().mMax == 0)
        ioState.SkipWithError("The waveform did not arrive.");
}

/// Aim: under 20 ms.
void WaveformFromPeakFile(benchmark::State& ioState)
{
    const HourOfStereo hour;
    for (auto _ : ioState)
        Draw(ioState, hour.MakeGenerator());
}
// Wall-clock time, as CPU time would leave out what Draw spends blocked in WaitForRequests.
BENCHMARK(WaveformFromPeakFile)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The peer: only reading that file's bytes.
void WaveformPeerReadPeakFile(benchmark::State& ioState)
{
    const HourOfStereo hour;
    KRX::File file;
    file.Open(hour.GetPeakPath());
    std::vector<std::byte> bytes(file.SizeOnDisk());
    for (auto _ : ioState)
        if (KRX::ResultFailed(file.ReadAt(0, bytes.data(), bytes.size())))
            ioState.SkipWithError("The peak file could not be read.");
}
BENCHMARK(WaveformPeerReadPeakFile)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Aim: under 0.2 ms.
void WaveformFromCache(benchmark::State& ioState)
{
    const HourOfStereo hour;
    const GeneratorRef generator = hour.MakeGenerator();
    // This untimed draw goes first, so that the loop measures only repeats of the same request.
    Draw(ioState, generator);
    for (auto _ : ioState)
        Draw(ioState, generator);
}
BENCHMARK(WaveformFromCache)->Unit(benchmark::kMillisecond)->UseRealTime();

/// What peaks add to each block of a conform.
void PeakFoldOfOneBlock(benchmark::State& ioState)
{
    const NoiseBlock block;
    const auto peaks = KRX::MakeRef<QLN::AudioPeakFile>(u"", QLN::PeakFileIdentity{kChannelCount, kRate, 0, {}});
    for (auto _ : ioState)
    {
        peaks->AddAudio(block);
        // Clearing is timed along with the fold.
        peaks->ClearEntries();
    }
    ioState.SetBytesProcessed(ioState.iterations() * static_cast<std::int64_t>(block.GetByteSize()));
}
BENCHMARK(PeakFoldOfOneBlock)->Unit(benchmark::kMicrosecond);
} // namespace
