/*
 * Runs deferred indexing jobs through a scripted plug-in and checks them from outside, by the
 * messages on the indexing station, the plug-in's calls and its count of open files. A job takes
 * two requests, one to clone the importer and one to queue the work, unless the plug-in queues it
 * itself while describing the file. Steps run on a worker queue, so what they share with the test
 * body is atomic, and tests wait for a message or an idle queue before they look at results.
 */
#include "QLN/Inc/Importer/ImporterDeferredProcessing.h"
#include "QLN/Inc/Importer/ImporterMessages.h"
#include "QLN/Inc/PauseControl.h"
#include "QLN/Inc/Stations.h"
#include "QLNFoundation/WorkQueues.h"
#include "Src/ManualResetEvent.h"
#include "Tests/Importer/ScriptedFileTest.h"

#include <thread>

namespace Testing
{
namespace
{
using namespace QLN;

class DeferredProcessing : public ScriptedFileTest
{
protected:
    const DeferredProcessingSuite& GetSuite() const
    {
        return mPlugin.GetSuite<DeferredProcessingSuite>(kDeferredProcessingSuiteName);
    }

    /// The plug-in's steps, which are told their number.
    void OnStep(std::function<std::int32_t(int, DeferredStepRecord&)> inStep)
    {
        // The call being handled is already counted, so the first step gets 1. The count belongs
        // to the plug-in and not to a job: a second job goes on from where the first one stopped.
        mPlugin.On(kImportCallDeferredStep, [this, inStep](const PluginCall& inCall)
                   { return inStep(mPlugin.CountCalls(kImportCallDeferredStep), inCall.Get<DeferredStepRecord>()); });
    }

    /// The first request makes the clone, and the second queues its job.
    static void StartJob(const Imported& inClip, std::int32_t inFileStream = 0)
    {
        for (int request = 0; request < 2; ++request)
            inClip.As<IDeferredProcessing>()->QueueDeferredProcessing(inFileStream, 0);
    }

    static void WaitForJobs() { GetDeferredMediaProcessingQueue().WaitUntilIdle(); }

    MessageRecorder mIndexing{kConformedAudioStation};
};

TEST_F(DeferredProcessing, APluginIndexesOnACloneAndTheEditorsImporterIsRefreshed)
{
    std::atomic<bool> isIndexed = false;
    std::atomic<void*> indexedInstance = nullptr;
    mPlugin.Describe(
        [&](FileInfoRecord& ioInfo)
        {
            // The refresh after the job describes the file again. That pass finds isIndexed set,
            // reports 96,000 frames instead of 48,000 and queues no further job.
            const bool wasIndexed = isIndexed;
            ioInfo.mAudioFrames = wasIndexed ? 96'000 : 48'000;
            GetSuite().SetImporterPending(ioInfo.mCallbackInstanceID, !wasIndexed);
            if (!wasIndexed)
                GetSuite().QueueDeferredWork(ioInfo.mCallbackInstanceID, 0, 0);
        });
    OnStep(
        [&](int inStep, DeferredStepRecord& ioRecord)
        {
            indexedInstance = ioRecord.mPrivateData;
            if (inStep == 1)
                ioRecord.mRefreshWhenDone = 1;
            // Step 1 reports 0 / 2 = 0 and step 2 reports 1 / 2 = 0.5. Step 3 leaves the progress
            // alone, so two progress messages are expected and the last holds 0.5.
            if (inStep < 3)
                ioRecord.mProgress = static_cast<float>(inStep - 1) / 2;
            ioRecord.mMoreSteps = inStep < 3;
            isIndexed = inStep == 3;
            return kImportResultOk;
        });
    const Imported clip = Import();
    EXPECT_TRUE(clip->IsPending());
    ASSERT_TRUE(PumpUntil([&] { return !clip->IsPending(); }));
    WaitForJobs();

    EXPECT_THAT(mIndexing.GetIDs(),
                (MessagesAre<IndexingStarted, IndexingProgress, IndexingProgress, IndexingFinished>()));
    EXPECT_EQ(mIndexing.Get<IndexingProgress>().back().mProgress, 0.5F);
    EXPECT_EQ(mIndexing.Get<IndexingFinished>().back().mFileName, u"Clip.scr0");
    EXPECT_EQ(clip.GetAudio<KWK::ISource>()->GetDuration(), KRX::Time(2.0));
    EXPECT_NE(indexedInstance, clip.As<Importer>()->GetInstanceData());
    EXPECT_EQ(mPlugin.CountCalls(kImportCallDisposeFile), 1) << "the clone is gone";
    EXPECT_EQ(Import().mMediaInfo, clip.mMediaInfo) << "and has left the pool as it was";
}

TEST_F(DeferredProcessing, TheFirstRequestOnlyMakesTheCloneWhichKeepsTheFileOpen)
{
    const Imported clip = Import();
    // With the open failing, the first request gets no clone. The second therefore makes it and
    // queues nothing; had a clone been there already, a job would have posted IndexingStarted.
    mPlugin.Answer(kImportCallOpenMedia, kImportResultGeneralFailure);
    clip.As<IDeferredProcessing>()->QueueDeferredProcessing(0, 0);
    mPlugin.ForgetScript();
    clip.As<IDeferredProcessing>()->QueueDeferredProcessing(0, 0);
    WaitForJobs();
    EXPECT_THAT(mIndexing.GetIDs(), testing::IsEmpty());

    clip.As<TWL::IMediaFile>()->Quiet();
    EXPECT_EQ(mPlugin.GetOpenFileCount(), 2);
}

TEST_F(DeferredProcessing, AFailedJobIsReportedAndFinishedWithoutARefresh)
{
    const Imported clip = Import();
    MessageRecorder own(clip->GetStationID());
    OnStep(
        [](int inStep, DeferredStepRecord& ioRecord)
        {
            // Both flags are set to show that a failure overrules them: the job stops without
            // another step, and the clip's own station stays silent.
            ioRecord.mRefreshWhenDone = ioRecord.mMoreSteps = 1;
            return inStep == 1 ? kImportResultGeneralFailure : throw std::runtime_error("A broken plug-in");
        });
    clip.As<IDeferredProcessing>()->QueueDeferredProcessing(0, 0);

    // The plug-in fails, then throws; and there are no such file streams.
    for (const auto& [fileStream, expected] :
         {std::pair(0, kKRUnsupported), {0, kKRFileNotSupported}, {1, kKRFileNotSupported}, {-1, kKRFileNotSupported}})
    {
        mIndexing.Clear();
        clip.As<IDeferredProcessing>()->QueueDeferredProcessing(fileStream, 0);
        WaitForJobs();
        ASSERT_THAT(mIndexing.GetIDs(), (MessagesAre<IndexingStarted, IndexingFailed, IndexingFinished>()));
        EXPECT_EQ(mIndexing.Get<IndexingFailed>().back().mResult, expected);
    }
    EXPECT_THAT(own.GetIDs(), testing::IsEmpty());
}

TEST_F(DeferredProcessing, AWaitingJobGoesWithItsImporter)
{
    // The job queued next can't begin. Its clip is a temporary that dies with that statement, and
    // the clone goes too, so no file is open and the released workers have nothing to report.
    PauseWorkerThreads(true);
    StartJob(Import());
    EXPECT_EQ(mPlugin.GetOpenFileCount(), 0);
    PauseWorkerThreads(false);
    WaitForJobs();
    EXPECT_THAT(mIndexing.GetIDs(), testing::IsEmpty());
}

TEST_F(DeferredProcessing, APauseHoldsAJobBeforeItsNextStepAndTheEditorsImporterStaysUsable)
{
    std::atomic<bool> isPaused = false;
    OnStep(
        [&](int inStep, DeferredStepRecord& ioRecord)
        {
            EXPECT_FALSE(isPaused);
            if (inStep == 1)
            {
                PauseWorkerThreads(true);
                isPaused = true;
            }
            ioRecord.mProgress = 0;
            ioRecord.mMoreSteps = inStep == 1;
            return kImportResultOk;
        });
    const Imported clip = Import();
    StartJob(clip);
    ASSERT_TRUE(mIndexing.WaitFor<IndexingProgress>());
    std::vector<KRX::String> lines;
    EXPECT_EQ(clip.As<TWL::IMediaAnalysis>()->GetAnalysisText({}, 0, {}, lines), kKRSuccess);
    EXPECT_EQ(mPlugin.CountCalls(kImportCallDeferredStep), 1);

    // The flag must fall before the workers are released, or step 2 could still see it set and
    // fail its check.
    isPaused = false;
    PauseWorkerThreads(false);
    EXPECT_TRUE(mIndexing.WaitFor<IndexingFinished>());
    EXPECT_EQ(mPlugin.CountCalls(kImportCallDeferredStep), 2);
}

TEST_F(DeferredProcessing, AShutDownEndsAPausedJobAndAfterARestartJobsRunAgain)
{
    OnStep(
        [](int, DeferredStepRecord& ioRecord)
        {
            // Each step asks for another and pauses the job, so here it takes the shut-down within
            // Restart() to end it.
            ImporterDeferredProcessing::Pause(true);
            ioRecord.mProgress = 0;
            ioRecord.mMoreSteps = 1;
            return kImportResultOk;
        });
    {
        const Imported clip = Import();
        StartJob(clip);
        ASSERT_TRUE(mIndexing.WaitFor<IndexingProgress>());
    }
    mLibrary.Restart();
    EXPECT_EQ(mPlugin.GetOpenFileCount(), 0);

    // This answer leaves the record as the host filled it in, and the job ends after one step.
    // That it runs at all shows that the pause didn't outlast the restart.
    mPlugin.Answer(kImportCallDeferredStep, kImportResultOk);
    mPlugin.ClearCalls();
    const Imported clip = Import();
    StartJob(clip);
    WaitForJobs();
    EXPECT_EQ(mPlugin.CountCalls(kImportCallDeferredStep), 1);
}

TEST_F(DeferredProcessing, AShutDownWaitsForTheLastOfSeveralJobs)
{
    ManualResetEvent bothRun(false);
    std::atomic<int> begun = 0;
    std::atomic<bool> hasEnded = false;
    OnStep(
        [&](int, DeferredStepRecord&)
        {
            if (++begun == 1)
            {
                // Holds the first job until the second has begun, which takes two workers at once;
                // a queue that ran jobs singly would hang here.
                bothRun.Wait();
                return kImportResultOk;
            }
            bothRun.Set();
            // The second job can't end before the shut-down has begun, so finding hasEnded set
            // when Shutdown() returns shows that the call waited for it.
            while (!ImporterDeferredProcessing::IsShutdown())
                std::this_thread::yield();
            hasEnded = true;
            return kImportResultOk;
        });
    const Imported clips[] = {Import(), mLibrary.Import(mPlugin.MakeFile(u"Other"))};
    for (const Imported& clip : clips)
        StartJob(clip);
    EXPECT_TRUE(mIndexing.WaitFor<IndexingFinished>());

    ImporterDeferredProcessing::Shutdown();
    EXPECT_TRUE(hasEnded);
    EXPECT_EQ(mIndexing.Get<IndexingFinished>().size(), 2U);

    StartJob(clips[0]);
    WaitForJobs();
    EXPECT_EQ(begun, 2) << "no job starts after a shut-down";
}
} // namespace
} // namespace Testing
