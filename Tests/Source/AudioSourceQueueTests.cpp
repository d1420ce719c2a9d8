/*
 * Checks how sources that conform audio pass through the work queue: their order, and what
 * halting, pausing, flushing and stopping do to them. Worker threads do the passes, so many tests
 * block a clip's stream with HoldFrom, act while the worker is stuck in that read, and let it go
 * with HoldFrom(std::nullopt). The outcome is then judged by the stream's read count, the posted
 * messages and the files in the cache. The deferred processing queue is shared, so a test that
 * pauses it resumes it before it ends.
 */
#include "QLNFoundation/WorkQueues.h"
#include "Tests/Source/SourceTest.h"

#include <future>

namespace Testing
{
namespace
{
using namespace QLN;

class ConformQueue : public SourceTest
{
protected:
    // Ten frames fit in one block, so by default a single step finishes the source.
    SourceRef Named(const KRX::String& inName, FakeAudioSource::Options inAudio = {.mFrameCount = 10}) const
    {
        Clip clip(std::move(inAudio));
        clip.mName = inName;
        return Conformed(clip);
    }

    /// Queues a source of three blocks, and returns when a worker is inside its first.
    SourceRef StartAndHold(const Clip& inClip) const
    {
        SourceRef source = Conformed(inClip);
        // The hold has to be set before the start, or a worker could be past the first read before
        // the caller acts.
        inClip.mStream->HoldFrom(0);
        source->StartProcessing();
        inClip.mStream->WaitUntilHeld();
        return source;
    }

    // Two clips, since each has a stream of its own to hold and audio of its own, so neither
    // source waits for the other's files.
    const Clip mFirst{{.mFrameCount = 3 * kBlock}};
    const Clip mSecond{{.mFrameCount = 3 * kBlock}};
};

TEST_F(ConformQueue, RunsSourcesInTheOrderAskedFor)
{
    // With the workers paused, this thread takes the entries one by one.
    GetDeferredMediaProcessingQueue().Pause();
    // Two blocks, the first of them done here, so that one more turn finishes this source.
    const SourceRef begun = Named(u"begun", {.mFrameCount = kBlock + 1});
    RunSteps(*begun, 1);
    begun->StartProcessingFirst();
    const SourceRef halted = Named(u"halted");
    const SourceRef moved = Named(u"moved");
    for (const SourceRef& source : {Named(u"early"), halted, moved, Named(u"late")})
        source->StartProcessing();
    // Goes ahead of begun, which gives first, begun, early, halted, moved, late. After this line
    // nothing but the queue keeps the source alive.
    Named(u"first")->StartProcessingFirst();
    // This one goes to the front. The expected order shows that the same call leaves begun, whose
    // pass is under way, in its place, and doesn't bring halted back.
    moved->PrioritizeProcessing();
    begun->PrioritizeProcessing();
    halted->HaltProcessing();
    halted->PrioritizeProcessing();

    // One turn for each of the six sources started; the halted one posts no message, which leaves
    // five names.
    for (int entry = 0; entry < 6; ++entry)
        mQueue->Execute();
    GetDeferredMediaProcessingQueue().Resume();

    KRX::String order;
    for (const auto& message : mMessages.Get<AudioConformationFinished>())
        order += message.mName + u' ';
    EXPECT_EQ(order, u"moved first begun early late ");
}

TEST_F(ConformQueue, HaltCancelsARunningSourceBeforeItsNextBlock)
{
    const SourceRef source = StartAndHold(mFirst);
    source->HaltProcessing();
    mFirst.mStream->HoldFrom(std::nullopt);
    WaitForWorkers();
    // The single read is the one under way when the halt came; the second and third blocks are not
    // begun.
    EXPECT_EQ(mFirst.mStream->GetReadCount(), 1);
    EXPECT_THAT(mMessages.Get<AudioConformationFinished>(), testing::SizeIs(1));

    // A halt isn't final: a new start takes the pass to its end.
    source->StartProcessing();
    WaitForWorkers();
    EXPECT_TRUE(source->IsComplete(false));
}

TEST_F(ConformQueue, PauseStopsAfterTheBlockAndAFlushStillReturns)
{
    const SourceRef source = StartAndHold(mFirst);
    mQueue->SetPaused(true);
    mFirst.mStream->HoldFrom(std::nullopt);
    // Waits until the first block is done, so that the flush meets a source stopped between two
    // blocks.
    ASSERT_TRUE(PumpUntil([&] { return source->GetProcessedDuration() > KRX::kTime_Zero; }));

    mQueue->Flush(false);
    EXPECT_EQ(mFirst.mStream->GetReadCount(), 1);
    EXPECT_THAT(mMessages.Get<AudioConformationFinished>(), testing::SizeIs(1));

    // The queue stays stopped until it is paused or resumed.
    source->StartProcessing();
    WaitForWorkers();
    EXPECT_EQ(mFirst.mStream->GetReadCount(), 1);
    mQueue->SetPaused(true);
    source->StartProcessing();
    mQueue->SetPaused(false);
    WaitForWorkers();
    EXPECT_TRUE(source->IsComplete(false));
}

TEST_F(ConformQueue, FlushEndsASourceThatRunsAndWaitsOnlyOnce)
{
    const SourceRef source = StartAndHold(mFirst);
    // With the deferred queue paused, the second request stays queued while the first run is still
    // held, so the flush finds one source in both places.
    GetDeferredMediaProcessingQueue().Pause();
    source->StartProcessingFirst();
    mQueue->SetPaused(true);
    mFirst.mStream->HoldFrom(std::nullopt);
    ASSERT_TRUE(PumpUntil([&] { return source->GetProcessedDuration() > KRX::kTime_Zero; }));

    mQueue->Flush(false);
    EXPECT_THAT(mMessages.Get<AudioConformationFinished>(), testing::SizeIs(1));
    GetDeferredMediaProcessingQueue().Resume();
}

TEST_F(ConformQueue, FlushWaitsForEveryWorkerEvenIfTheQueueIsResumedMeanwhile)
{
    // The returned sources are dropped here, which the empty cache at the end relies on.
    StartAndHold(mFirst);
    StartAndHold(mSecond);
    GetDeferredMediaProcessingQueue().Pause();
    Named(u"waiting")->StartProcessing();

    auto flush = std::async(std::launch::async, [&] { mQueue->Flush(false); });
    // The queued source has no worker to wait for, so its message comes first.
    EXPECT_EQ(mMessages.WaitFor<AudioConformationFinished>()->mName, u"waiting");
    mQueue->SetPaused(false);
    mFirst.mStream->HoldFrom(std::nullopt);
    EXPECT_TRUE(mMessages.WaitFor<AudioConformationFinished>(2));
    // mSecond is still held, so the flush can't have returned, although the queue was resumed and
    // mFirst has ended.
    EXPECT_EQ(flush.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    mSecond.mStream->HoldFrom(std::nullopt);
    flush.get();
    // One read for each clip: the resume let neither pass go on to its second block.
    EXPECT_EQ(mFirst.mStream->GetReadCount() + mSecond.mStream->GetReadCount(), 2);
    EXPECT_EQ(ListCache(), Names()) << "the sources are gone, and their files with them";
    GetDeferredMediaProcessingQueue().Resume();
}

TEST_F(ConformQueue, PassesOverOneSequentialStreamTakeTurns)
{
    Clip clip({.mFrameCount = 3 * kBlock, .mAccess = Access::kSequentialOnly});
    const SourceRef first = StartAndHold(clip);
    // Another rate means other files, so the second source doesn't wait for the first one's pair
    // but competes for the one stream.
    clip.mRate = KRX::kFrameRate_Audio32000;
    const SourceRef second = Conformed(clip);
    second->StartProcessing();
    clip.mStream->HoldFrom(std::nullopt);
    WaitForWorkers();
    EXPECT_TRUE(first->IsComplete(false) && second->IsComplete(false));
    // One rewind for each pass; passes that mixed their blocks would need more.
    EXPECT_EQ(clip.mStream->GetRewindCount(), 2);
}

TEST_F(ConformQueue, PassesOverTwoSequentialStreamsRunSideBySide)
{
    const Clip held({.mFrameCount = 3 * kBlock, .mAccess = Access::kSequentialOnly});
    const Clip other({.mFrameCount = 3 * kBlock, .mAccess = Access::kSequentialOnly});
    const SourceRef first = StartAndHold(held);
    const SourceRef second = Conformed(other);
    second->StartProcessing();
    // Watches the second source alone, since the first can't end until its stream is let go.
    EXPECT_TRUE(PumpUntil([&] { return second->IsComplete(false); }));
    EXPECT_EQ(held.mStream->GetReadCount(), 1);
    held.mStream->HoldFrom(std::nullopt);
    WaitForWorkers();
    EXPECT_TRUE(first->IsComplete(false));
}

TEST_F(ConformQueue, SourcesMayOutliveShutDownAndRunAfterTheNextStart)
{
    SourceRef doomed = Named(u"doomed");
    const SourceRef kept = Named(u"kept");
    mLibrary.Stop();
    doomed->StartProcessing();
    // The last reference goes on another thread while the library is stopped. get() waits for that
    // thread, so the cache is listed after the files have gone.
    std::async(std::launch::async, [&] { doomed = nullptr; }).get();
    EXPECT_EQ(ListCache(), (Names{"kept 48000.cfa", "kept 48000.pek"}));

    mLibrary.Restart();
    kept->StartProcessing();
    WaitForWorkers();
    EXPECT_TRUE(kept->IsComplete(false));
}

TEST_F(ConformQueue, PostsTheSetUpMessages)
{
    mQueue->PostInitStarted();
    mQueue->PostInitEnded();
    // The extra parentheses keep the macro from splitting its argument at the comma between the
    // template arguments.
    EXPECT_THAT(mMessages.GetIDs(), (AreMessages<AudioConformationInitStarted, AudioConformationInitEnded>()));
}
} // namespace
} // namespace Testing
