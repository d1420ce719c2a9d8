/*
 * Checks the two caches that an importer offers: raw frames kept under a single number, and
 * finished frames kept under a stream index and a frame number. Each test starts its own library,
 * imports clips from scripted plug-ins and asks the importer directly. What the raw cache holds is
 * also read from the media manager's byte count, which shows whether a frame was really stored or
 * dropped.
 */
#include "Kestwick/MediaManager.h"
#include "Pixmere/FrameMemory.h"
#include "QLN/Inc/Importer/Importer.h"
#include "Tarnwell/VideoSource.h"
#include "Tests/Support/Frames.h"
#include "Tests/Support/StartedLibrary.h"

#include <gtest/gtest.h>

namespace QLN
{
namespace
{
using RawFrame = KRX::InterfaceRef<PXM::IVideoFrameMemoryAccess>;

constexpr KRX::Rect kBounds = KRX::Rect::OfSize(16, 8);

TEST(ImporterCaches, RawFrameStaysUnderItsKeyUntilItIsClearedOrPurged)
{
    Testing::StartedLibrary library;
    const auto importer = library.Import(library.AddPlugin().MakeFile()).As<Importer>();
    const auto manager = KWK::GetMediaManager();
    const std::size_t bytesBefore = manager->GetBytesInUse();
    const RawFrame first = Testing::MakeFrame(kBounds).Query<PXM::IVideoFrameMemoryAccess>();
    const RawFrame second = Testing::MakeFrame(kBounds).Query<PXM::IVideoFrameMemoryAccess>();

    RawFrame found;
    EXPECT_EQ(importer->AddRawFrameToCache(first, 7), kKRSuccess);
    // Key 7 is taken, so this add succeeds but changes nothing: the lookup still gives the first
    // frame, and the byte count has grown by one frame, not two.
    EXPECT_EQ(importer->AddRawFrameToCache(second, 7), kKRSuccess);
    EXPECT_EQ(importer->GetRawFrameFromCache(found, 7), kKRSuccess);
    EXPECT_EQ(importer->GetRawFrameFromCache(found, 8), kKRNotInCache);
    EXPECT_EQ(found, first);
    EXPECT_EQ(manager->GetBytesInUse(), bytesBefore + first->GetMemorySize());

    importer->ClearRawDataCache();
    EXPECT_EQ(manager->GetBytesInUse(), bytesBefore);
    // With the key free again, the same frame that was passed over before is now stored.
    importer->AddRawFrameToCache(second, 7);
    EXPECT_EQ(importer->GetRawFrameFromCache(found, 7), kKRSuccess);
    EXPECT_EQ(found, second);

    const std::size_t budget = manager->GetBudget();
    // A budget of zero makes the manager purge what it holds. The old budget comes back at once,
    // so the miss that follows is due to the purge and not to a lasting lack of room.
    manager->SetBudget(0);
    manager->SetBudget(budget);
    EXPECT_EQ(importer->GetRawFrameFromCache(found, 7), kKRNotInCache);
}

TEST(ImporterCaches, FinishedFramesNeedAFileStreamWithVideo)
{
    Testing::StartedLibrary library;
    Testing::ScriptedPlugin& pictures = library.AddPlugin();
    pictures.MakeVideo({.mWidth = kBounds.GetWidth(), .mHeight = kBounds.GetHeight()});
    const auto sound = library.Import(library.AddPlugin().MakeFile()).As<Importer>();
    const auto video = library.Import(pictures.MakeFile()).As<Importer>();
    const TWL::FrameFormats formats{{KWK::PixelFormat::kBGRA, kBounds}};

    KWK::VideoFrameRef found;
    EXPECT_TRUE(KRX::ResultSucceeded(video->AddFrameToCache(Testing::MakeFrame(kBounds), 0, 5)));
    EXPECT_TRUE(KRX::ResultFailed(video->GetFrameFromCache(found, 0, 6, formats)));
    EXPECT_TRUE(KRX::ResultSucceeded(video->GetFrameFromCache(found, 0, 5, formats)));
    ASSERT_TRUE(found);

    // The frame itself is good, as it has just come out of the cache. Only the place is wrong:
    // index 1 of the picture clip, then index 0 of the clip without pictures. Adding reports the
    // same result as looking up.
    EXPECT_EQ(video->AddFrameToCache(found, 1, 5), kKRNotInCache);
    EXPECT_EQ(sound->AddFrameToCache(found, 0, 5), kKRNotInCache);
    EXPECT_EQ(video->GetFrameFromCache(found, 1, 5, formats), kKRNotInCache);
    EXPECT_EQ(sound->GetFrameFromCache(found, 0, 5, formats), kKRNotInCache);
}
} // namespace
} // namespace QLN
