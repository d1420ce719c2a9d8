/*
 * Checks that one switch holds back the library's work queues and its indexing, that callbacks
 * follow this switch, and what becomes of queued work when the library shuts down while paused.
 * The tests queue small requests that record having run, pause or resume, and then look at those
 * records. Pause state and callbacks belong to the whole process, so a test that pauses also
 * resumes, and callbacks that refer to a test's locals have to be unregistered before it ends. The
 * last test covers the player list that a host may set.
 */
#include "QLN/Inc/PauseControl.h"

#include "KRXFoundation/Implements.h"
#include "QLN/Inc/Importer/ImporterDeferredProcessing.h"
#include "QLNFoundation/WorkQueues.h"
#include "Sonwright/AudioSource.h"
#include "Src/ManualResetEvent.h"
#include "Tests/Support/MessageRecorder.h"
#include "Tests/Support/OwnProcess.h"
#include "Tests/Support/StartedLibrary.h"
#include "Tests/Support/Threads.h"

#include <gmock/gmock.h>

namespace QLN
{
namespace
{
using namespace std::chrono_literals;

struct Request final : KRX::Implements<KRX::IThreadedQueueRequest>
{
    void Execute() override { mRan.Set(); }

    ManualResetEvent mRan{false};
};

// The caller keeps a reference, so it can still ask mRan after the queue has let go of the
// request.
KRX::InterfaceRef<Request> Queue(KRX::ThreadedWorkQueue& ioQueue)
{
    const auto request = KRX::MakeRef<Request>();
    ioQueue.QueueRequest(request);
    return request;
}

TEST(PauseControl, OneResumeEndsAnyNumberOfPauses)
{
    const Testing::StartedLibrary library;
    std::vector<KRX::ThreadedWorkQueue*> queues{&GetDeferredMediaProcessingQueue(), &GetLowPriorityRenderQueue()};
    for (const KRX::WorkPriority priority : KRX::kWorkPriorities)
    {
        queues.push_back(&KRX::SharedThreadedWorkQueue::Instance().Retrieve(priority));
        queues.push_back(&KRX::SharedThreadedWorkQueue::Instance().RetrieveSingleThreaded(priority));
    }

    // Pausing is a state and not a count: after two pauses the single resume below must set every
    // queue going.
    PauseWorkerThreads(true);
    PauseWorkerThreads(true);
    std::vector<KRX::InterfaceRef<Request>> requests;
    for (KRX::ThreadedWorkQueue* queue : queues)
        requests.push_back(Queue(*queue));
    const auto indexing = Testing::RunUntilBlocked(&ImporterDeferredProcessing::BlockWhilePaused);
    // A future that is not ready means the call is still held inside BlockWhilePaused.
    EXPECT_EQ(indexing.wait_for(0s), std::future_status::timeout);
    for (const auto& request : requests)
        EXPECT_FALSE(request->mRan.Wait(0ms));

    PauseWorkerThreads(false);
    for (const auto& request : requests)
        EXPECT_TRUE(request->mRan.Wait(Testing::kPatience));
    for (KRX::ThreadedWorkQueue* queue : queues)
        queue->Stop();
}

TEST(PauseControl, CallbacksHearThePresentStateAndThenEachChangeInOrder)
{
    const Testing::StartedLibrary library;
    std::string heard;
    const auto listen = [&](char inName) {
        return RegisterPauseCallback([&heard, inName](bool inPause) { heard += {inName, inPause ? '+' : '-'}; });
    };

    // Registering calls the callback at once with the present state, which gives "a-" here and
    // "b+" and "c+" during the pause. The pause itself adds "a+". With the first one gone, the
    // resume adds "b-c-" in order of registration. The immediate call is also why an empty
    // function throws.
    const KRX::Guid first = listen('a');
    PauseWorkerThreads(true);
    const KRX::Guid second = listen('b');
    const KRX::Guid third = listen('c');
    EXPECT_THROW(RegisterPauseCallback({}), boost::bad_function_call);
    EXPECT_TRUE(UnregisterPauseCallback(first));
    EXPECT_FALSE(UnregisterPauseCallback(first));
    PauseWorkerThreads(false);
    EXPECT_EQ(heard, "a-a+b+c+b-c-");
    UnregisterPauseCallback(second);
    UnregisterPauseCallback(third);
}

TEST(PauseControl, ACallbackMayUnregisterItselfAndALaterOne)
{
    const Testing::StartedLibrary library;
    std::vector<KRX::Guid> ids;
    int laterCalls = 0;
    // The callback's first call comes during its own registration, when ids is still empty, so it
    // removes nothing. The resume calls it again with both ids present. It then removes itself and
    // the next one, whose count stays at the 1 from its registration.
    ids.push_back(RegisterPauseCallback([&](bool) { std::ranges::for_each(ids, &UnregisterPauseCallback); }));
    ids.push_back(RegisterPauseCallback([&](bool) { ++laterCalls; }));
    // Nothing was paused, but a resume is reported all the same.
    PauseWorkerThreads(false);
    EXPECT_EQ(laterCalls, 1);
    EXPECT_FALSE(UnregisterPauseCallback(ids.front()));
}

TEST(PauseControl, AShutdownWhilePausedEndsTheLibrarysWorkAndLeavesTheHostsAsItWas)
{
    Testing::StartedLibrary library;
    Testing::ScriptedPlugin& plugin = library.AddPlugin();
    std::string heard;
    const KRX::Guid id = RegisterPauseCallback([&](bool inPause) { heard += inPause ? '+' : '-'; });
    PauseWorkerThreads(true);
    KRX::InterfaceRef<KWK::ISource> source;
    library.Import(plugin.MakeFile())->GetSource(TWL::kMediaType_Audio, 0, {}, KRX::kFrameRate_Audio44100, {}, source);
    source.Query<SNW::IAudioSourceFile>()->StartProcessing();
    const std::array hostsRequests{Queue(GetDeferredMediaProcessingQueue()), Queue(GetLowPriorityRenderQueue()),
                                   Queue(KRX::SharedThreadedWorkQueue::Instance().Retrieve(KRX::WorkPriority::kLow))};
    // Drops the test's own reference, so that it does not keep the source alive through the
    // restart.
    source = nullptr;

    library.Restart();
    // The restart neither ends the pause nor tells the callbacks anything; the registration
    // outlives it too.
    EXPECT_EQ(heard, "-+");
    for (const auto& request : hostsRequests)
        EXPECT_FALSE(request->mRan.Wait(0ms));

    PauseWorkerThreads(false);
    EXPECT_EQ(heard, "-+-");
    for (const auto& request : hostsRequests)
        EXPECT_TRUE(request->mRan.Wait(Testing::kPatience));
    // The conform queued during the pause was given up at the shutdown. Otherwise the resume would
    // have let it read audio by now.
    EXPECT_EQ(plugin.CountCalls(kImportCallReadAudioRange), 0);
    UnregisterPauseCallback(id);
}

TEST(PauseControl, NeedsAStartedLibraryAndWhatItRefusedBeforeTheStartIsNotTakenUpThere)
{
    SKIP_WITHOUT_OWN_PROCESS();
    EXPECT_THROW(PauseWorkerThreads(true), KRX::NullInterfaceException);

    Testing::StartedLibrary library;
    Testing::ScriptedPlugin& plugin = library.AddPlugin();
    // Being optional, it tells a callback that heard false from one that was never called.
    std::optional<bool> heard;
    UnregisterPauseCallback(RegisterPauseCallback([&](bool inPause) { heard = inPause; }));
    EXPECT_EQ(heard, false);

    KRX::InterfaceRef<KWK::ISource> source;
    library.Import(plugin.MakeFile())->GetSource(TWL::kMediaType_Audio, 0, {}, KRX::kFrameRate_Audio44100, {}, source);
    const auto conform = source.Query<SNW::IAudioSourceFile>();
    conform->StartProcessing();
    // Completion proves that the pause refused above was not remembered.
    EXPECT_TRUE(Testing::PumpUntil([&] { return conform->IsComplete(false); }));
    EXPECT_TRUE(KRX::ResultSucceeded(conform->GetLastResult()));
}

TEST(PlayerList, IsQuietedWhileTheHostHasSetOne)
{
    struct Players final : KRX::Implements<IQuietablePlayerList>
    {
        void QuietAllPlayers() override { ++mCalls; }
        int mCalls = 0;
    };
    const auto players = KRX::MakeRef<Players>();
    SetQuietablePlayerListSingleton(players);
    StopAllPlayers();
    NotifyAllPlayersDisplayHasChanged();
    // Stopping the players and announcing a display change each quiet the list once.
    EXPECT_EQ(players->mCalls, 2);

    SetQuietablePlayerListSingleton(nullptr);
    EXPECT_EQ(GetQuietablePlayerListSingleton(), nullptr);
    EXPECT_THROW(StopAllPlayers(), KRX::NullInterfaceException);
}
} // namespace
} // namespace QLN
