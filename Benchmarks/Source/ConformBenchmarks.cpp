#include "Tests/Support/AudioSamples.h"
#include "Tests/Support/Folders.h"
#include "Tests/Support/Program.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>

namespace
{
namespace fs = std::filesystem;
using Command = std::vector<std::string>;

constexpr std::int32_t kTargetRate = 48'000;
constexpr std::int64_t kSecondsPerMinute = 60;
constexpr int kRounds = 7;

double Median(std::vector<double> inValues)
{
    std::ranges::sort(inValues);
    return inValues[inValues.size() / 2];
}

/// A 16-bit stereo WAV file, and the commands that turn it into floats at 48 kHz.
class Job
{
public:
    Job(std::int32_t inRate, std::int64_t inMinutes) : mRate(inRate)
    {
        Testing::WriteWav(mInput.u16string(), {.mRate = inRate, .mFrames = inMinutes * kSecondsPerMinute * inRate});
    }

    Command GetOurCommand() const { return {Testing::BuildFolder() / "bin/pelorin-host", "conform", mInput}; }

    Command GetPeerCommand() const
    {
        Command command{"ffmpeg", "-nostdin", "-i", mInput, "-f", "f32le"};
        if (mRate != kTargetRate)
            command.insert(command.end(), {"-af", "aresample=48000:resampler=soxr"});
        command.push_back(mOutputFolder / "out.raw");
        return command;
    }

    /// The seconds from start to exit; nothing for a failure.
    /// Every run starts from an empty folder, so ours also probes its plug-ins and makes its databases.
    std::optional<double> Run(const Command& inCommand) const
    {
        fs::remove_all(mOutputFolder);
        fs::create_directory(mOutputFolder);
        const auto start = std::chrono::steady_clock::now();
        const int status = Testing::RunProgram(inCommand, {"PELORIN_HOME=" + mOutputFolder.string()}).mStatus;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        return status == 0 ? std::optional(elapsed.count()) : std::nullopt;
    }

    fs::path GetReportPath() const { return mFolder.GetPath() / "report"; }

private:
    const std::int32_t mRate;
    const Testing::TemporaryFolder mFolder;
    const fs::path mInput = mFolder.GetPath() / "in.wav";
    const fs::path mOutputFolder = mFolder.GetPath() / "out";
};

/// Whole processes on 20 minutes of audio, taking turns. The aim for the ratio: 0.6 at 48 kHz, 0.85 from 44.1 kHz.
void ConformBesideFfmpeg(benchmark::State& ioState)
{
    const Job job(static_cast<std::int32_t>(ioState.range(0)), 20);
    std::vector<double> ours;
    std::vector<double> theirs;
    for (auto _ : ioState)
    {
        const auto ourTime = job.Run(job.GetOurCommand());
        const auto theirTime = job.Run(job.GetPeerCommand());
        if (!ourTime || !theirTime)
            return ioState.SkipWithError(ourTime ? "ffmpeg failed." : "pelorin-host failed.");
        ours.push_back(*ourTime);
        theirs.push_back(*theirTime);
        ioState.SetIterationTime(*ourTime);
    }
    ioState.counters["pelorin_s"] = Median(ours);
    ioState.counters["ffmpeg_s"] = Median(theirs);
    ioState.counters["ratio"] = Median(ours) / Median(theirs);
}

/// The most memory that the process has while it resamples an hour of audio. The aim: under 64 MiB.
void ConformPeakMemory(benchmark::State& ioState)
{
    constexpr double kKibibytesPerMebibyte = 1024;
    const Job job(44'100, 60);

    // The peak that the system reports for a child of ours would include our own, so a small program stands between.
    Command command = job.GetOurCommand();
    command.insert(command.begin(), {"time", "--format=%M", "--output", job.GetReportPath()});
    for (auto _ : ioState)
    {
        const auto seconds = job.Run(command);
        if (!seconds)
            return ioState.SkipWithError("time or pelorin-host failed.");
        ioState.SetIterationTime(*seconds);
    }
    ioState.counters["peak_MiB"] = std::stod(Testing::ReadFile(job.GetReportPath())) / kKibibytesPerMebibyte;
}
} // namespace

BENCHMARK(ConformBesideFfmpeg)
    ->ArgName("from")
    ->Arg(48'000)
    ->Arg(44'100)
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ConformPeakMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
