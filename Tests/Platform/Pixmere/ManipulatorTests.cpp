#include "Pixmere/PixmereManipulators.h"
#include "Tests/Support/Frames.h"

#include <gtest/gtest.h>

namespace
{
using namespace PXM::PixmereManipulators;
using KRX::Rect;
using KWK::RenderQuality;
using PXM::Pixel;
using Testing::MakeFrame;
using Testing::ReadColumn;

Pixel Grey(int inLevel, int inAlpha = Pixel::kOpaque)
{
    const auto level = static_cast<std::uint8_t>(inLevel);
    return {level, level, level, static_cast<std::uint8_t>(inAlpha)};
}

KWK::VideoFrameRef MakeColumn(const std::vector<int>& inLevels)
{
    return MakeFrame(Rect::OfSize(1, std::ssize(inLevels)), [&](int, int inY) { return Grey(inLevels[inY]); });
}

TEST(CopyRect, CopiesExactlyBetweenBoundsThatDontStartAtZeroAndNowhereElse)
{
    const auto from = MakeFrame({10, 20, 14, 24}, [](int inX, int inY) { return Grey(10 * inY + inX, 0); });
    const auto to = MakeFrame({-2, -2, 1, 2});
    ASSERT_EQ(CopyRect(from, {11, 21, 13, 23}, to, {-1, -1, 1, 1}, RenderQuality::kBest), kKRNoError);
    EXPECT_EQ(ReadColumn(to, &Pixel::mRed, 0), (std::vector{0, 0, 0, 0}));
    EXPECT_EQ(ReadColumn(to, &Pixel::mRed, 2), (std::vector{0, 12, 22, 0}));

    EXPECT_EQ(CopyRect(from, {11, 21, 15, 23}, to, to->GetBounds(), RenderQuality::kBest), kKRInvalidFrameSize);
    EXPECT_EQ(CopyRect(from, from->GetBounds(), to, {0, 0, 0, 0}, RenderQuality::kBest), kKRInvalidFrameSize);
}

TEST(Scaling, AFlatColourStaysExactAtEverySize)
{
    constexpr Pixel kColour{255, 1, 127, 200};
    for (const RenderQuality quality : {RenderQuality::kDraft, RenderQuality::kBest})
        for (const Rect& fromBounds : {Rect::OfSize(1, 1), Rect::OfSize(3, 50), Rect::OfSize(37, 2)})
            for (const Rect& toBounds : {Rect::OfSize(1, 2), Rect::OfSize(7, 5), Rect::OfSize(64, 51)})
            {
                const auto paint = [&](int, int) { return kColour; };
                const auto to = MakeFrame(toBounds);
                ASSERT_EQ(CopyFrame(MakeFrame(fromBounds, paint), to, quality), kKRNoError);
                EXPECT_EQ(Testing::ToPicture(to), Testing::ToPicture(MakeFrame(toBounds, paint)));
            }
}

TEST(Scaling, RampsKeepTheirPlaceInBothDirections)
{
    // Red runs across and green down, each from 0 at one edge to 240 at the other.
    const auto ramps = [](const Rect& inBounds)
    {
        return MakeFrame(inBounds,
                         [&](int inX, int inY)
                         {
                             return Pixel{0, std::uint8_t((240 * inY + 120) / inBounds.GetHeight()),
                                          std::uint8_t((240 * inX + 120) / inBounds.GetWidth()), Pixel::kOpaque};
                         });
    };
    for (const Rect& bounds : {Rect::OfSize(12, 60), Rect::OfSize(120, 10)})
    {
        const auto scaled = MakeFrame(bounds);
        ASSERT_EQ(CopyFrame(ramps(Rect::OfSize(40, 30)), scaled, RenderQuality::kBest), kKRNoError);
        const auto actual = Testing::ToPicture(scaled).mRGBA;
        const auto ideal = Testing::ToPicture(ramps(bounds)).mRGBA;
        double bias = 0;
        for (std::size_t i = 0; i < ideal.size(); ++i)
        {
            ASSERT_NEAR(actual[i], ideal[i], 2) << i;
            bias += actual[i] - ideal[i];
        }
        EXPECT_NEAR(bias / ideal.size(), 0, 0.25);
    }
}

TEST(Scaling, FineStripesShrinkToGreyRatherThanAlias)
{
    const auto stripes = MakeFrame(Rect::OfSize(4, 70), [](int, int inY) { return Grey(inY % 2 * 255); });
    const auto small = MakeFrame(Rect::OfSize(2, 10));
    ASSERT_EQ(CopyFrame(stripes, small, RenderQuality::kBest), kKRNoError);
    for (const int level : ReadColumn(small, &Pixel::mGreen))
        EXPECT_NEAR(level, 128, 8);
}

TEST(Scaling, ColourUnderTransparentPixelsBleedsOnlyWhereAlphaMeansNothing)
{
    const auto from = MakeFrame(Rect::OfSize(2, 1), [](int inX, int) { return inX == 0 ? Grey(20) : Grey(220, 0); });
    const auto to = MakeFrame(Rect::OfSize(1, 1));
    ASSERT_EQ(CopyFrame(from, to, RenderQuality::kBest), kKRNoError);
    EXPECT_EQ(PXM::ReadPixels(to)[0][0], Grey(20, 128));

    from->SetAlphaType(KWK::AlphaType::kIgnored);
    ASSERT_EQ(CopyFrame(from, to, RenderQuality::kBest), kKRNoError);
    EXPECT_EQ(PXM::ReadPixels(to)[0][0], Grey(120, 128));
    EXPECT_EQ(to->GetAlphaType(), KWK::AlphaType::kIgnored);
}

TEST(Fields, DeinterlacingRebuildsTheLowerFieldAtAnyHeight)
{
    const std::pair<std::vector<int>, std::vector<int>> cases[] = {
        {{10}, {10}}, {{10, 99, 30}, {10, 20, 30}}, {{10, 99, 30, 99}, {10, 20, 30, 30}}};
    for (const auto& [before, after] : cases)
    {
        const auto frame = MakeColumn(before);
        ASSERT_EQ(DeinterlacePixmere(frame), kKRNoError);
        EXPECT_EQ(ReadColumn(frame, &Pixel::mBlue), after);
    }
}

TEST(Fields, TheEarlierFrameGivesTheFieldThatIsShownFirst)
{
    const std::pair<KWK::FieldOrder, std::vector<int>> cases[] = {{KWK::FieldOrder::kUpperFirst, {1, 20, 3}},
                                                                  {KWK::FieldOrder::kLowerFirst, {10, 2, 30}}};
    for (const auto& [order, expected] : cases)
    {
        const auto frame = MakeColumn({10, 20, 30});
        frame->SetFieldType(KWK::FieldOrder::kProgressive, order);
        ASSERT_EQ(MergePulldownFrames(frame, MakeColumn({1, 2, 3})), kKRNoError);
        EXPECT_EQ(ReadColumn(frame, &Pixel::mBlue), expected);
    }
    EXPECT_EQ(MergePulldownFrames(MakeColumn({1, 2}), MakeColumn({1, 2, 3})), kKRInvalidFrameSize);
}

TEST(Alpha, BoundsHoldExactlyThePixelsThatShow)
{
    const auto frame = MakeFrame({100, 200, 106, 205});
    EXPECT_EQ(CalculateAlphaBounds(frame), Rect());
    PXM::WritePixels(frame)[1][4].mAlpha = 1;
    PXM::WritePixels(frame)[2][2].mAlpha = 255;
    PXM::WritePixels(frame)[4][0].mRed = 255;
    EXPECT_EQ(CalculateAlphaBounds(frame), (Rect{102, 201, 105, 203}));
}
} // namespace
