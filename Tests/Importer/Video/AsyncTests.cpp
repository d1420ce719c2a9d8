/*
 * Drives the asynchronous road to a frame, where the stream calls a function obtained from the
 * plug-in, and checks when it gives way to the synchronous fetch. OpenAsync hands over Callback
 * with the fixture as its context; Callback logs requests in mRequests and answers as mAnswer and
 * mGivesPicture say. A test may change those two between calls. The red channel then tells which
 * road a picture took.
 */
#include "Tests/Importer/Video/VideoFixture.h"
#include "Tests/Support/ContractRecorder.h"

namespace
{
using namespace Testing;
using testing::ElementsAre;
using testing::FieldsAre;

/// The plug-in's callback hands over pictures that are numbered 100 too high, so that the road taken shows.
class AsyncFrames : public VideoFixture
{
protected:
    static constexpr int kAsyncMark = 100;

    // What the callback saw in one request. mWantsPicture tells whether the record had a place to
    // put a picture, which a prefetch and a cancel do not have.
    struct Request
    {
        std::int32_t mOperation;
        std::int64_t mFrame;
        bool mWantsPicture;
    };

    void OpenAsync(bool inSupportsAsync = true)
    {
        // The callback is handed over whatever inSupportsAsync says, so a stream can lack the
        // declared support and still have something to call.
        mPlugin.On(kImportCallObtainAsyncCallback,
                   [this](const PluginCall& inCall)
                   {
                       inCall.Get<AsyncCallbackRequestRecord>().mCallback = Callback;
                       inCall.Get<AsyncCallbackRequestRecord>().mCallbackContext = this;
                       return kImportResultOk;
                   });
        Open({.mPixel = WithAlpha(0)}, [=](FileInfoRecord& ioInfo) { ioInfo.mSupportsAsync = inSupportsAsync; });
    }

    std::vector<Request> mRequests;
    std::int32_t mAnswer = kAsyncResultOk;
    bool mGivesPicture = true;

private:
    static std::int32_t Callback(std::int32_t inOperation, void* ioData)
    {
        // Must come before the cast, since ioData is read as a frame request only for the other
        // operations. It also keeps flush and release out of mRequests, whose exact contents the
        // tests compare.
        if (inOperation == kAsyncOpFlush || inOperation == kAsyncOpRelease)
            return kAsyncResultOk;
        const auto& record = *static_cast<FrameRequestRecord*>(ioData);
        // Relies on the context given in OpenAsync coming back as the record's mPrivateData.
        auto& self = *static_cast<AsyncFrames*>(record.mPrivateData);
        const std::int64_t frame = KRX::Time::FromTicks(record.mTime).ToFrame64(KRX::kFrameRate_VideoPAL);
        self.mRequests.push_back({inOperation, frame, record.mRastelOut != nullptr});
        if (record.mRastelOut != nullptr && self.mGivesPicture)
            *record.mRastelOut = self.mPlugin.MakeRastel(kAsyncMark + frame);
        return self.mAnswer;
    }
};

TEST_F(AsyncFrames, APrefetchIsClampedAndACancelIsNot)
{
    OpenAsync();
    EXPECT_EQ(mStream->PrefetchFrameAsync(At(500), {kOwnFormat}, kNoHint, {}), kKRNoError);
    mStream->CancelFrameAsync(At(500), {kOwnFormat}, kNoHint, {});
    EXPECT_TRUE(mStream->GetAsyncRequestID(At(500), {kOwnFormat}, kNoHint, {}).IsNull());
    // Prefetching frame 500 arrives as 99, the last frame, while the cancel keeps 500. Asking for
    // the request ID adds no entry.
    EXPECT_THAT(mRequests,
                ElementsAre(FieldsAre(kAsyncOpPrefetchFrame, 99, false), FieldsAre(kAsyncOpCancelFrame, 500, false)));
}

TEST_F(AsyncFrames, AStreamWithoutThemReportsTheContractAndAsksAnyway)
{
    OpenAsync(false);
    const ContractRecorder contracts;
    mAnswer = kAsyncResultUnsupported;
    EXPECT_EQ(mStream->PrefetchFrameAsync(At(1), {}, kNoHint, {}), kKRPluginCallFailed);
    EXPECT_THAT(contracts.GetExpressions(), ElementsAre("SupportsAsyncIO()"));
    EXPECT_EQ(mRequests.size(), 1U);
}

TEST_F(AsyncFrames, TheCallbackIsPreferredAndItsPictureIsFixedUp)
{
    OpenAsync();
    for (const TWL::FrameFormats& formats : {TWL::FrameFormats{kOwnFormat}, {TWL::FrameFormat()}, {}})
    {
        ASSERT_EQ(Get(7, formats), kKRNoError);
        // Column 1, row 2 and red 107 for frame 7 of the callback. The plug-in draws alpha 0, but
        // the stream declares no alpha, so 255 must come out.
        EXPECT_EQ(PXM::ReadPixels(mFrame)[2][1], (PXM::Pixel{1, 2, kAsyncMark + 7, 255}));
    }
    EXPECT_EQ(mPlugin.CountCalls(kImportCallFetchFrame), 0);
}

TEST_F(AsyncFrames, EachFailureFallsBackOnTheSynchronousFetchUnlessThatIsForbidden)
{
    OpenAsync();
    const auto expectFallback = [&](const TWL::FrameFormat& inFormat, KRX::Result inFailure)
    {
        // Passing true forbids the synchronous fetch and so lays bare the failure that the next
        // call hides by falling back. There red is 7 and not 107.
        EXPECT_EQ(Get(7, {inFormat}, true), inFailure);
        ASSERT_GE(Get(7, {inFormat}), 0);
        EXPECT_EQ(TopLeft(mFrame).mRed, 7);
    };
    // The callback does deliver here, but at the stream's own size and not at 1920 by 1080, so its
    // picture is turned down.
    expectFallback({KWK::PixelFormat::kBGRA, KRX::Rect::OfSize(1920, 1080)}, kKRUnsupported);
    mAnswer = kAsyncResultNotReady;
    expectFallback(kOwnFormat, kKRFrameNotAvailable);
    mAnswer = kAsyncResultOk;
    mGivesPicture = false;
    expectFallback(kOwnFormat, kKRFrameNotAvailable);
}
} // namespace
