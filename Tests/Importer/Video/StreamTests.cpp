/*
 * Opens scripted video files through the fixture and checks what the stream makes of the plug-in's
 * answers: rate, duration, alpha, pixel formats, preferred sizes and the pages of titles. Tests
 * script the plug-in through mPlugin or through the change they give to Open, which imports a new
 * file, replaces the fixture's mStream and clears the recorded calls. At converts frame numbers at
 * the rate of the stream opened last. Answers that are out of range or without an end are scripted
 * too, which pins down the fallback that a caller gets.
 */
#include "Tests/Importer/Video/VideoFixture.h"
#include "Tests/Support/ContractRecorder.h"

namespace
{
using namespace Testing;
using KRX::Rect;
using KRX::Time;
using KWK::AlphaType;
using KWK::PixelFormat;
using KWK::SourceKind;
using testing::ElementsAre;

using VideoStream = VideoFixture;

constexpr SDKPixelFormat kOtherFormat = 0x32767579;

TEST_F(VideoStream, AMovieHasWholeFramesAtItsOwnRate)
{
    const auto& stream = Open({.mScale = 30'000, .mSampleSize = 1001},
                              [](FileInfoRecord& ioInfo)
                              {
                                  // With 1001 ticks to a frame, these 3002 ticks hold two whole
                                  // frames and 1000 ticks of a third. The expected duration is
                                  // At(2), so a partial frame at the end is dropped, not rounded
                                  // up.
                                  ioInfo.mDuration = 3 * 1001 - 1;
                                  ioInfo.mStartFrames = 90;
                                  ioInfo.mHasPulldown = 1;
                                  ioInfo.mPulldownCadence = kSDKCadenceSWWWS;
                              });
    EXPECT_EQ(stream.GetFrameRate(), KRX::kFrameRate_VideoNTSC);
    EXPECT_EQ(stream.GetDuration(), At(2));
    EXPECT_EQ(stream.GetStreamStartTime(), At(90));
    EXPECT_EQ(stream.GetSourceKind(), SourceKind::kTimed);
    EXPECT_TRUE(stream.HasPulldown());
    EXPECT_EQ(stream.GetPulldownCadence(), TWL::PulldownCadence::kSWWWS);
}

TEST_F(VideoStream, StillsAndEndlessStreamsLastTwelveHours)
{
    // The record claims pulldown here, yet the stream must report none, because a still has a
    // frame rate of zero. Its duration is a fixed 12 * 3600 = 43,200 seconds.
    const auto& still = Open({.mIsStill = true}, [](FileInfoRecord& ioInfo) { ioInfo.mHasPulldown = 1; });
    EXPECT_EQ(still.GetFrameRate(), KRX::kFrameRate_Zero);
    EXPECT_EQ(still.GetDuration(), Time(43'200.0));
    EXPECT_EQ(still.GetSourceKind(), SourceKind::kStill);
    EXPECT_EQ(still.GetFieldType(), KWK::FieldOrder::kProgressive);
    EXPECT_FALSE(still.HasPulldown());

    // This second Open replaces the fixture's clip and stream, so the reference to the still may
    // dangle from here on and must not be read again.
    const auto& endless = Open({}, [](FileInfoRecord& ioInfo) { ioInfo.mDurationKind = kDurationKindNone; });
    EXPECT_EQ(endless.GetFrameRate(), KRX::kFrameRate_VideoPAL);
    EXPECT_EQ(endless.GetDuration(), Time(43'200.0));
    EXPECT_EQ(endless.GetSourceKind(), SourceKind::kOpenEnded);
}

TEST_F(VideoStream, AlphaKindsGiveATypeAndAMatte)
{
    // The record holds the same matte for every kind, but just the kind with a colour of its own
    // passes it on, packed as red, green, blue: 0x20, 0x30 and 0x10 give 0x203010. White has a
    // fixed matte and the others give 0. The three channels differ, so that swapped ones would
    // show. The kind 200 stands for a value that the stream does not know.
    const std::tuple<std::uint8_t, AlphaType, std::uint32_t> cases[] = {
        {kSDKAlphaStraight, AlphaType::kStraight, 0},
        {kSDKAlphaStraightVariant, AlphaType::kStraight, 0},
        {kSDKAlphaPremultipliedBlack, AlphaType::kPremultipliedBlack, 0},
        {kSDKAlphaPremultipliedWhite, AlphaType::kPremultipliedWhite, 0xFFFFFF},
        {kSDKAlphaPremultipliedColor, AlphaType::kPremultipliedColor, 0x203010},
        {kSDKAlphaIgnored, AlphaType::kIgnored, 0},
        {200, AlphaType::kNone, 0}};
    for (const auto& [kind, type, matte] : cases)
    {
        // The plus turns the 8-bit kind into an int, so that the trace shows a number and not a
        // character.
        SCOPED_TRACE(+kind);
        const auto& stream = Open({},
                                  [alphaKind = kind](FileInfoRecord& ioInfo)
                                  {
                                      // The lambda needs its own copy of the kind, since the
                                      // fixture keeps it in mChange after this round of the loop
                                      // has ended.
                                      ioInfo.mAlphaType = alphaKind;
                                      ioInfo.mMatteBlue = 0x10;
                                      ioInfo.mMatteRed = 0x20;
                                      ioInfo.mMatteGreen = 0x30;
                                  });
        EXPECT_EQ(stream.GetAlphaType(), type);
        EXPECT_EQ(stream.GetMatteColor(), matte);
        // Both straight kinds give the same alpha type, so this flag is what tells them apart.
        EXPECT_EQ(stream.GetAlphaVariantFlag(), kind == kSDKAlphaStraightVariant);
    }
}

TEST_F(VideoStream, FormatsAndSizesAreListedInThePluginsOrder)
{
    mPlugin.On(kImportCallEnumeratePixelFormat,
               [](const PluginCall& inCall)
               {
                   // From number 2 on the record is left as it came while the result is still
                   // kImportResultOk. The end of the list therefore shows in the untouched record
                   // and not in the result.
                   if (inCall.GetNumber() < 2)
                       inCall.Get<PixelFormatRecord>().mPixelFormat =
                           inCall.GetNumber() == 0 ? kOtherFormat : SDKPixelFormat{kSDKPixelFormatBGRA};
                   return kImportResultOk;
               });
    mPlugin.On(kImportCallEnumerateFrameSize,
               [](const PluginCall& inCall)
               {
                   auto& record = inCall.Get<FrameSizeRecord>();
                   // The indices 0 to 3 give 64x32, 32x16, 16x8 and 8x4.
                   record.mWidth = 64 >> record.mIndex;
                   record.mHeight = 32 >> record.mIndex;
                   // The size has already been filled in at this point, but with this result it
                   // must be ignored. The format then has one entry, the empty rectangle.
                   if (record.mPixelFormat == kOtherFormat)
                       return kImportResultUnsupported;
                   // kImportResultContinue asks for another call, and the size that comes with the
                   // final kImportResultOk counts as well, which makes four sizes and not three.
                   return record.mIndex < 3 ? kImportResultContinue : kImportResultOk;
               });
    const auto& stream = Open();
    EXPECT_THAT(stream.GetPixelFormats(), ElementsAre(PixelFormat{kOtherFormat}, PixelFormat::kBGRA));
    EXPECT_EQ(stream.GetPreferredFrameRectCount(PixelFormat::kBGRA), 4U);
    EXPECT_EQ(stream.GetPreferredFrameRect(PixelFormat::kBGRA, 3), Rect::OfSize(8, 4));
    EXPECT_EQ(stream.GetPreferredFrameRectCount(PixelFormat{kOtherFormat}), 1U);
    EXPECT_EQ(stream.GetPreferredFrameRect(PixelFormat{kOtherFormat}, 0), Rect());

    const ContractRecorder contracts;
    // kAny is not among the listed formats, and index 4 is one past the last of four sizes. Each
    // query breaks a contract, in this order, and still returns an empty value.
    EXPECT_EQ(stream.GetPreferredFrameRectCount(PixelFormat::kAny), 0U);
    EXPECT_EQ(stream.GetPreferredFrameRect(PixelFormat::kBGRA, 4), Rect());
    EXPECT_THAT(contracts.GetExpressions(),
                ElementsAre("iter != mPreferredFrameRects.end()", "inIndex < iter->second.size()"));
}

TEST_F(VideoStream, APreferredSizeThatNoPictureMayHaveIsNoPreference)
{
    mPlugin.On(kImportCallEnumerateFrameSize,
               [](const PluginCall& inCall)
               {
                   // The plug-in reports success with 16,000 by 16,000, and the stream turns that
                   // into the empty rectangle that also stands for no preference.
                   inCall.Get<FrameSizeRecord>().mWidth = inCall.Get<FrameSizeRecord>().mHeight = 16'000;
                   return kImportResultOk;
               });
    EXPECT_EQ(Open().GetPreferredFrameRect(PixelFormat::kBGRA, 0), Rect());
}

TEST_F(VideoStream, ListsThatNeverEndAreCutOff)
{
    EXPECT_THAT(Open().GetPixelFormats(), ElementsAre(PixelFormat::kBGRA));

    // With this answer to every call no size is the last one, so the stream has to stop by itself
    // after 256.
    mPlugin.Answer(kImportCallEnumerateFrameSize, kImportResultContinue);
    EXPECT_EQ(Open().GetPreferredFrameRectCount(PixelFormat::kBGRA), 256U);

    mPlugin.On(kImportCallEnumerateFrameSize, nullptr);
    mPlugin.On(kImportCallEnumeratePixelFormat,
               [](const PluginCall& inCall)
               {
                   // The same format comes back for every number. The 256 entries expected below
                   // show that repeated formats are kept and count towards the limit.
                   inCall.Get<PixelFormatRecord>().mPixelFormat = kOtherFormat;
                   return kImportResultOk;
               });
    EXPECT_EQ(Open().GetPixelFormats().size(), 256U);
}

TEST_F(VideoStream, FullSizeVideoMovesAndHasAtLeast640By480Pixels)
{
    // Both limits are inclusive: 640x480 passes, and one pixel less in either direction fails. A
    // still fails even at full size.
    EXPECT_TRUE(Open({.mWidth = 640, .mHeight = 480}).IsFullSizeFileVideo());
    EXPECT_FALSE(Open({.mWidth = 639, .mHeight = 480}).IsFullSizeFileVideo());
    EXPECT_FALSE(Open({.mWidth = 640, .mHeight = 479}).IsFullSizeFileVideo());
    EXPECT_FALSE(Open({.mWidth = 640, .mHeight = 480, .mIsStill = true}).IsFullSizeFileVideo());
}

TEST_F(VideoStream, OnlyATitleHasALayout)
{
    mPlugin.On(kImportCallQueryRollCrawl,
               [](const PluginCall& inCall)
               {
                   auto& record = inCall.Get<RollCrawlInfoRecord>();
                   // This must be read first, because the assignment below replaces the whole
                   // record.
                   const bool hasContext = record.mContext != nullptr;
                   record = {nullptr, nullptr, 0b1010, 1, 2, 3, 4, 5};
                   return hasContext ? kImportResultOk : kImportResultCode12;
               });
    TWL::RollCrawlInfo info;
    EXPECT_EQ(Open().GetRollCrawlInfo({1}, info), kKRUnsupported);
    // Open has cleared the recorded calls, so the zero proves that an ordinary clip is refused
    // without asking the plug-in.
    EXPECT_EQ(mPlugin.CountCalls(kImportCallQueryRollCrawl), 0);

    auto& title = Open({}, [](FileInfoRecord& ioInfo) { ioInfo.mIsRollCrawl = 1; });
    // The handler fills the record in even when it refuses, so the default info expected next
    // shows that a refused record is not copied out.
    EXPECT_EQ(title.GetRollCrawlInfo({}, info), kKRUnsupported);
    EXPECT_EQ(info, TWL::RollCrawlInfo());
    EXPECT_EQ(title.GetRollCrawlInfo({1}, info), kKRSuccess);
    // The expected flags are not the bits of 0b1010 read straight in either direction, so the
    // order of the flags differs from that of the bits.
    EXPECT_EQ(info, (TWL::RollCrawlInfo{{false, true, true, false}, {1, 2, 3, 4, 5}}));
}

TEST_F(VideoStream, ATitlePageIsDrawnIntoTheDestinationAndNotIntoItsTwin)
{
    auto& title = Open({}, [](FileInfoRecord& ioInfo) { ioInfo.mIsRollCrawl = 1; });
    const auto twin = MakeFrame({5, 5, 7, 8});
    // The page begins as a second reference to the twin's frame and is made writeable before it is
    // drawn into. The zeros read from the twin at the end show that the drawing did not reach what
    // the two had shared.
    auto page = twin;
    PXM::MakeWriteablePixmere(page);
    EXPECT_EQ(title.RenderRollCrawlPage({}, page, 40), kKRUnsupported);

    mPlugin.On(kImportCallDrawRollCrawlPage,
               [](const PluginCall& inCall)
               {
                   const auto& record = inCall.Get<RollCrawlPageRecord>();
                   EXPECT_EQ(record.mPixelFormat, kSDKPixelFormatBGRA);
                   // Rows are mRowBytes apart, which may be more than the pixels take up. Page 40
                   // fills its three rows with 40, 41 and 42, and the frame is read back as 42,
                   // 41, 40, so the plug-in's row 0 is the last row of the frame.
                   for (int row = 0; row < record.mHeight; ++row)
                       std::fill_n(static_cast<std::uint8_t*>(record.mPixels) + row * record.mRowBytes,
                                   record.mWidth * sizeof(PXM::Pixel), record.mPage + row);
                   return kImportResultOk;
               });
    EXPECT_EQ(title.RenderRollCrawlPage({}, page, 40), kKRSuccess);
    EXPECT_THAT(ReadColumn(page, &PXM::Pixel::mAlpha, 1), ElementsAre(42, 41, 40));
    EXPECT_THAT(ReadColumn(twin, &PXM::Pixel::mAlpha, 1), ElementsAre(0, 0, 0));
    EXPECT_THROW(title.RenderRollCrawlPage({}, nullptr, 0), KRX::NullInterfaceException);
}
} // namespace
