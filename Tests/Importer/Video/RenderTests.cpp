/*
 * Renders frames into buffers the caller supplies and checks both the request sent to the plug-in
 * and the pixels that result. SetUp installs a watcher that copies draw requests into mRecords;
 * Render empties that list, makes a new mFrame and renders into it. Rows are then read back as
 * frame numbers, which shows what was drawn for which field. The later tests cover deinterlacing,
 * fields at half-frame steps, clip speed and pulldown.
 */
#include "Pixmere/RastelConversions.h"
#include "Tests/Importer/Video/VideoFixture.h"
#include "Tests/Support/ContractRecorder.h"

namespace
{
using namespace Testing;
using KRX::Rect;
using KWK::FieldOrder;
using KWK::RenderQuality;
using PXM::Pixel;
using testing::Each;
using testing::ElementsAre;

class FrameRender : public VideoFixture
{
protected:
    void SetUp() override
    {
        VideoFixture::SetUp();
        // Records are kept by value because tests read them after the call. The pointers and
        // handles in them are then good for comparing, not for reading through.
        Watch<ImageRequestRecord>(kImportCallDrawFrameIntoBuffer,
                                  [this](const ImageRequestRecord& inRecord) { mRecords.push_back(inRecord); });
    }

    void OpenContinuous(const TestVideo& inVideo, std::function<void(FileInfoRecord&)> inChange = {})
    {
        // Declared before the stream is opened. The tests that expect a field from between two
        // frames open their stream this way.
        mPlugin.Declare([](ImporterCapabilities& ioCan) { ioCan.ImpCanDoContinuousTime = true; });
        Open(inVideo, std::move(inChange));
    }

    /// Into a new mFrame, with only this call's records in mRecords.
    KRX::Result Render(KRX::Time inTime, const TWL::RenderSettings& inSettings, const Rect& inBounds = kBounds,
                       FieldOrder inOutputFields = FieldOrder::kProgressive)
    {
        mRecords.clear();
        mFrame = MakeFrame(inBounds);
        // The second argument is the field order wanted in the output. The first describes what
        // the frame holds and is left unknown for the render to fill in.
        mFrame->SetFieldType(FieldOrder::kUnknown, inOutputFields);
        return mStream->RenderFrameInto(inTime, {}, mFrame, inSettings);
    }

    std::vector<ImageRequestRecord> mRecords;
};

TEST_F(FrameRender, TheRecordSaysWhatToDrawAndLendsExactlyTheFramesPixels)
{
    Open({.mScale = 30'000, .mSampleSize = 1001, .mCanFetchFrames = false},
         [](FileInfoRecord& ioInfo) { ioInfo.mFieldType = kSDKFieldUpperFirst; });
    const auto frame = MakeFrame({100, 200, 104, 203});
    frame->SetFieldType(FieldOrder::kUnknown, FieldOrder::kLowerFirst);
    const KWK::BinaryData context{1};
    const TWL::RenderSettings settings{.mRangeStart = At(2), .mRangeEnd = At(900), .mQuality = RenderQuality::kMedium};
    const TWL::RenderTransform transform{{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, {10, 11, 12, 13}};
    ASSERT_EQ(mStream->RenderFrameIntoWithOptions(At(5), context, frame, settings, transform), kKRNoError);

    ASSERT_EQ(mRecords.size(), 1U);
    const ImageRequestRecord& sent = mRecords[0];
    EXPECT_THAT((std::array{sent.mLeft, sent.mTop, sent.mWidth, sent.mHeight}), ElementsAre(100, 200, 4, 3));
    // Times are in units of the stream, 1001 for a frame. The range end asked for is frame 900,
    // which is clamped to 99.
    EXPECT_THAT((std::array{sent.mScale, sent.mSampleSize, sent.mRangeStart, sent.mRangeEnd, sent.mPosition}),
                ElementsAre(30'000, 1001, 2 * 1001, 99 * 1001, 5 * 1001));
    EXPECT_EQ(sent.mPixels, frame.Query<PXM::IFramePixelMemory>()->GetPixels());
    // Four columns by three rows at four bytes each is 48 bytes, with nothing spare for padding.
    EXPECT_EQ(sent.mBufferSize, 4 * 3 * 4);
    EXPECT_EQ(sent.mFlags, kImageFlagDraft);
    EXPECT_EQ(sent.mFieldType, kSDKFieldLowerFirst);
    EXPECT_EQ(sent.mContext, context.data());
    EXPECT_THAT(sent.mReservedBounds, Each(-1));
    EXPECT_TRUE(sent.mHasMatrix);
    EXPECT_THAT(sent.mMatrix, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9));
    EXPECT_THAT(sent.mMatrixRect, ElementsAre(10, 11, 12, 13));
    EXPECT_FALSE(PXM::GetPixmereFromRastel(sent.mRastel)) << "the loan ends with the call";

    // The plug-in's coordinates start at the frame's own corner: column 3, row 2 and frame 5,
    // without the offset of 100 and 200.
    EXPECT_EQ(PXM::ReadPixels(frame)[2][3], (Pixel{3, 2, 5, 255}));
    EXPECT_EQ(frame->GetFieldType(), FieldOrder::kUpperFirst);
    EXPECT_EQ(frame->GetSecondFieldType(), FieldOrder::kLowerFirst);
}

TEST_F(FrameRender, AStillHasNoTimesAndGetsItsAlphaBounds)
{
    Open({.mIsStill = true,
          .mCanFetchFrames = false,
          .mPixel = [](std::int64_t, int inX, int inY) { return inX == 2 && inY == 1 ? 0xFF000000 : 0; }},
         [](FileInfoRecord& ioInfo) { ioInfo.mAlphaType = kSDKAlphaStraight; });
    ASSERT_EQ(Render(KRX::Time(9.0), {.mRangeStart = KRX::Time(1.0), .mRangeEnd = KRX::Time(10.0)}), kKRNoError);
    EXPECT_THAT((std::array{mRecords.at(0).mRangeStart, mRecords[0].mRangeEnd, mRecords[0].mPosition}), Each(0));
    // Only the pixel at column 2, row 1 has alpha, so the bounds shrink to that one pixel.
    EXPECT_EQ(mFrame->GetAlphaBounds(), (Rect{2, 1, 3, 2}));
}

TEST_F(FrameRender, AFetchedFrameIsScaledInAndThePluginDrawsOnlyWhenThatFails)
{
    Open();
    ASSERT_EQ(Render(At(8), {}, Rect::OfSize(5, 3)), kKRNoError);
    EXPECT_THAT(FramesOfRows(mFrame), Each(8));
    // Green holds the source row. Scaling eight rows to three puts the centres at about 0.83, 3.5
    // and 6.17, hence 1, then 3 or 4 by rounding, then 6.
    EXPECT_THAT(ReadColumn(mFrame, &Pixel::mGreen), ElementsAre(1, testing::AnyOf(3, 4), 6));
    EXPECT_TRUE(mRecords.empty());

    mPlugin.Answer(kImportCallFetchFrame, kImportResultGeneralFailure);
    ASSERT_EQ(Render(At(9), {}), kKRNoError);
    EXPECT_THAT(FramesOfRows(mFrame), Each(9));
}

TEST_F(FrameRender, AFailedDrawLeavesNoHalfPicture)
{
    Open({.mCanFetchFrames = false});
    mPlugin.On(kImportCallDrawFrameIntoBuffer,
               [&](const PluginCall& inCall)
               {
                   // Draws the whole picture before reporting the cancel, so there really is
                   // something to wipe. Even the alpha must end at zero, although the caller asked
                   // for it to be opaque.
                   mPlugin.CallDefault(inCall);
                   return kImportResultCancelled;
               });
    EXPECT_EQ(Render(At(9), {.mOpaqueAlpha = true}), kKRCancelled);
    EXPECT_THAT(ToPicture(mFrame).mRGBA, Each(0));
    EXPECT_THROW(mStream->RenderFrameInto(At(0), {}, nullptr, {}), KRX::NullInterfaceException);
}

TEST_F(FrameRender, ANegativeTimeIsReportedAndDrawnAnyway)
{
    Open({.mCanFetchFrames = false});
    const ContractRecorder contracts;
    EXPECT_EQ(Render(At(-1), {}), kKRNoError);
    EXPECT_THAT(contracts.GetExpressions(), ElementsAre("inTime >= KRX::kTime_Zero"));
}

TEST_F(FrameRender, TheCallerMayHaveAlphaOpaqueAndThenInverted)
{
    Open({.mPixel = WithAlpha(55)}, [](FileInfoRecord& ioInfo) { ioInfo.mAlphaType = kSDKAlphaStraight; });
    const std::tuple<bool, bool, int> cases[] = {
        {false, false, 55}, {true, false, 255}, {false, true, 200}, {true, true, 0}};
    for (const auto& [opaque, invert, alpha] : cases)
    {
        ASSERT_EQ(Render(At(0), {.mOpaqueAlpha = opaque, .mInvertAlpha = invert}), kKRNoError);
        EXPECT_THAT(ReadColumn(mFrame, &Pixel::mAlpha, 15), Each(alpha));
    }
}

TEST_F(FrameRender, FullSizeVideoIsDeinterlacedAtItsOwnSizeAndThenScaled)
{
    // Even rows have red 10 and odd rows 200, so a row shows which field it came from.
    const auto fields = [](std::int64_t, int, int inY) { return inY % 2 == 0 ? 0xFF0A0000 : 0xFFC80000; };
    Open({.mWidth = 640, .mHeight = 480, .mCanFetchFrames = false, .mPixel = fields});
    ASSERT_EQ(Render(At(0), {.mDeinterlace = true}, Rect::OfSize(32, 24)), kKRNoError);
    // The plug-in draws all 480 rows although 24 are wanted, since scaling first would mix the two
    // fields. Afterwards just the even field, 10, is left.
    EXPECT_EQ(mRecords.at(0).mHeight, 480);
    EXPECT_THAT(FramesOfRows(mFrame), Each(10));

    Open({.mCanFetchFrames = false, .mPixel = fields});
    ASSERT_EQ(Render(At(0), {.mDeinterlace = true}, Rect::OfSize(1, 2)), kKRNoError);
    // At its small default size the video is not deinterlaced, and both fields stay.
    EXPECT_THAT(FramesOfRows(mFrame), ElementsAre(10, 200));
}

TEST_F(FrameRender, TheLaterFieldIsDrawnHalfAFrameOnAndStaysInsideAnyBounds)
{
    OpenContinuous({.mCanFetchFrames = false});
    // Frame 5 becomes field times 10 and 11 once the scale is doubled to 50. The order decides
    // which rows get the later one. Rows count from the top of the frame, so bounds that begin at
    // 71 or -9 do not swap the fields, and a single row belongs to the upper field.
    const std::tuple<FieldOrder, Rect, std::vector<int>> cases[] = {
        {FieldOrder::kUpperFirst, Rect::OfSize(2, 4), {10, 11, 10, 11}},
        {FieldOrder::kLowerFirst, Rect::OfSize(2, 4), {11, 10, 11, 10}},
        {FieldOrder::kUpperFirst, {50, 71, 52, 74}, {10, 11, 10}},
        {FieldOrder::kLowerFirst, {-9, -9, -7, -6}, {11, 10, 11}},
        {FieldOrder::kUpperFirst, Rect::OfSize(2, 1), {10}},
        {FieldOrder::kLowerFirst, Rect::OfSize(2, 1), {11}}};
    for (const auto& [order, bounds, fields] : cases)
    {
        ASSERT_EQ(Render(At(5), {}, bounds, order), kKRNoError);
        EXPECT_EQ(FramesOfRows(mFrame), fields);
        EXPECT_EQ(ReadColumn(mFrame, &Pixel::mGreen).back(), bounds.GetHeight() - 1);
        EXPECT_EQ(mFrame->GetFieldType(), order);
        EXPECT_EQ(mRecords.at(1).mFlags, kImageFlagOneField);
        EXPECT_EQ(mRecords.at(1).mScale, 50);
    }
    // High quality and deinterlacing both ask for whole frames, so every row shows frame 5 itself.
    for (const TWL::RenderSettings& whole :
         {TWL::RenderSettings{.mQuality = RenderQuality::kHigh}, {.mDeinterlace = true}})
    {
        ASSERT_EQ(Render(At(5), whole, kBounds, FieldOrder::kUpperFirst), kKRNoError);
        EXPECT_THAT(FramesOfRows(mFrame), Each(5));
    }
}

TEST_F(FrameRender, FieldsFollowTheClipsSpeedAndDirection)
{
    OpenContinuous({.mScale = 2500, .mSampleSize = 100, .mCanFetchFrames = false});
    // The scale is 2500 * 2 / |speed|: 5000, 2500 and 6250. Frame 80 is at 3.2 seconds, which
    // gives positions 160, 80 and 200. The later field lies one step on, or one step back when the
    // clip runs backwards.
    const std::tuple<double, int, int, std::vector<int>> cases[] = {
        {-1, 5000, 99, {160, 159}}, {-2, 2500, 50, {80, 79}}, {0.8, 6250, 99, {200, 201}}};
    for (const auto& [speed, scale, rangeEnd, fields] : cases)
    {
        const TWL::RenderSettings settings{.mRangeEnd = At(100), .mSpeed = speed};
        ASSERT_EQ(Render(At(80), settings, Rect::OfSize(1, 2), FieldOrder::kUpperFirst), kKRNoError);
        EXPECT_EQ(FramesOfRows(mFrame), fields);
        EXPECT_EQ(mRecords.at(0).mScale, scale);
        // The range ends at 4 seconds, or 200, 100 and 250 field steps. The first and last are
        // clamped to 2 * 99 = 198, while 100 stays.
        EXPECT_EQ(mRecords.at(0).mRangeEnd, 2 * rangeEnd * 100);
    }
}

TEST_F(FrameRender, AFetchedFieldAndADrawnOneAreBothInvertedOnce)
{
    OpenContinuous({.mPixel = WithAlpha(55)},
                   [](FileInfoRecord& ioInfo)
                   {
                       ioInfo.mAlphaType = kSDKAlphaStraight;
                       ioInfo.mAlphaInverted = 1;
                   });
    ASSERT_EQ(Render(At(5), {}, kBounds, FieldOrder::kUpperFirst), kKRNoError);
    // A single draw request for two fields: the one on the frame boundary is fetched, and the one
    // between frames has to be drawn.
    EXPECT_EQ(mRecords.size(), 1U);
    EXPECT_THAT(ReadColumn(mFrame, &Pixel::mAlpha), Each(200));
}

TEST_F(FrameRender, PulldownMergesFieldsOfNeighboursAndNeverAsksForFrameMinusOne)
{
    Open({.mHeight = 2, .mScale = 24'000, .mSampleSize = 1001, .mCanFetchFrames = false},
         [](FileInfoRecord& ioInfo)
         {
             ioInfo.mHasPulldown = 1;
             ioInfo.mPulldownCadence = kSDKCadenceSSWWW;
         });
    const ContractRecorder contracts;
    // Five output frames use up four source frames, so frame 5 is frame 0 of the cadence moved on
    // by 4. Counting back from {3, 4} gives {-1, 0} for frame 0, where the -1 is held at 0.
    const std::vector<int> upperThenLower[] = {{0, 0}, {0, 1}, {1, 1}, {2, 2}, {3, 3}, {3, 4}, {4, 5}};
    for (const Rect& bounds : {Rect::OfSize(16, 2), Rect::OfSize(4, 2)})
        for (int frame = 0; frame < std::ssize(upperThenLower); ++frame)
        {
            const auto time = KRX::Time::FromFrames(frame, KRX::kFrameRate_VideoNTSC);
            ASSERT_EQ(Render(time, {.mWithPulldown = true}, bounds, FieldOrder::kUpperFirst), kKRNoError);
            EXPECT_EQ(FramesOfRows(mFrame), upperThenLower[frame]) << frame;
            // The first two frames of each five take their fields separately, even frame 0 where
            // both come from the same picture.
            EXPECT_EQ(mRecords.size(), frame % 5 < 2 ? 2U : 1U);
            EXPECT_EQ(mRecords[0].mWidth, 16);
            // The source is drawn at its own width of 16. If the output is as wide, the first
            // request goes straight into mFrame; at width 4 it goes to another buffer and is
            // scaled.
            EXPECT_EQ(mRecords[0].mPixels == PXM::ReadPixels(mFrame)[1].data(), bounds.GetWidth() == 16);
        }
    // A request for frame -1 would break the contract on negative times, so an empty list shows
    // that none was made.
    EXPECT_TRUE(contracts.GetExpressions().empty());
}
} // namespace
