#include "Kestwick/MediaManager.h"
#include "Pixmere/PixmereManipulators.h"
#include "Pixmere/RastelConversions.h"
#include "Tarnwell/VideoSource.h"
#include "Tests/Support/Frames.h"
#include "Tests/Support/StartedLibrary.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

namespace
{
using namespace Testing;

constexpr KRX::Rect kBounds = KRX::Rect::OfSize(1920, 1080);
constexpr TWL::FrameFormat kFormat{KWK::PixelFormat::kBGRA, kBounds};
constexpr std::int32_t kFrameCount = 10'000;
constexpr double kMebibyte = 1 << 20;

/// A clip whose plug-in takes no time, so that what is measured is the library.
class Clip
{
public:
    explicit Clip(std::function<KWK::VideoFrameRef()> inMakeFrame)
    {
        ScriptedPlugin& plugin = mLibrary.AddPlugin();
        plugin.MakeVideo({.mWidth = kBounds.GetWidth(), .mHeight = kBounds.GetHeight(), .mFrames = kFrameCount});
        plugin.Describe([](FileInfoRecord& ioInfo) { ioInfo.mAlphaType = kSDKAlphaStraight; });
        plugin.On(kImportCallFetchFrame,
                  [inMakeFrame](const PluginCall& inCall)
                  {
                      *inCall.Get<FrameRequestRecord>().mRastelOut = PXM::NewRastelFromVideoFrame(inMakeFrame());
                      return kImportResultOk;
                  });
        mImported = mLibrary.Import(plugin.MakeFile());
        mSource = mImported.GetVideo<TWL::IVideoSource>();
    }

    /// Frames outlive their clip in the shared cache, where they would crowd out what later benchmarks keep.
    ~Clip()
    {
        const auto manager = KWK::GetMediaManager();
        const std::size_t budget = manager->GetBudget();
        manager->SetBudget(0);
        manager->SetBudget(budget);
    }

    KWK::VideoFrameRef Get(bool inCacheOnly) const
    {
        KWK::VideoFrameRef frame;
        mSource->GetFrame(KRX::kTime_Zero, mFormats, KWK::FieldOrder::kUnknown, {}, inCacheOnly, frame);
        return frame;
    }

    void Cache(std::int32_t inFrame) const
    {
        const KRX::Time time = KRX::Time::FromFrames(inFrame, mSource->GetFrameRate());
        mSource->FetchAndCacheFrame(time, {}, kFormat, KWK::FieldOrder::kUnknown);
    }

private:
    StartedLibrary mLibrary;
    Imported mImported;
    KRX::InterfaceRef<TWL::IVideoSource> mSource;
    const TWL::FrameFormats mFormats{kFormat};
};

/// Aim: under 2 microseconds.
void VideoCacheHit(benchmark::State& ioState)
{
    const Clip clip([] { return MakeFrame(kBounds); });
    for (std::int32_t frame = 0; frame < 25; ++frame)
        clip.Cache(frame);
    for ([[maybe_unused]] auto iteration : ioState)
        if (!clip.Get(true))
            return ioState.SkipWithError("the frame isn't cached");
}
BENCHMARK(VideoCacheHit);

/// The plug-in keeps its frame, which is the case that invites a copy. VideoCopyOfAFrame shows what one would cost.
void VideoFetchWithoutACopy(benchmark::State& ioState)
{
    const KWK::VideoFrameRef original = MakeFrame(kBounds);
    const Clip clip([&] { return original; });
    for ([[maybe_unused]] auto iteration : ioState)
        if (PXM::ReadPixels(clip.Get(false))[0].data() != PXM::ReadPixels(original)[0].data())
            return ioState.SkipWithError("the pixels were copied");
}
BENCHMARK(VideoFetchWithoutACopy);

void VideoCopyOfAFrame(benchmark::State& ioState)
{
    const KWK::VideoFrameRef from = MakeFrame(kBounds, [](int, int) { return PXM::Pixel{1, 2, 3, 4}; });
    const KWK::VideoFrameRef to = MakeFrame(kBounds);
    for ([[maybe_unused]] auto iteration : ioState)
        PXM::PixmereManipulators::CopyFrame(from, to, KWK::RenderQuality::kBest);
}
BENCHMARK(VideoCopyOfAFrame);

double ResidentMebibytes()
{
    const std::string status = ReadFile("/proc/self/status");
    constexpr std::string_view kLabel = "VmRSS:";
    return std::stod(status.substr(status.find(kLabel) + kLabel.size())) * 1024 / kMebibyte;
}

/// 77 GiB of frames go through the cache. Each is written to, or its pages would cost nothing.
void VideoCacheTenThousandFrames(benchmark::State& ioState)
{
    const Clip clip(
        []
        {
            KWK::VideoFrameRef frame = MakeFrame(kBounds);
            PXM::PixmereManipulators::InvertAlpha(frame);
            return frame;
        });
    const auto manager = KWK::GetMediaManager();
    const std::size_t usualBudget = manager->GetBudget();
    constexpr double kBudget = 256;
    // Memory that earlier benchmarks left in the cache or with the allocator would hide the growth.
    manager->SetBudget(0);
    malloc_trim(0);
    manager->SetBudget(kBudget * kMebibyte);

    const double before = ResidentMebibytes();
    double accounted = 0;
    double growth = 0;
    std::int32_t frame = 0;
    for ([[maybe_unused]] auto iteration : ioState)
    {
        clip.Cache(frame++);
        accounted = std::max(accounted, manager->GetBytesInUse() / kMebibyte);
        growth = std::max(growth, ResidentMebibytes() - before);
    }
    manager->SetBudget(usualBudget);

    ioState.counters = {{"budget_MiB", kBudget}, {"cached_MiB", accounted}, {"growth_MiB", growth}};
    constexpr double kSlack = 32; // MiB, for the frames being made or freed, beside the cached ones.
    if (accounted > kBudget || growth > kBudget + kSlack)
        ioState.SkipWithError("the memory budget was exceeded");
}
BENCHMARK(VideoCacheTenThousandFrames)->Iterations(kFrameCount)->Unit(benchmark::kMillisecond);
} // namespace
