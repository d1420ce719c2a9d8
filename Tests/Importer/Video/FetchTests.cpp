/*
 * Follows a frame from the plug-in or the cache to the caller, checking time clamping, formats,
 * result codes, ownership of pictures, alpha and field fix-ups, and threads. Tests open a stream
 * with a scripted video, replace or watch the plug-in's fetch handler, and ask through Get, which
 * leaves the picture in mFrame. The plug-in's call log shows whether a frame came from the cache,
 * so several tests clear it after filling the cache. Pictures carry column, row and frame number
 * in blue, green and red, so a single pixel tells which frame was delivered.
 */
#include "Kestwick/MediaManager.h"
#include "Pixmere/RastelConversions.h"
#include "QLN/Inc/Pelorin.h"
#include "System/ThreadPriority.h"
#include "Tests/Importer/Video/VideoFixture.h"

#include <thread>

namespace
{
using namespace Testing;
using KRX::Rect;
using KWK::FieldOrder;
using KWK::PixelFormat;
using PXM::Pixel;
using testing::Each;
using testing::ElementsAre;

class FrameFetch : public VideoFixture
{
protected:
    /// The plug-in hands over this very frame, which the test goes on holding.
    void Serve(const KWK::VideoFrameRef& inFrame)
    {
        // Each call wraps the same frame in a new rastel and copies no pixels itself. The test can
        // thus compare addresses to see whether the stream made a copy.
        mPlugin.On(kImportCallFetchFrame,
                   [=](const PluginCall& inCall)
                   {
                       *inCall.Get<FrameRequestRecord>().mRastelOut = PXM::NewRastelFromVideoFrame(inFrame);
                       return kImportResultOk;
                   });
    }

    // Alpha is stored upside down, so a plug-in value of 55 must reach the caller as 255 - 55 =
    // 200. A second inversion would give 55 again, which is how the tests catch it.
    static void InvertedAlpha(FileInfoRecord& ioInfo)
    {
        ioInfo.mAlphaType = kSDKAlphaStraight;
        ioInfo.mAlphaInverted = 1;
    }
};

TEST_F(FrameFetch, ThePluginIsAskedForTheClampedTimeInTheCallersFormats)
{
    Open();
    Watch<FrameRequestRecord>(kImportCallFetchFrame,
                              [&](const FrameRequestRecord& inRecord)
                              {
                                  EXPECT_EQ(inRecord.mTime, At(99).GetTicks());
                                  EXPECT_NE(inRecord.mPrivateData, nullptr);
                                  // An assertion rather than an expectation, because the lines
                                  // below index the array.
                                  ASSERT_EQ(inRecord.mFormatCount, 2);
                                  // Only the size of the bounds is passed on: 31 - 1 = 30 wide and
                                  // 42 - 2 = 40 high. The origin is dropped.
                                  EXPECT_THAT(inRecord.mFormats[0], testing::FieldsAre(30, 40, kSDKPixelFormatBGRA));
                                  EXPECT_THAT(inRecord.mFormats[1], testing::FieldsAre(0, 0, kSDKPixelFormatAny));
                              });
    ASSERT_EQ(Get(5000, {{PixelFormat::kBGRA, {1, 2, 31, 42}}, kAnyFormat}), kKRSuccess);
    EXPECT_EQ(PXM::ReadPixels(mFrame)[7][3], (Pixel{3, 7, 99, 255}));
}

TEST_F(FrameFetch, AStreamShorterThanAFrameStillShowsFrameZero)
{
    // One frame lasts 1000 units and the stream 999, which makes zero whole frames. Clamping to
    // the last frame must not end up at -1.
    Open({.mScale = 25'000, .mSampleSize = 1000}, [](FileInfoRecord& ioInfo) { ioInfo.mDuration = 999; });
    ASSERT_EQ(Get(3), kKRSuccess);
    EXPECT_EQ(TopLeft(mFrame).mRed, 0);
}

TEST_F(FrameFetch, AFrameInAnotherFormatIsHandedOverWithAPlainSuccess)
{
    Open();
    EXPECT_EQ(Get(1, {}), kKRSuccess);
    EXPECT_EQ(Get(1, {{PixelFormat::kBGRA, {}}}), kKRSuccess);
    // No frame of 720 by 480 exists, so the stream's own size is delivered under kKRNoError. An
    // empty list or empty bounds ask for no particular size and get kKRSuccess.
    EXPECT_EQ(Get(1, {{PixelFormat::kBGRA, Rect::OfSize(720, 480)}}), kKRNoError);
    EXPECT_EQ(mFrame->GetBounds(), kBounds);
}

TEST_F(FrameFetch, WithoutAWayToTheFrameThePluginIsNotCalled)
{
    Open();
    // Passing true rules out the synchronous fetch, and this stream has no asynchronous one. The
    // second stream may be fetched from synchronously but cannot do it.
    EXPECT_EQ(Get(0, {kOwnFormat}, true), kKRPluginCallFailed);
    Open({.mCanFetchFrames = false});
    EXPECT_EQ(Get(0), kKRPluginCallFailed);
    EXPECT_THAT(mPlugin.GetSelectors(), testing::IsEmpty());
}

TEST_F(FrameFetch, SuccessWithoutALivePictureIsFrameNotAvailable)
{
    Open();
    const RastelHand stale = mPlugin.MakeRastel(0);
    PXM::DisposeRastelFromPixmere(stale);
    // A null handle, one whose rastel is already disposed of, and a number that was never a
    // handle. The plug-in reports success each time, so the stream has to check the handle itself.
    for (const RastelHand handle : {RastelHand(), stale, reinterpret_cast<RastelHand>(0xBAD)})
    {
        mPlugin.On(kImportCallFetchFrame,
                   [=](const PluginCall& inCall)
                   {
                       *inCall.Get<FrameRequestRecord>().mRastelOut = handle;
                       return kImportResultOk;
                   });
        EXPECT_EQ(Get(0), kKRFrameNotAvailable);
        EXPECT_FALSE(mFrame);
    }
}

TEST_F(FrameFetch, APictureLeftByAFailedCallIsDisposedOf)
{
    Open();
    RastelHand left = nullptr;
    mPlugin.On(kImportCallFetchFrame,
               [&](const PluginCall& inCall)
               {
                   *inCall.Get<FrameRequestRecord>().mRastelOut = left = mPlugin.MakeRastel(0);
                   return kImportResultCancelled;
               });
    EXPECT_EQ(Get(0), kKRCancelled);
    EXPECT_FALSE(mFrame);
    EXPECT_FALSE(PXM::GetPixmereFromRastel(left));
}

TEST_F(FrameFetch, ABackgroundThreadRunsAtNormalPriorityForTheCallOnly)
{
    using enum System::ThreadPriority;
    Open();
    std::vector<System::ThreadPriority> during;
    Watch<FrameRequestRecord>(kImportCallFetchFrame, [&](auto&) { during.push_back(System::GetThreadPriority()); });
    for (const auto priority : {kBelowNormal, kAboveNormal})
    {
        const System::ScopedThreadPriority scope(priority);
        EXPECT_EQ(Get(0), kKRSuccess);
        EXPECT_EQ(System::GetThreadPriority(), priority);
    }
    // Below normal is raised to normal for the call, while above normal is left alone. Two entries
    // also show that the second Get of frame 0 reached the plug-in again.
    EXPECT_THAT(during, ElementsAre(kNormal, kAboveNormal));
}

TEST_F(FrameFetch, FieldsAspectAndAlphaBoundsAreSetWithoutACopyOfThePixels)
{
    Open({.mIsStill = true},
         [](FileInfoRecord& ioInfo)
         {
             ioInfo.mAlphaType = kSDKAlphaStraight;
             ioInfo.mFieldType = kSDKFieldLowerFirst;
             ioInfo.mParNumerator = 2;
             ioInfo.mParDenominator = 1;
         });
    const auto original = MakeFrame(kBounds);
    PXM::WritePixels(original)[2][5].mAlpha = 9;
    Serve(original);

    ASSERT_EQ(Get(0), kKRSuccess);
    // Equal addresses prove that the pixels are shared. The field type and alpha bounds of the
    // original stay as they were, so the stream must set them on a separate frame object.
    EXPECT_EQ(PXM::ReadPixels(mFrame)[0].data(), PXM::ReadPixels(original)[0].data());
    EXPECT_EQ(mFrame->GetFieldType(), FieldOrder::kLowerFirst);
    EXPECT_EQ(mFrame->GetSecondFieldType(), FieldOrder::kLowerFirst);
    EXPECT_EQ(mFrame->GetPixelAspectRatio(), KWK::PixelAspectRatio(2, 1));
    // The one pixel with alpha is at column 5, row 2; right and bottom are exclusive, hence 6 and
    // 3.
    EXPECT_EQ(mFrame->GetAlphaBounds(), (Rect{5, 2, 6, 3}));
    EXPECT_EQ(original->GetFieldType(), FieldOrder::kProgressive);
    EXPECT_EQ(original->GetAlphaBounds(), kBounds);
}

TEST_F(FrameFetch, AStreamWithoutAlphaIsOpaqueAndIsCopiedOnlyIfItWasNot)
{
    Open();
    const auto original = MakeFrame(kBounds, [](int, int) { return Pixel{1, 2, 3, 255}; });
    Serve(original);
    ASSERT_EQ(Get(0), kKRSuccess);
    EXPECT_EQ(mFrame->GetAlphaType(), KWK::AlphaType::kNone);
    EXPECT_EQ(PXM::ReadPixels(mFrame)[0].data(), PXM::ReadPixels(original)[0].data());

    // A single pixel that is not opaque is enough to force a copy. The original must keep its 4,
    // because the plug-in's side still holds that frame.
    PXM::WritePixels(original)[7][15].mAlpha = 4;
    ASSERT_EQ(Get(0), kKRSuccess);
    EXPECT_EQ(PXM::ReadPixels(mFrame)[7][15], (Pixel{1, 2, 3, 255}));
    EXPECT_EQ(PXM::ReadPixels(original)[7][15].mAlpha, 4);
}

TEST_F(FrameFetch, InvertedAlphaIsInvertedOnceOnEveryRoad)
{
    for (const bool canFetch : {true, false})
    {
        SCOPED_TRACE(canFetch);
        auto& stream = Open({.mCanFetchFrames = canFetch, .mPixel = WithAlpha(55)}, InvertedAlpha);
        stream.FetchAndCacheFrame(At(1), {}, kOwnFormat, kNoHint);
        // The synchronous fetch is forbidden, so this frame can only be the one cached by the line
        // above, whether it was fetched or drawn.
        ASSERT_EQ(Get(1, {kOwnFormat}, true), kKRSuccess);
        EXPECT_EQ(TopLeft(mFrame).mAlpha, 200);

        // From the cache, and then from the plug-in into a frame that has been drawn before.
        const auto destination = MakeFrame(kBounds);
        for (const int frame : {1, 2})
        {
            ASSERT_EQ(stream.RenderFrameInto(At(frame), {}, destination, {}), kKRNoError);
            EXPECT_EQ(TopLeft(destination).mAlpha, 200);
        }
        // The loop has left frame 2 in destination with its alpha already inverted. Storing it and
        // reading it back must not invert it again.
        ASSERT_EQ(stream.AddFrameToCache(destination, 2), kKRSuccess);
        ASSERT_EQ(Get(2, {kOwnFormat}, true), kKRSuccess);
        EXPECT_EQ(TopLeft(mFrame).mAlpha, 200);
    }
}

TEST_F(FrameFetch, APluginMayHandOverWhatItCachedOrWhatItFoundInTheCache)
{
    Open({.mPixel = WithAlpha(55)}, InvertedAlpha);
    const auto& cache = mPlugin.GetSuite<RastelCacheSuite>(kRastelCacheSuiteName);
    mPlugin.On(kImportCallFetchFrame,
               [&, id = mPlugin.GetCallbackInstanceID()](const PluginCall& inCall)
               {
                   const FrameFormatRequest format{kBounds.GetWidth(), kBounds.GetHeight(), kSDKPixelFormatBGRA};
                   RastelHand& rastel = *inCall.Get<FrameRequestRecord>().mRastelOut;
                   // On a miss the plug-in makes frame 4, caches it and hands over that same
                   // rastel; on a hit the suite fills in the rastel.
                   if (cache.FindCachedFrame(id, 0, 4, 1, &format, &rastel) != kSuiteResultOk)
                       cache.CacheFrame(id, 0, rastel = mPlugin.MakeRastel(4), 4);
                   return kImportResultOk;
               });
    for (const TWL::FrameFormat& format : {kAnyFormat, kAnyFormat, kOwnFormat})
    {
        ASSERT_EQ(Get(4, {format}), kKRSuccess);
        EXPECT_EQ(TopLeft(mFrame).mAlpha, 200);
    }
    // Three requests cost two calls. The first fills the cache and the second, in any format,
    // still asks the plug-in, which finds its own frame. The third names the exact format and is
    // served without a call.
    EXPECT_EQ(mPlugin.CountCalls(kImportCallFetchFrame), 2);
}

TEST_F(FrameFetch, OnlyWhatWasCachedIsServedFromTheCacheWithTheCurrentFieldType)
{
    auto& stream = Open();
    ASSERT_EQ(Get(3), kKRSuccess);
    // Get has just delivered frame 3, but a plain fetch does not store it.
    EXPECT_EQ(stream.GetFrameFromCache(mFrame, 3, {kOwnFormat}), kKRFrameNotAvailable);

    stream.FetchAndCacheFrame(At(3), {}, kOwnFormat, kNoHint);
    stream.SetFieldType(FieldOrder::kUpperFirst);
    mPlugin.ClearCalls();
    ASSERT_EQ(Get(3), kKRSuccess);
    EXPECT_THAT(mPlugin.GetSelectors(), testing::IsEmpty());
    EXPECT_EQ(TopLeft(mFrame).mRed, 3);
    EXPECT_EQ(mFrame->GetFieldType(), FieldOrder::kUpperFirst);

    ASSERT_EQ(stream.GetFrameFromCache(mFrame, 3, {kOwnFormat}), kKRSuccess);
    // The cache keeps the frame without the stream's present field type. Get adds that on the way
    // out, so a change of type needs no purge.
    EXPECT_NE(mFrame->GetFieldType(), FieldOrder::kUpperFirst);
    EXPECT_THROW(stream.AddFrameToCache(nullptr, 0), KRX::NullInterfaceException);
}

TEST_F(FrameFetch, ALaterStillOfASequenceComesFromTheCacheOnceItIsThere)
{
    mPlugin.MakeVideo({.mIsStill = true});
    const KRX::String first = mPlugin.MakeFile(u"Shot1");
    mPlugin.MakeFile(u"Shot2");
    mPlugin.MakeFile(u"Shot3");
    mClip = mLibrary.Import(first, {.mAsNumberedStills = true});
    mStream = mClip.GetVideo<QLN::VideoImporterStream>();
    EXPECT_TRUE(KRX::ResultFailed(Get(2, {kOwnFormat}, true)));

    mStream->FetchAndCacheFrame(At(2), {}, kOwnFormat, kNoHint);
    const Pixel marked{.mRed = 77, .mAlpha = Pixel::kOpaque};
    // Red 77 is a value the plug-in would not draw for frame 1, so finding it below proves that
    // the stored frame was used.
    mStream->AddFrameToCache(MakeFrame(kBounds, [&](auto, auto) { return marked; }), 1);
    mPlugin.ClearCalls();
    EXPECT_EQ(Get(2, {kOwnFormat}, true), kKRSuccess);
    EXPECT_EQ(Get(1), kKRSuccess);
    EXPECT_EQ(TopLeft(mFrame), marked);
    EXPECT_THAT(mPlugin.GetSelectors(), testing::IsEmpty()) << "no still's file was opened";
}

TEST_F(FrameFetch, APluginThatOnlyDrawsIsCachedAtItsPreferredSizeOrElseAtItsOwn)
{
    // This plug-in cannot hand over frames, so the later Get succeeds only because drawing has put
    // one in the cache. Without a preferred size that frame has the stream's own size.
    Open({.mCanFetchFrames = false}).FetchAndCacheFrame(At(6), {}, {}, kNoHint);
    ASSERT_EQ(Get(6), kKRSuccess);
    EXPECT_THAT(FramesOfRows(mFrame), Each(6));

    mPlugin.On(kImportCallEnumerateFrameSize,
               [](const PluginCall& inCall)
               {
                   inCall.Get<FrameSizeRecord>().mWidth = inCall.Get<FrameSizeRecord>().mHeight = 3;
                   return kImportResultOk;
               });
    Open({.mCanFetchFrames = false}).FetchAndCacheFrame(At(6), {}, {}, kNoHint);
    // The plug-in now prefers 3 by 3, and the cached frame is found under exactly that size.
    EXPECT_EQ(Get(6, {{PixelFormat::kBGRA, Rect::OfSize(3, 3)}}), kKRSuccess);
}

TEST_F(FrameFetch, ThreadsFetchCacheAndRenderWhileFramesArePurged)
{
    auto& stream = Open({.mPixel = WithAlpha(55)}, InvertedAlpha);
    const auto manager = KWK::GetMediaManager();
    const std::size_t budget = manager->GetBudget();
    manager->SetBudget(4000);
    const auto work = [&](int inThread)
    {
        for (int i = 0; i < 200; ++i)
        {
            // Threads other than the first ask for a different frame than the one they have just
            // cached: with i = 5, thread 3 caches frame 5 and asks for frame 1.
            const int number = (i + inThread) % 7;
            KWK::VideoFrameRef frame = MakeFrame(kBounds);
            stream.SetFieldType(i % 2 == 0 ? FieldOrder::kUpperFirst : FieldOrder::kLowerFirst);
            stream.FetchAndCacheFrame(At(i % 7), {}, kOwnFormat, kNoHint);
            ASSERT_GE(inThread % 2 == 0 ? stream.GetFrame(At(number), {kOwnFormat}, kNoHint, {}, false, frame)
                                        : stream.RenderFrameInto(At(number), {}, frame, {}),
                      0);
            ASSERT_EQ(TopLeft(frame), (Pixel{0, 0, std::uint8_t(number), 200}));
            // The frame may share its pixels with the cache. Without its own copy, the write below
            // would blacken a pixel that other threads are comparing.
            PXM::MakeWriteablePixmere(frame);
            PXM::WritePixels(frame)[0][0] = {};
        }
    };
    {
        // The inner scope joins the threads when the vector is destroyed, so the budget is
        // restored only after the last of them is done.
        std::vector<std::jthread> threads;
        for (int thread = 0; thread < 4; ++thread)
            threads.emplace_back(work, thread);
    }
    manager->SetBudget(budget);
}

TEST(VideoSourceFrameCache, FindsOnlyItsOwnFramesInExactlyTheirFormatAndTellsOfEachStore)
{
    // Static, so that the lambda can count without a capture. The exchange below sets it back to
    // zero for a repeated run.
    static int sNotifications = 0;
    const auto cache = KRX::MakeRef<QLN::VideoSourceFrameCache>();
    const auto frame = MakeFrame(Rect::OfSize(6, 4));
    const TWL::FrameFormat exact{PixelFormat::kBGRA, frame->GetBounds()};
    QLN::Pelorin::SetNotificationForImporterFrameCaching([] { ++sNotifications; });
    cache->CacheFrame(12, frame, u"Clip");
    // The notification is set for the whole process and not for one cache, so it is taken away
    // again. The second store then goes uncounted, which leaves 1.
    QLN::Pelorin::SetNotificationForImporterFrameCaching(nullptr);
    cache->CacheFrame(14, frame, u"Clip");
    EXPECT_EQ(std::exchange(sNotifications, 0), 1);

    // The formats are tried as alternatives: the first does not match, the second does.
    EXPECT_EQ(cache->FindFrame(12, {{PixelFormat{0x32767579}, frame->GetBounds()}, exact}), frame);
    EXPECT_FALSE(cache->FindFrame(13, {exact}));
    // Empty bounds and kAny are not wildcards here; format and bounds must both be equal.
    EXPECT_FALSE(cache->FindFrame(12, {{PixelFormat::kBGRA, {}}, {PixelFormat::kAny, frame->GetBounds()}}));
    EXPECT_FALSE(KRX::MakeRef<QLN::VideoSourceFrameCache>()->FindFrame(12, {exact}));
}
} // namespace
