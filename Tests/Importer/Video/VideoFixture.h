#pragma once

#include "Src/Importer/VideoImporterStream.h"
#include "Tests/Support/Frames.h"
#include "Tests/Support/StartedLibrary.h"

#include <gmock/gmock.h>

namespace Testing
{
/// A scripted plug-in whose pictures have the frame's number in red, the row in green and the column in blue.
class VideoFixture : public testing::Test
{
protected:
    static constexpr KRX::Rect kBounds = KRX::Rect::OfSize(16, 8); ///< Those of the default TestVideo.
    static constexpr TWL::FrameFormat kOwnFormat{KWK::PixelFormat::kBGRA, kBounds};
    static constexpr TWL::FrameFormat kAnyFormat{KWK::PixelFormat::kAny, {}};
    static constexpr KWK::FieldOrder kNoHint = KWK::FieldOrder::kUnknown;

    /// Imports another file of such video, with what the change adds to the plug-in's description of it.
    QLN::VideoImporterStream& Open(const TestVideo& inVideo = {}, std::function<void(FileInfoRecord&)> inChange = {})
    {
        mPlugin.MakeVideo(inVideo);
        mChange = std::move(inChange);
        mClip = mLibrary.Import(mPlugin.MakeFile(KRX::String(++mFileCount, u'x')));
        mStream = mClip.GetVideo<QLN::VideoImporterStream>();
        mPlugin.ClearCalls();
        return *mStream;
    }

    KRX::Time At(std::int64_t inFrame) const { return KRX::Time::FromFrames(inFrame, mStream->GetFrameRate()); }

    /// Leaves the frame in mFrame.
    KRX::Result Get(std::int64_t inFrame, const TWL::FrameFormats& inFormats = {kOwnFormat},
                    bool inCacheOrAsyncOnly = false)
    {
        mFrame = nullptr;
        return mStream->GetFrame(At(inFrame), inFormats, kNoHint, {}, inCacheOrAsyncOnly, mFrame);
    }

    static PXM::Pixel TopLeft(const KWK::VideoFrameRef& inFrame) { return PXM::ReadPixels(inFrame)[0][0]; }

    /// Which frame each row is from.
    static std::vector<int> FramesOfRows(const KWK::VideoFrameRef& inFrame)
    {
        return ReadColumn(inFrame, &PXM::Pixel::mRed);
    }

    /// The usual pattern with another alpha.
    static PixelFunction WithAlpha(std::uint32_t inAlpha)
    {
        return [=](std::int64_t inFrame, std::int32_t inX, std::int32_t inY)
        { return (PatternPixel(inFrame, inX, inY) & 0xFFFFFF) | inAlpha << 24; };
    }

    /// Lets the test see a selector's record before the plug-in does its usual work.
    template <class Record>
    void Watch(std::int32_t inSelector, std::function<void(const Record&)> inWatcher)
    {
        mPlugin.On(inSelector,
                   [=, this](const PluginCall& inCall)
                   {
                       inWatcher(inCall.Get<Record>());
                       return mPlugin.CallDefault(inCall);
                   });
    }

    void SetUp() override
    {
        mPlugin.Describe([this](FileInfoRecord& ioInfo) { mChange ? mChange(ioInfo) : void(); });
    }

    StartedLibrary mLibrary;
    ScriptedPlugin& mPlugin = mLibrary.AddPlugin();
    Imported mClip;
    KRX::InterfaceRef<QLN::VideoImporterStream> mStream;
    KWK::VideoFrameRef mFrame;

private:
    std::function<void(FileInfoRecord&)> mChange;
    std::size_t mFileCount = 0;
};
} // namespace Testing
