/*
 * Checks the library's life cycle: nested starts and shutdowns, what a start makes available, and
 * what a shutdown finishes, drops or leaves running. Starts are counted, and whether the library
 * is up is judged from outside, by whether its stations deliver a message. Most tests hold a
 * StartedLibrary for their whole length, so any further Initialize or Shutdown must be balanced
 * before they end. Jobs run on worker threads while the test occupies the main thread, which
 * therefore has to pump wherever a job depends on it.
 */
#include "QLN/Inc/Pelorin.h"

#include "KRXFoundation/ClassFactory.h"
#include "KRXFoundation/Implements.h"
#include "KRXMessaging/MainThread.h"
#include "QLN/Inc/IAudioSourceQueue.h"
#include "QLN/Inc/RenderedAudio.h"
#include "QLN/Inc/Stations.h"
#include "QLNFoundation/DocumentID.h"
#include "QLNFoundation/WorkQueues.h"
#include "Sonwright/AudioSource.h"
#include "Src/ManualResetEvent.h"
#include "Tarnwell/MediaMetaData.h"
#include "Tests/Support/MessageRecorder.h"
#include "Tests/Support/OwnProcess.h"
#include "Tests/Support/StartedLibrary.h"
#include "Tests/Support/Threads.h"
#include "zefkit/Console.h"

#include <gmock/gmock.h>

#include <sstream>

namespace QLN::Pelorin
{
namespace
{
using namespace std::chrono_literals;

// Private to these tests, so that a recorder's count of it cannot include the library's own
// messages.
struct Ping : KRX::MessageOf<Ping>
{
};

/// How many of the library's three stations deliver.
std::size_t CountOpenStations()
{
    std::size_t count = 0;
    for (const char* name : {kConformedAudioStation, kRenderedAudioSourceStation, kImporterProcessNotificationStation})
    {
        // The recorder has to listen before the message is posted. A new one for each station
        // keeps the counts apart, so an open station adds 1 and a closed one 0.
        Testing::MessageRecorder recorder(name);
        KRX::StationUtils::PostMessageToUIThread(name, Ping());
        count += recorder.Get<Ping>().size();
    }
    return count;
}

/// Queues the conform of a new clip of the scripted plug-in.
KRX::InterfaceRef<SNW::IAudioSourceFile> StartConform(Testing::StartedLibrary& ioLibrary, const KRX::String& inPath)
{
    KRX::InterfaceRef<KWK::ISource> source;
    ioLibrary.Import(inPath)->GetSource(TWL::kMediaType_Audio, 0, {}, KRX::kFrameRate_Audio44100, {}, source);
    const auto file = source.Query<SNW::IAudioSourceFile>();
    // This only sets the conform going. The caller keeps the returned file and pumps until
    // IsComplete, or watches the plug-in's calls.
    file->StartProcessing();
    return file;
}

TEST(LifeCycle, OnlyTheFirstStartAndTheLastShutdownDoTheWork)
{
    EXPECT_EQ(Shutdown(), kKRNoError); // One too many must not be held against the next start.
    // The second round shows that a complete shutdown leaves the library fit to start again.
    for (int run = 0; run < 2; ++run)
    {
        EXPECT_EQ(Initialize(), kKRNoError);
        EXPECT_EQ(CountOpenStations(), 3U);
        // The inner pair takes the count from 1 to 2 and back to 1, so the stations must stay
        // open. Only the next Shutdown reaches 0 and closes them.
        Initialize();
        Shutdown();
        EXPECT_EQ(CountOpenStations(), 3U);
        Shutdown();
        EXPECT_EQ(CountOpenStations(), 0U);
    }
    UnloadPlugins();
}

TEST(LifeCycle, AStartOffersItsClassesAndItsIdentityFunction)
{
    const Testing::StartedLibrary library;
    const std::array<std::tuple<KRX::Guid, std::string, std::string>, 3> classes{{
        {kImporterFactoryClassID, "kImporterFactoryClassID", "ImporterFactory"},
        {kAudioSourceFactoryClassID, "kAudioSourceFactoryClassID", "AudioSourceFactory"},
        {kAudioSourceQueueClassID, "kAudioSourceQueueClassID", "AudioSourceQueue"},
    }};
    for (const auto& [classID, idName, className] : classes)
    {
        const auto object = KRX::CreateClassInstanceRef(classID);
        EXPECT_NE(object, nullptr);
        // A second request returns the same object: each of these classes has one shared instance.
        EXPECT_EQ(KRX::CreateClassInstanceRef(classID), object);

        const auto info = KRX::ClassFactory::GetClassInfo(classID);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->mIDName, idName);
        EXPECT_EQ(info->mClassName, className);
        EXPECT_TRUE(info->mCategories.empty());
    }

    KRX::Guid document, content;
    QLNFoundation::GetDocumentIDAndContentStateFromPath(Testing::WriteWav(library / "a.wav"), false, document, content);
    EXPECT_FALSE(document.IsNull());
}

/// A request of the host's own, on the queue where the library's jobs run too.
struct HostJob final : KRX::Implements<KRX::IThreadedQueueRequest>
{
    explicit HostJob(std::function<void()> inWork) : mWork(std::move(inWork)) {}

    void Execute() override
    {
        // Set before the work and matched by mFinished after it, so a test can tell a job that is
        // running from one that is still queued or already done.
        mStarted.Set();
        mWork();
        mFinished.Set();
    }

    const std::function<void()> mWork;
    ManualResetEvent mStarted{false};
    ManualResetEvent mFinished{false};
};

KRX::InterfaceRef<HostJob> QueueHostJob(std::function<void()> inWork)
{
    const auto job = KRX::MakeRef<HostJob>(std::move(inWork));
    GetDeferredMediaProcessingQueue().QueueRequest(job);
    return job;
}

TEST(LifeCycle, AShutdownOnTheMainThreadWaitsForNoneOfTheHostsRequests)
{
    constexpr std::chrono::seconds kThreeSeconds{3};
    const Testing::StartedLibrary library;

    // One waits for this very thread, which is the host's main thread; the other works for three seconds, unless it is
    // let go earlier.
    ManualResetEvent mainThreadRan{false};
    ManualResetEvent letGo{false};
    // The job can finish only once the main thread pumps, which it does not do while it is inside
    // Shutdown. The limit of three seconds turns a Shutdown that waits for the job into a failed
    // check instead of a deadlock. Both jobs refer to locals of this test, so the test must see
    // them finish before it returns.
    const auto waitsForMainThread = QueueHostJob(
        [&]
        {
            KRX::AsyncCallFromMainThread([&] { mainThreadRan.Set(); });
            mainThreadRan.Wait(kThreeSeconds);
        });
    const auto works = QueueHostJob([&] { letGo.Wait(kThreeSeconds); });
    // Both must be running before the shutdown; a job that was merely queued would not show
    // whether Shutdown waits for running ones.
    ASSERT_TRUE(waitsForMainThread->mStarted.Wait(Testing::kPatience));
    ASSERT_TRUE(works->mStarted.Wait(Testing::kPatience));

    EXPECT_EQ(Shutdown(), kKRNoError);
    EXPECT_FALSE(waitsForMainThread->mFinished.Wait(0ms));
    EXPECT_FALSE(works->mFinished.Wait(0ms));
    EXPECT_EQ(CountOpenStations(), 0U);

    letGo.Set();
    // Pumping runs the call that the first job waits for. A plain wait here would only sit out
    // that job's time limit.
    EXPECT_TRUE(Testing::PumpUntil([&] { return waitsForMainThread->mFinished.Wait(0ms); }));
    EXPECT_TRUE(mainThreadRan.Wait(0ms));
    EXPECT_TRUE(works->mFinished.Wait(Testing::kPatience));
    Initialize(); // For the library's own stop.
}

TEST(LifeCycle, EveryRunWorksAndLeavesNoThread)
{
    std::async(std::launch::async, [] {}).wait(); // A sanitizer starts a thread of its own with the first.
    Testing::StartedLibrary library;
    Testing::ScriptedPlugin& plugin = library.AddPlugin();
    plugin.SetExtension("wav");
    // Held across all the restarts, so a run must end its threads even while the host still owns
    // one of its objects.
    const auto keptQueue = KRX::CreateClassInstanceRef(kAudioSourceQueueClassID);
    const std::size_t threadsBefore = Testing::CountThreads(Testing::kDeferredMediaWorkers);

    for (const char* name : {"1.wav", "2.wav", "3.wav"})
    {
        const KRX::String path = Testing::WriteWav(library / name);
        {
            // This scope releases the source before the restart.
            const auto source = StartConform(library, path);
            EXPECT_TRUE(Testing::PumpUntil([&] { return source->IsComplete(false); }));
            EXPECT_TRUE(KRX::ResultSucceeded(source->GetLastResult()));
            // Nothing here waits for the file to be written. The text is looked for only after the
            // restart, so a write still pending at shutdown has to be completed, not dropped.
            library.Import(path).As<TWL::IMediaMetaData>()->SetLoggingInfo({}, {}, u"Reel 7", {}, {},
                                                                           KRX::kFrameRate_VideoPAL, false);
            // Without this check, the comparison after the restart would also pass if no worker
            // had ever been started.
            EXPECT_GT(Testing::CountThreads(Testing::kDeferredMediaWorkers), threadsBefore);
        }
        library.Restart();
        EXPECT_THAT(Testing::ReadFile(path), testing::HasSubstr("Reel 7"));

        // A thread that has been joined can stay in the system's list for a moment.
        EXPECT_TRUE(
            Testing::PumpUntil([&] { return Testing::CountThreads(Testing::kDeferredMediaWorkers) <= threadsBefore; }));
    }
}

TEST(LifeCycle, OnlyTheExactWordPausesConforming)
{
    Testing::StartedLibrary library;
    Testing::ScriptedPlugin& plugin = library.AddPlugin();
    std::ostringstream out;
    ASSERT_TRUE(zefkit::console::CommandRegistry::ExecuteLine(u"QLN.PauseConformation true", out));
    const auto source = StartConform(library, plugin.MakeFile());
    // The condition is never true, so this pumps for the full 20 ms and gives a conform that was
    // not held back the chance to show itself.
    KRX::MainThread::PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(plugin.CountCalls(kImportCallReadAudioRange), 0);

    // The comparison respects case: "TRUE" is not "true" and therefore resumes. This also leaves
    // conforming switched on for later tests.
    zefkit::console::CommandRegistry::ExecuteLine(u"QLN.PauseConformation TRUE", out);
    EXPECT_TRUE(plugin.WaitForCalls(kImportCallReadAudioRange));
    EXPECT_EQ(out.str(), "Pausing audio conformation\nResuming audio conformation\n");
}

TEST(LifeCycle, TheHostsMetadataReaderStandsInUntilItIsRemoved)
{
    const Testing::StartedLibrary library;
    const KRX::String path = Testing::WriteWav(library / "a.wav");
    KWK::BinaryData packet;
    bool writable = false;
    SetReadMetadataFromPathFunction([](const KRX::String&, bool, KWK::BinaryData&, bool&) { return kKRCancelled; });
    EXPECT_EQ(ReadMetadataFromPath(path, false, packet, writable), kKRCancelled);

    SetReadMetadataFromPathFunction(nullptr);
    EXPECT_TRUE(KRX::ResultSucceeded(ReadMetadataFromPath(path, false, packet, writable)));
    EXPECT_FALSE(packet.empty());
}

TEST(LifeCycle, NoPluginIsLoadedWhenImportersRunElsewhere)
{
    SKIP_WITHOUT_OWN_PROCESS();
    // Set before the library starts, and nothing here sets it back, hence the process of its own.
    SetLoadImportersInSeparateProcess();
    Testing::StartedLibrary library;
    const Testing::ScriptedPlugin& plugin = library.AddPlugin();
    EXPECT_EQ(library.Import(plugin.MakeFile()).mResult, kKRNoImporter);
    EXPECT_EQ(plugin.GetLoadCount(), 0);
}
} // namespace
} // namespace QLN::Pelorin
