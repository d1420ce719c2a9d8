#include "HoneywortSupport/HoneywortSupport.h"
#include "Pixmere/RastelConversions.h"
#include "Pixmere/SharedVideoFrameCache.h"
#include "SDK/ImporterSuites.h"
#include "Tests/Support/Frames.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using KRX::Rect;
using KWK::PixelFormat;
using Testing::MakeFrame;

const void* PixelsOf(const KWK::VideoFrameRef& inFrame)
{
    return inFrame.Query<PXM::IFramePixelMemory>()->GetPixels();
}

TEST(Frame, ImpossibleFramesAreRefusedWithAReason)
{
    constexpr std::int32_t kHuge = std::numeric_limits<std::int32_t>::max();
    const std::tuple<PixelFormat, Rect, KRX::Result> cases[] = {
        {PixelFormat{0x32767579}, Rect::OfSize(4, 4), kKRUnsupported},
        {PixelFormat::kBGRA, Rect::OfSize(0, 4), kKRInvalidFrameSize},
        {PixelFormat::kBGRA, Rect::OfSize(-4, -4), kKRInvalidFrameSize},
        {PixelFormat::kBGRA, Rect::OfSize(65'536, 65'536), kKRImageTooLarge},
        {PixelFormat::kBGRA, {-kHuge, -kHuge, kHuge, kHuge}, kKRImageTooLarge}};
    for (const auto& [format, bounds, expected] : cases)
    {
        KWK::VideoFrameRef frame;
        EXPECT_EQ(PXM::CreatePixmere(format, bounds, {}, frame), expected);
        EXPECT_FALSE(frame);
    }
}

TEST(Frame, ASharedFrameIsTwinnedAndItsPixelsAreCopiedOnlyForWriting)
{
    KWK::VideoFrameRef frame = MakeFrame(Rect::OfSize(2, 2), [](int, int) { return PXM::Pixel{1, 2, 3, 4}; });
    const KWK::IVideoFrame* const alone = frame.Get();
    PXM::MakeWriteablePixmere(frame);
    EXPECT_EQ(frame.Get(), alone);

    KWK::VideoFrameRef twin = frame;
    PXM::MakeWriteablePixmere(twin);
    twin->SetAlphaType(KWK::AlphaType::kIgnored);
    EXPECT_EQ(frame->GetAlphaType(), KWK::AlphaType::kStraight);
    EXPECT_EQ(PixelsOf(twin), PixelsOf(frame));

    twin->SetAlphaBounds({0, 0, 1, 1});
    PXM::WritePixels(twin)[0][0] = {};
    EXPECT_EQ(PXM::ReadPixels(frame)[0][0], (PXM::Pixel{1, 2, 3, 4}));
    EXPECT_EQ(PXM::ReadPixels(twin)[1][1], (PXM::Pixel{1, 2, 3, 4}));
    EXPECT_EQ(twin->GetAlphaBounds(), twin->GetBounds());
}

TEST(Rastel, APluginFindsTheSuiteAndFillsRowsFromTheBottom)
{
    QLN::HoneywortSupport::Initialize();
    const auto* const suite =
        static_cast<const RastelSuite*>(QLN::HoneywortSupport::FindSuite(kRastelSuiteName, kSuiteVersion));
    QLN::HoneywortSupport::Shutdown();
    ASSERT_NE(suite, nullptr);

    RastelHand rastel = nullptr;
    EXPECT_EQ(suite->NewRastel(-3, 2, kSDKPixelFormatBGRA, &rastel), kSuiteResultBadParameter);
    ASSERT_EQ(suite->NewRastel(3, 2, kSDKPixelFormatBGRA, &rastel), kSuiteResultOk);
    EXPECT_EQ(suite->GetWidth(rastel), 3);
    EXPECT_EQ(suite->GetHeight(rastel), 2);
    EXPECT_EQ(suite->GetPixelFormat(rastel), kSDKPixelFormatBGRA);
    auto* const bytes = static_cast<std::uint8_t*>(suite->GetPixels(rastel));
    bytes[0] = 7;
    bytes[suite->GetRowBytes(rastel)] = 9;

    const KWK::VideoFrameRef frame = PXM::GetPixmereFromRastel(rastel);
    suite->DisposeRastel(rastel);
    EXPECT_EQ(Testing::ReadColumn(frame, &PXM::Pixel::mBlue), (std::vector{9, 7}));
}

TEST(Rastel, StaleAndMadeUpHandlesNameNothing)
{
    const RastelSuite& suite = PXM::GetRastelSuite();
    const KWK::VideoFrameRef frame = MakeFrame(Rect::OfSize(2, 2));
    RastelHand stale = nullptr;
    RastelWorld staleWorld = 0;
    {
        const PXM::PixelWorld world(frame);
        stale = world.GetRastel();
        staleWorld = world.GetWorld();
        EXPECT_EQ(suite.GetPixels(suite.GetWorldRastel(staleWorld)), PixelsOf(frame));
    }
    EXPECT_EQ(suite.GetWorldRastel(staleWorld), nullptr);

    const PXM::PixelWorld next(frame);
    Rastel* madeUp = nullptr;
    for (const RastelHand handle : {stale, &madeUp, RastelHand()})
    {
        EXPECT_FALSE(PXM::GetPixmereFromRastel(handle));
        EXPECT_EQ(suite.GetPixels(handle), nullptr);
        EXPECT_EQ(suite.GetRowBytes(handle), 0);
        suite.DisposeRastel(handle);
    }
    EXPECT_EQ(PXM::GetPixmereFromRastel(next.GetRastel()), frame);
}

TEST(SharedVideoFrameCache, KeepsTheFramesUsedLastWithinTheBudget)
{
    using namespace PXM::SharedVideoFrameCache;
    constexpr std::size_t kFrameBytes = 100 * 100 * 4;
    const auto manager = KWK::GetMediaManager();
    const std::size_t budget = manager->GetBudget();
    manager->SetBudget(kFrameBytes * 7 / 2);

    std::vector<KRX::Guid> keys;
    for (int i = 0; i < 10; ++i)
    {
        keys.push_back(KRX::Guid::CreateUnique());
        InsertIntoCache(MakeFrame(Rect::OfSize(100, 100)), keys.back(), KWK::CachePriority::kFinishedFrame);
        EXPECT_TRUE(RetrieveFromCache(keys.front()));
        EXPECT_LE(manager->GetBytesInUse(), manager->GetBudget());
    }
    EXPECT_EQ(std::ranges::count_if(keys, [](const KRX::Guid& inKey) { return bool(RetrieveFromCache(inKey)); }), 3);
    EXPECT_TRUE(RetrieveFromCache(keys.back()));
    manager->SetBudget(budget);
}
} // namespace
