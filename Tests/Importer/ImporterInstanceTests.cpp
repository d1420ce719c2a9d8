/*
 * Exercises a single importer instance through its life: opening the plug-in's file, holding it
 * open, quieting it, reopening it and closing it for good. A hold, taken with ScopedUnquiet or
 * LockedUnquiet, keeps the file from being quieted, whether by a caller, by the file manager's
 * budget or by a metadata write. Many tests read the plug-in's call log, which the fixture clears
 * once an instance is ready. Open files are counted twice, by the file manager and by the scripted
 * plug-in, and the two are checked separately.
 */
#include "Src/Importer/ImporterInstance.h"

#include "Heapward/Heapward.h"
#include "QLN/Inc/Importer/IMediaTrim.h"
#include "QLN/Inc/Importer/Importer.h"
#include "Reelgate/Lock.h"
#include "SDK/ImporterRecords.h"
#include "Src/Importer/ScopedUnquiet.h"
#include "Src/TextUtils.h"
#include "Tests/Support/ContractRecorder.h"
#include "Tests/Support/Faults.h"
#include "Tests/Support/MessageRecorder.h"
#include "Tests/Support/StartedLibrary.h"
#include "Tests/Support/Threads.h"

#include <gmock/gmock.h>

namespace QLN
{
namespace
{
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using Testing::PluginCall;
using InstanceRef = KRX::InterfaceRef<ImporterInstance>;

constexpr std::int32_t kCallbackID = 77;
constexpr QuietReason kReason = QuietReason::kRequested;

/// Another thread, which holds the file open for as long as this lives.
class Holder
{
public:
    // The second argument carries only a type. A constructor template cannot be given its
    // arguments by name, so Guard has to be deduced from a parameter.
    template <class Guard>
    Holder(const InstanceRef& inInstance, std::type_identity<Guard>)
        : mThread(
              [=, this]
              {
                  // The guard is made on the new thread, so the hold belongs to that thread and
                  // not to the test's. The event is set only afterwards, which means that the hold
                  // is in place, or has been tried, once the constructor returns.
                  const Guard guard(inInstance);
                  mHolding.Set();
                  mLetGo.Wait();
              })
    {
        mHolding.Wait();
    }

    // The thread is joined when mThread is destroyed, right after this body. Without the event it
    // would wait on, and the join would never end.
    ~Holder() { mLetGo.Set(); }

private:
    ManualResetEvent mHolding{false};
    ManualResetEvent mLetGo{false};
    // Has to stay the last member. The thread uses both events from its start, and being destroyed
    // first it is joined while they still exist.
    std::jthread mThread;
};

// Both kinds keep the file open; the second also keeps the instance's lock for as long as the hold
// lasts.
constexpr std::type_identity<ScopedUnquiet> kWithoutLock;
constexpr std::type_identity<LockedUnquiet> kWithLock;

class Instance : public testing::Test
{
protected:
    InstanceRef Make(InstanceKind inKind = InstanceKind::kFile)
    {
        mLibrary.LoadPlugins();
        // Loading must come first, or there is no module to find.
        const auto module = mLibrary.GetFactory()->FindModule(LongToString(mPlugin.GetDrawType()));
        const auto instance = KRX::MakeRef<ImporterInstance>(module.Query<IImporterModulePrivate>(),
                                                             mPlugin.GetFileType(), inKind, kCallbackID);
        EXPECT_EQ(instance->GetPath(), u"Scripted0");
        // The detour through the folder is deliberate: the plug-in is later expected to get the
        // plain path, equal to mPath.
        instance->SetPath(mLibrary / "Folder/../Clip.wav");
        // Drops the calls made by loading, so a test sees only what its instance causes.
        mPlugin.ClearCalls();
        return instance;
    }

    static KRX::Result Open(IImporterInstance& ioInstance)
    {
        std::int32_t remoteID = kUnassignedRemoteID;
        return ioInstance.Open({}, {}, false, remoteID);
    }

    InstanceRef MakeOpen()
    {
        const InstanceRef instance = Make();
        EXPECT_EQ(Open(*instance), kKRNoError);
        mPlugin.ClearCalls();
        return instance;
    }

    // Makes the instance ask the plug-in for its file information. The record is thrown away,
    // since callers want only what the instance itself takes from it, such as the name or the wish
    // to be kept among the costly files.
    static void Describe(IImporterInstance& ioInstance)
    {
        FileInfoRecord info{};
        bool pending = false, flag = false;
        EXPECT_EQ(ioInstance.GetInfo(kLocalRemoteID, {}, info, pending, flag), kKRNoError);
    }

    /// The callback's context is mAsync, where it notes its operations and finds its answer.
    void OfferCallback()
    {
        mPlugin.On(kImportCallObtainAsyncCallback,
                   [this](const PluginCall& inCall)
                   {
                       auto& request = inCall.Get<AsyncCallbackRequestRecord>();
                       request.mCallbackContext = &mAsync;
                       request.mCallback = [](std::int32_t inOperation, void* ioData)
                       {
                           // Flush and release are handed the context itself. The other operations
                           // get a request record that begins with a pointer to the context, so
                           // one more step is needed to reach it.
                           const bool isDirect = inOperation == kAsyncOpFlush || inOperation == kAsyncOpRelease;
                           auto& async = *static_cast<Async*>(isDirect ? ioData : *static_cast<void**>(ioData));
                           // Noted before mMeanwhile runs, so that an operation is on record even
                           // when mMeanwhile faults.
                           async.mOperations.push_back(inOperation);
                           async.mMeanwhile();
                           return async.mAnswer;
                       };
                       return kImportResultOk;
                   });
    }

    // Declared ahead of the library and therefore destroyed after it, as the plug-in's callback
    // writes here for as long as it can be called.
    struct Async
    {
        std::vector<std::int32_t> mOperations;
        std::int32_t mAnswer = kAsyncResultOk;
        std::function<void()> mMeanwhile = [] {};
    } mAsync;
    Testing::StartedLibrary mLibrary;
    Testing::ScriptedPlugin& mPlugin = mLibrary.AddPlugin();
    const KRX::String mPath = mLibrary / "Clip.wav";
};

TEST_F(Instance, ThePluginGetsItsFileAndLaterItsOwnDataBack)
{
    std::vector<OpenMediaRecord> records;
    mPlugin.On(kImportCallOpenMedia,
               [&](const PluginCall& inCall)
               {
                   const OpenMediaRecord& record = records.emplace_back(inCall.Get<OpenMediaRecord>());
                   EXPECT_EQ(record.mFileAccess.mPath, mPath);
                   EXPECT_EQ(record.mFileAccess.mFileType, mPlugin.GetFileType());
                   EXPECT_EQ(record.mCallbackInstanceID, kCallbackID);
                   // The scripted plug-in still does its usual opening; the handler only looks at
                   // the record on the way.
                   return mPlugin.CallDefault(inCall);
               });
    const InstanceRef instance = MakeOpen();
    EXPECT_EQ(KWK::FileManager::GetOpenFileCount(), 1U);
    EXPECT_EQ(instance->RequestQuiet(kReason), kKRSuccess);
    // Two kinds of success: kKRSuccess when the file was quieted by this call, kKRNoError when it
    // was quiet already.
    EXPECT_EQ(instance->RequestQuiet(kReason), kKRNoError);
    EXPECT_EQ(KWK::FileManager::GetOpenFileCount(), 0U);
    EXPECT_EQ(instance->ProbeUnquiet(OpenHint::kReadOnly), kKRSuccess);

    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].mPrivateData, nullptr);
    // The first opening brings no private data. Quieting keeps what the plug-in left, and the
    // second opening hands it back.
    EXPECT_EQ(records[1].mPrivateData, instance->GetPrivateData());
    EXPECT_THAT((std::array{records[0].mReadOnlyHint, records[1].mReadOnlyHint}), ElementsAre(0, 1));

    instance->Close();
    instance->Close();
    // The log begins after the first opening. The first close suspends and then disposes; the
    // second finds nothing left to do and adds no call.
    EXPECT_THAT(mPlugin.GetSelectors(), ElementsAre(kImportCallSuspendFileHandle, kImportCallOpenMedia,
                                                    kImportCallSuspendFileHandle, kImportCallDisposeFile));
}

TEST_F(Instance, AFileThatOpensWithANoteIsAccountedLikeAnyOther)
{
    mPlugin.On(kImportCallOpenMedia,
               [&](const PluginCall& inCall)
               {
                   mPlugin.CallDefault(inCall);
                   // The file really is open, but the plug-in answers with a code other than plain
                   // success. The caller gets that code, while the private data and the file count
                   // are kept as for any opened file.
                   return kImportResultCode12;
               });
    const InstanceRef instance = Make();
    EXPECT_EQ(Open(*instance), kKRImporterResult12);
    EXPECT_NE(instance->GetPrivateData(), nullptr);
    EXPECT_EQ(KWK::FileManager::GetOpenFileCount(), 1U);
}

TEST_F(Instance, NoFileIsOpenedForASyntheticSourceOrAnOlderPlugin)
{
    // Set before Make, which loads the plug-ins; this refusal is what marks the plug-in as an
    // older one.
    mPlugin.Answer(kImportCallProbeVersion8, kImportResultUnsupported);
    for (const InstanceKind kind : {InstanceKind::kSynthetic, InstanceKind::kFile})
    {
        {
            // The inner block ends the instance before the log is read, so calls made by its
            // destruction would show up too.
            const InstanceRef instance = Make(kind);
            EXPECT_EQ(Open(*instance), kKRNoError);
            // Having no file to open counts as success, although the file is still reported as
            // closed.
            EXPECT_EQ(instance->ProbeUnquiet(), kKRSuccess);
            EXPECT_TRUE(instance->IsFileClosed());
            EXPECT_EQ(KWK::FileManager::GetOpenFileCount(), 0U);
        }
        EXPECT_THAT(mPlugin.GetSelectors(), IsEmpty()) << "not even when the instance goes";
    }
}

TEST_F(Instance, AFileThatCannotBeOpenedIsNotHeldAndNoCallIsMadeOnIt)
{
    const InstanceRef instance = Make();
    mPlugin.On(kImportCallOpenMedia,
               [&](const PluginCall& inCall)
               {
                   // Private data left behind by a failed opening must not be taken over. The
                   // check for null below would otherwise find this pointer.
                   inCall.Get<OpenMediaRecord>().mPrivateData = this;
                   return kImportResultFileNotSupported;
               });
    const Testing::ContractRecorder contracts;
    SizeRecord sizes{};
    EXPECT_EQ(Open(*instance), kKRFileNotSupported);
    // The guard does not throw when the file cannot be opened. Whoever takes one has to ask it for
    // the result.
    EXPECT_EQ(LockedUnquiet(instance).GetResult(), kKRFileNotSupported);
    // Unlike its neighbours, this method passes on the plug-in's own number and not a translated
    // result.
    EXPECT_EQ(instance->CalculateSizes({}, sizes), kImportResultFileNotSupported);
    EXPECT_EQ(instance->CallPluginCallback(kAsyncOpFetchFrame, nullptr, {}), kKRFileNotSupported);
    EXPECT_EQ(instance->GetPrivateData(), nullptr);
    EXPECT_EQ(instance->Quiet(kReason), kKRNoError);
    EXPECT_THAT(mPlugin.GetSelectors(), testing::Each(kImportCallOpenMedia));
    EXPECT_THAT(contracts.GetExpressions(), IsEmpty());

    // None of the failed attempts left a hold behind, so ending one here finds no entry for this
    // thread and reports it.
    instance->EndUnquiet();
    EXPECT_THAT(contracts.GetExpressions(), ElementsAre("it != mUnquietCount.end()"));
}

TEST_F(Instance, OneThatGoesLeavesNoFileBehindWhateverItsPrivateData)
{
    // The instance is a temporary and goes at the end of the statement, with its private data
    // already taken away. The plug-in must still be told to let go of its file.
    MakeOpen()->SetPrivateData(nullptr);
    EXPECT_EQ(mPlugin.GetOpenFileCount(), 0);

    for (const bool hasPrivateData : {false, true})
    {
        // The exception comes while the instance is being destroyed. It must not get out, and the
        // file must leave the manager's count all the same.
        mPlugin.On(kImportCallSuspendFileHandle, [](const PluginCall&) -> std::int32_t { throw 1; });
        MakeOpen()->SetPrivateData(hasPrivateData ? this : nullptr);
        EXPECT_EQ(KWK::FileManager::GetOpenFileCount(), 0U);
    }
}

TEST_F(Instance, AFailedQuietLeavesTheFileOpenAndACloseEndsItAllTheSame)
{
    const InstanceRef instance = MakeOpen();
    mPlugin.Answer(kImportCallSuspendFileHandle, kImportResultOutOfMemory);
    EXPECT_EQ(instance->Quiet(kReason), kKROutOfMemory);
    EXPECT_EQ(KWK::FileManager::GetOpenFileCount(), 1U);

    // The plug-in still refuses to suspend its file. A quiet gives up on that, but a close goes
    // through and takes the file off the count.
    EXPECT_EQ(instance->Close(), kKRSuccess);
    EXPECT_EQ(KWK::FileManager::GetOpenFileCount(), 0U);
    // Close is not the end of the instance: it can open its file again and gets new private data.
    instance->ProbeUnquiet();
    EXPECT_NE(instance->GetPrivateData(), nullptr);
}

TEST_F(Instance, HoldsNestAndTheHolderCannotQuiet)
{
    const InstanceRef instance = MakeOpen();
    {
        const ScopedUnquiet outer(instance);
        instance->ProbeUnquiet();
        // The hold belongs to the calling thread itself, so waiting could never succeed; the
        // answer comes at once.
        EXPECT_EQ(instance->Quiet(kReason), kKRInstanceBusy);
        EXPECT_EQ(instance->CloseOpenFile(0), kKRInstanceBusy);
    }
    // The hold is over, yet 1 is turned down with -1 and no call to the plug-in. Only 0 closes the
    // file of this instance.
    EXPECT_EQ(instance->CloseOpenFile(1), -1);
    EXPECT_THAT(mPlugin.GetSelectors(), IsEmpty());
    EXPECT_EQ(instance->CloseOpenFile(0), kKRSuccess);
}

TEST_F(Instance, AnotherThreadsHoldIsRefusedAtOnceOrWaitedFor)
{
    const InstanceRef instance = MakeOpen();
    const Holder holder(instance, kWithLock);
    EXPECT_EQ(instance->RequestQuiet(kReason), kKRInstanceBusy);
    // Here the other thread has the lock as well, and the answer is -1. With a hold but a free
    // lock it is kKRInstanceBusy.
    EXPECT_EQ(instance->CloseOpenFile(0), -1);
    // Quiet differs from RequestQuiet in that it waits, here for one millisecond, before it gives
    // up.
    EXPECT_EQ(instance->Quiet(kReason, 1ms), kKRQuietTimedOut);
    EXPECT_THAT(mPlugin.GetSelectors(), IsEmpty());
}

TEST_F(Instance, AHoldCanEndWhileTheThreadThatWaitsForItHasTheLock)
{
    const InstanceRef instance = MakeOpen();
    std::optional<Holder> holder(std::in_place, instance, kWithoutLock);
    auto quiet = Testing::RunUntilBlocked(
        [&]
        {
            // The waiting thread enters Quiet with the lock taken. If that kept the other thread
            // from ending its hold, both would be stuck until the patience ran out.
            const KRX::AutoLock lock(instance->GetLock());
            return instance->Quiet(kReason, Testing::kPatience);
        });
    // While the wait lasts the file stays open; it is closed only after the hold has ended.
    EXPECT_EQ(mPlugin.GetOpenFileCount(), 1);
    holder.reset();
    EXPECT_EQ(quiet.get(), kKRSuccess);
}

TEST_F(Instance, AHoldKeepsTheWriterOffThePathThatItBeganWith)
{
    Testing::WriteWav(mPath);
    const InstanceRef instance = MakeOpen();
    std::optional<KRX::Result> written;
    KWK::BinaryData packet;
    bool writable = false;
    MetadataManager::ReadMetadataFromPath(mPath, false, packet, writable);
    {
        const LockedUnquiet held(instance);
        // The path changes in the middle of the hold. The hold still has to count for the old
        // path, because that is the file the plug-in has open.
        instance->SetPath(mLibrary / "Saved.wav");
        MetadataManager::QueueWrite(
            mPath, packet, false, [&](KRX::Result inResult) { written = inResult; }, MetadataManager::kNoRetryLimit);
        // Nothing arrives on the main thread, so the write has not finished. Once the block ends
        // it goes through, and the file has been closed for it.
        EXPECT_FALSE(KRX::MainThread::Pump(20ms));
    }
    ASSERT_TRUE(Testing::PumpUntil([&] { return written.has_value(); }));
    EXPECT_EQ(written, kKRNoError);
    EXPECT_EQ(mPlugin.GetOpenFileCount(), 0);
}

/// A write of a movie, stopped halfway for as long as this lives: a movie's write takes the movie framework's lock
/// first, and the test holds that lock.
class StoppedWrite
{
public:
    StoppedWrite(const KRX::String& inMovie, const KWK::BinaryData& inPacket)
    {
        EXPECT_EQ(
            MetadataManager::QueueWrite(
                inMovie, inPacket, false, [this](KRX::Result) { mWritten.Set(); }, MetadataManager::kNoRetryLimit),
            kKRNoError);
        // Only when the writer's thread is blocked has the write got as far as the framework's
        // lock. Going on earlier could test a write that has not begun.
        Testing::WaitUntilBlocked(Testing::FindThread("QLN::MetadataManager"));
    }

    /// Lets the write go on, and waits for its end.
    ~StoppedWrite()
    {
        // Released before the wait, which could not end otherwise. If the lock was already given
        // up by WaitsWithTheLockFree, the reset does nothing.
        mStopsTheWrite.reset();
        // Waiting for zero milliseconds only polls the event, so the main thread keeps being
        // pumped in between.
        EXPECT_TRUE(Testing::PumpUntil([this] { return mWritten.Wait(0ms); }));
    }

    // The queued write calls back through this object's address, so the object cannot be copied.
    StoppedWrite(const StoppedWrite&) = delete;
    StoppedWrite& operator=(const StoppedWrite&) = delete;

    /// Runs the call on a thread of its own, and answers whether it waited for the write with the lock free.
    template <class Call>
    bool WaitsWithTheLockFree(const Call& inCall, KRX::CriticalSection& ioLock)
    {
        auto waiting = Testing::RunUntilBlocked(inCall);
        // Tried from this thread, not the one that makes the call, so a lock held over there is
        // noticed. The temporary gives the lock back at once.
        const bool isLockFree = std::unique_lock(ioLock, std::try_to_lock).owns_lock();
        // A call that has not finished now is waiting for the write. Both observations have to be
        // made before the write is let go, since afterwards the call may end at any moment.
        const bool hasWaited = waiting.wait_for(0s) == std::future_status::timeout;
        mStopsTheWrite.reset();
        waiting.get();
        return isLockFree && hasWaited;
    }

private:
    // Takes the framework's lock as the object is built, before the constructor's body queues the
    // write.
    std::optional<reelgate::Lock> mStopsTheWrite{std::in_place};
    ManualResetEvent mWritten{false};
};

/// A packet that the writer takes.
KWK::BinaryData MakePacket(const KRX::String& inWav)
{
    KWK::BinaryData packet;
    bool writable = false;
    MetadataManager::ReadMetadataFromPath(Testing::WriteWav(inWav), false, packet, writable);
    return packet;
}

TEST_F(Instance, NoLockIsHeldWhileAPluginCallWaitsForAWriteOfItsFile)
{
    const KRX::String movie = mLibrary / "Clip.mov";
    // The content is that of a sound file; only the name makes it a movie.
    Testing::WriteWav(movie);
    const KWK::BinaryData packet = MakePacket(mPath);
    OfferCallback();
    const InstanceRef instance = Make();
    instance->SetPath(movie);
    ASSERT_EQ(Open(*instance), kKRNoError);

    const std::vector<std::pair<std::string, std::function<void()>>> calls{
        {"callback",
         [&]
         {
             FrameRequestRecord request{};
             instance->CallPluginCallback(kAsyncOpCancelFrame, &request, {});
         }},
        {"trim range",
         [&]
         {
             TrimRangeRecord record{};
             instance->CalculateTrimRange({}, record);
         }},
        {"trimmed copy",
         [&]
         {
             TrimFileRecord record{};
             instance->CallFileAccessSelector({}, record);
         }},
        {"sizes",
         [&]
         {
             SizeRecord record{};
             instance->CalculateSizes({}, record);
         }},
    };
    for (const auto& [name, call] : calls)
    {
        SCOPED_TRACE(name);
        mPlugin.ClearCalls();
        StoppedWrite write(movie, packet);
        EXPECT_TRUE(write.WaitsWithTheLockFree(call, instance->GetLock()));
        EXPECT_EQ(mPlugin.CountCalls(kImportCallSuspendFileHandle), 1); // The writer had the file closed first.
        // The call reopened the file once the write was over. That also leaves it open for the
        // next round, which counts on the writer having something to close.
        EXPECT_EQ(mPlugin.CountCalls(kImportCallOpenMedia), 1);
    }
}

TEST_F(Instance, NoImporterLockIsHeldWhileAnImporterCallWaitsForAWriteOfItsFile)
{
    const KWK::BinaryData packet = MakePacket(mPath);
    mPlugin.SetExtension("mov");
    // Lets the importer ask the plug-in for the trimmed size, so that this request needs the file
    // too.
    mPlugin.Declare([](ImporterCapabilities& ioCan) { ioCan.ImpCanCalcSizes = 1; });
    const KRX::String movie = Testing::WriteWav(mLibrary / "Take.mov");
    const Testing::Imported clip = mLibrary.Import(movie);
    ASSERT_EQ(clip.mResult, kKRNoError);
    const auto importer = clip.As<Importer>();

    const std::vector<std::pair<std::string, std::function<void()>>> calls{
        {"analysis",
         [&]
         {
             std::vector<KRX::String> lines;
             clip.As<TWL::IMediaAnalysis>()->GetAnalysisText({}, 0, {}, lines);
         }},
        {"trimmed size",
         [&]
         {
             std::uint64_t size = 0;
             clip.As<IMediaTrim>()->EstimateTrimmedSize({}, {}, KRX::Time(0.5), size);
         }},
    };
    for (const auto& [name, call] : calls)
    {
        SCOPED_TRACE(name);
        StoppedWrite write(movie, packet);
        // The lock looked at here is the importer's own, where the test before looked at the
        // instance's.
        EXPECT_TRUE(write.WaitsWithTheLockFree(call, importer->GetLock()));
    }
}

TEST_F(Instance, OnlyFiveCostlyFilesStayOpenAndABusyOneIsAskedFirstNextTime)
{
    mPlugin.Describe([](FileInfoRecord& ioInfo) { ioInfo.mKeepInLRU = true; });
    std::vector<InstanceRef> instances;
    const auto openAnother = [&]
    {
        Describe(*instances.emplace_back(MakeOpen()));
        std::string states;
        // One character for each instance, oldest first: a blank for one that has gone, a dot for
        // a closed file and an o for an open one.
        for (const InstanceRef& instance : instances)
            states += !instance ? ' ' : instance->IsFileClosed() ? '.' : 'o';
        return states;
    };
    for (int i = 0; i < 5; ++i)
        openAnother();
    EXPECT_EQ(openAnother(), ".ooooo");
    {
        const Holder holder(instances[1], kWithLock);
        // The second instance is due to be closed but is held by another thread. It is left open,
        // and six files are open instead of five.
        EXPECT_EQ(openAnother(), ".oooooo");
    }
    // The eighth brings the number to seven, so two have to go: first the instance that was busy
    // last time, then the next oldest.
    EXPECT_EQ(openAnother(), "...ooooo");
    // An instance that goes frees its place. Four files stay open, and the next one fits in
    // without closing any.
    instances.back() = nullptr;
    EXPECT_EQ(openAnother(), "...oooo o");
}

TEST_F(Instance, TheFileManagerCountsEveryFileAndTakesIdleOnesBack)
{
    const InstanceRef first = MakeOpen();
    EXPECT_EQ(first->SetOpenFileCount(1000), kKRNoError);
    // A count that is refused leaves the earlier one standing, as the manager's total shows.
    EXPECT_EQ(first->SetOpenFileCount(1001), -1);
    EXPECT_EQ(KWK::FileManager::GetOpenFileCount(), 1000U);

    const std::size_t budget = KWK::FileManager::GetBudget();
    // The first instance alone now fills the budget, so one more file makes the manager close it.
    KWK::FileManager::SetBudget(1000);
    const InstanceRef second = MakeOpen();
    EXPECT_TRUE(first->IsFileClosed());
    // Coming back, the first instance needs the whole budget again, and this time the second has
    // to give way.
    first->ProbeUnquiet();
    EXPECT_TRUE(second->IsFileClosed());
    KWK::FileManager::SetBudget(budget);
}

TEST_F(Instance, ThreadsThatCloseEachOthersFilesNeverCallOnAClosedOne)
{
    mPlugin.Describe([](FileInfoRecord& ioInfo) { ioInfo.mKeepInLRU = true; });
    // The plug-in fails the call when it is given the number of a closed file, so every read
    // checks that its file was open at that moment.
    mPlugin.On(kImportCallReadPeakData, [](const PluginCall& inCall)
               { return inCall.GetNumber() == kImporterFileClosed ? kImportResultGeneralFailure : kImportResultOk; });
    const std::size_t budget = KWK::FileManager::GetBudget();
    // Eight instances share room for two files, which makes the threads close each other's files
    // all the time.
    KWK::FileManager::SetBudget(2);
    std::vector<InstanceRef> instances;
    for (int i = 0; i < 8; ++i)
        Describe(*instances.emplace_back(MakeOpen()));

    const auto work = [&](std::size_t inThread)
    {
        for (std::size_t i = 0; i < 200; ++i)
        {
            // The factor is odd, so each thread visits all eight instances, each in an order of
            // its own: with inThread at 1 it begins 0, 3, 6, 1.
            EXPECT_EQ(instances[i * (2 * inThread + 1) % 8]->CallSelectorLocked(kImportCallReadPeakData, nullptr,
                                                                                nullptr, true, OpenHint::kNone),
                      kImportResultOk);
            instances[i % 8]->RequestQuiet(kReason);
        }
    };
    Testing::RunOnThreads(4, work);
    instances.clear();
    EXPECT_EQ(mPlugin.GetOpenFileCount(), 0);
    KWK::FileManager::SetBudget(budget);
}

TEST_F(Instance, ASelectorTakesItsOwnRoadAndNoExceptionGetsOut)
{
    const InstanceRef instance = MakeOpen();
    const Testing::ContractRecorder contracts;
    // These three have methods of their own. The general call reports success for them but does
    // not pass them to the plug-in.
    for (const std::int32_t selector : {kImportCallOpenMedia, kImportCallValidateTrim, kImportCallWriteTrimmedCopy})
        EXPECT_EQ(instance->CallSelector({}, selector, nullptr), kKRSuccess);
    EXPECT_THAT(mPlugin.GetSelectors(), IsEmpty());

    EXPECT_EQ(instance->CallSelector({}, kImportCallRemoveMediaFile, nullptr), kKRPluginCallFailed);
    mPlugin.On(kImportCallReadPeakData, [](const PluginCall&) -> std::int32_t { throw 1; });
    // The exception is caught on the way and reported as an unsupported file.
    EXPECT_EQ(instance->CallSelector({}, kImportCallReadPeakData, nullptr), kKRFileNotSupported);
    EXPECT_THAT(contracts.GetExpressions(), IsEmpty());
}

TEST_F(Instance, TheCallbackIsKeptUntilTheFileIsQuieted)
{
    OfferCallback();
    const InstanceRef instance = MakeOpen();
    FrameRequestRecord request{};
    // The results do not follow the names: an unsupported operation becomes a failed call, and a
    // failed one becomes unsupported. An answer without a name, such as 7, keeps its number in the
    // result.
    const std::pair<std::int32_t, KRX::Result> kAnswers[] = {{kAsyncResultOk, kKRNoError},
                                                             {kAsyncResultUnsupported, kKRPluginCallFailed},
                                                             {kAsyncResultFailed, kKRUnsupported},
                                                             {kAsyncResultNotReady, kKRFrameNotAvailable},
                                                             {7, kKRImporterResult7}};
    for (const auto& [answer, result] : kAnswers)
    {
        mAsync.mAnswer = answer;
        EXPECT_EQ(instance->CallPluginCallback(kAsyncOpFetchFrame, &request, {}), result);
    }
    // Five calls, but the callback was fetched once and then reused.
    EXPECT_EQ(mPlugin.CountCalls(kImportCallObtainAsyncCallback), 1);

    mAsync.mOperations.clear();
    // Quieting flushes the callback and then releases it. The next operation therefore has to
    // fetch it again, which makes the count 2.
    instance->Quiet(kReason);
    instance->CallPluginCallback(kAsyncOpPrefetchFrame, &request, {});
    EXPECT_THAT(mAsync.mOperations, ElementsAre(kAsyncOpFlush, kAsyncOpRelease, kAsyncOpPrefetchFrame));
    EXPECT_EQ(mPlugin.CountCalls(kImportCallObtainAsyncCallback), 2);
}

TEST_F(Instance, TheCallbackRunsWithTheFileHeldAndTheLockFree)
{
    const InstanceRef instance = MakeOpen();
    FrameRequestRecord request{};
    // The plug-in agrees but supplies no callback, and that has to be reported as a failure and
    // not called.
    mPlugin.Answer(kImportCallObtainAsyncCallback, kImportResultOk);
    EXPECT_EQ(instance->CallPluginCallback(kAsyncOpCancelFrame, &request, {}), kKRPluginCallFailed);

    OfferCallback();
    KRX::Result asked = kKRNoError;
    // Asked from another thread, because the calling thread could not tell whether the lock is
    // free. Being told that the instance is busy, and not -1, shows a held file and a free lock.
    mAsync.mMeanwhile = [&]
    { asked = std::async(std::launch::async, [&] { return instance->CloseOpenFile(0); }).get(); };
    instance->CallPluginCallback(kAsyncOpCancelFrame, &request, {});
    EXPECT_EQ(asked, kKRInstanceBusy);
    // The callback runs again when the instance goes, to flush and release. By then the local
    // result that the earlier function writes to no longer exists.
    mAsync.mMeanwhile = [] {};
}

TEST_F(Instance, ACallbackThatFaultsFailsItsCallAndTheFileStillCloses)
{
    const InstanceRef instance = MakeOpen();
    OfferCallback();
    // Stays in place for the flush and the release too, so these fault as well while the file is
    // being closed.
    mAsync.mMeanwhile = Testing::WriteThroughNull;
    FrameRequestRecord request{};
    EXPECT_EQ(instance->CallPluginCallback(kAsyncOpFetchFrame, &request, {}), kKRUnsupported);

    EXPECT_EQ(instance->RequestQuiet(kReason), kKRSuccess);
    EXPECT_THAT(mAsync.mOperations, ElementsAre(kAsyncOpFetchFrame, kAsyncOpFlush, kAsyncOpRelease));
    EXPECT_EQ(mPlugin.GetOpenFileCount(), 0);
}

TEST_F(Instance, ACreationDateIsAMidnightAndATimeOfDay)
{
    const InstanceRef instance = MakeOpen();
    std::int64_t date = 1;
    KRX::Time time;
    EXPECT_EQ(instance->GetCreationDateTime({}, date, time), kKRPluginCallFailed);
    // A failed request leaves the caller's value as it was.
    EXPECT_EQ(date, 1);

    mPlugin.On(kImportCallReadCreationDate,
               [](const PluginCall& inCall)
               {
                   inCall.Get<CreationDateRecord>() = {2, 3, 2008, 10, 30, 15.5, {}};
                   return kImportResultOk;
               });
    EXPECT_EQ(instance->GetCreationDateTime({}, date, time), kKRNoError);
    EXPECT_EQ(date, MakeLocalDate(2, 3, 2008));
    // 10:30:15.5 is 36,000 + 1,800 + 15.5 seconds after midnight.
    EXPECT_EQ(time, KRX::Time(37'815.5));

    // One record has a year and a middle field that are out of range, the other an hour of 5000.
    // Both are turned down, although the plug-in reports success.
    for (const CreationDateRecord& absurd :
         {CreationDateRecord{1, 25, INT32_MAX, 0, 0, 0, {}}, CreationDateRecord{2, 3, 2008, 5000, 0, 0, {}}})
    {
        mPlugin.On(kImportCallReadCreationDate,
                   [absurd](const PluginCall& inCall)
                   {
                       inCall.Get<CreationDateRecord>() = absurd;
                       return kImportResultOk;
                   });
        EXPECT_EQ(instance->GetCreationDateTime({}, date, time), kKRPluginCallFailed);
    }
}

TEST_F(Instance, ANewPathIsReadWithinItsBlockAndTakenOnlyOnSuccess)
{
    const InstanceRef instance = Make();
    instance->SetPath(mPath);
    // The cancelled round comes first, while the path is still mPath; after a successful one it
    // would be the new path.
    for (const std::int32_t answer : {kImportResultCancelled, kImportResultOk})
    {
        // Four characters with no terminator, so the length can only come from the size of the
        // block.
        auto* const block = static_cast<SDKChar16*>(TsNewPtr(4 * sizeof(SDKChar16)));
        std::copy_n(u"/new", 4, block);
        mPlugin.On(kImportCallRunSettings,
                   [=](const PluginCall& inCall)
                   {
                       static_cast<FileAccessRecord*>(inCall.mParam1)->mNewPath = block;
                       return answer;
                   });
        SettingsRecord settings{};
        instance->RelocatePath(settings, nullptr);
        EXPECT_EQ(instance->GetPath(), answer == kImportResultOk ? u"/new" : mPath);
        // The block no longer exists after either answer: it is released even when the path in it
        // is not taken.
        EXPECT_EQ(TsGetPtrSize(block), 0U);
    }
}

TEST_F(Instance, APluginThatNamesItsStreamsIsReadWithinTheField)
{
    mPlugin.Declare([](ImporterCapabilities& ioCan) { ioCan.mHasInfoString = true; });
    const InstanceRef instance = MakeOpen();
    instance->SetName(u"Given");
    // The plug-in announces a name but leaves the field empty here, so the given name stays.
    Describe(*instance);
    EXPECT_EQ(instance->GetName(), u"Given");

    mPlugin.Describe(
        [](FileInfoRecord& ioInfo)
        {
            // Fills the field to its last character and leaves no terminator. The name must stop
            // at the field's capacity.
            std::ranges::fill(ioInfo.mInfoString, u'n');
            // A value with all bits set offers no zero that could end a reading which ran past the
            // text.
            ioInfo.mSessionCallbackID = -1;
        });
    Describe(*instance);
    EXPECT_EQ(instance->GetName(), KRX::String(kSDKNameCapacity, u'n'));
}
} // namespace
} // namespace QLN
