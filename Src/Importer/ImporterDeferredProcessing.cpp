#include "QLN/Inc/Importer/ImporterDeferredProcessing.h"

#include "KRXFoundation/Immortal.h"
#include "QLN/Inc/Importer/Importer.h"
#include "QLN/Inc/Importer/ImporterMessages.h"
#include "QLN/Inc/Stations.h"
#include "QLNFoundation/WorkQueues.h"
#include "SDK/FileRecords.h"
#include "Src/Importer/ScopedUnquiet.h"
#include "Src/ManualResetEvent.h"

namespace QLN
{
namespace
{
constexpr KRX::Guid kImporterDeferredProcessingRequestID{"E45BF4F4-86D2-4B04-BC1F-18F41FADCA03"};
constexpr float kNoProgress = -1;

struct State
{
    std::mutex mMutex; ///< Held for every change, so that the events always agree with the rest.
    std::atomic<bool> mShutdown = false;
    std::int32_t mRunningRequests = 0;
    ManualResetEvent mRunningEvent{false}; ///< Set while jobs may take steps.
    ManualResetEvent mIdleEvent{true};     ///< Set while no request runs.
};

State& GetState()
{
    static KRX::Immortal<State> sState;
    return *sState;
}

/// Holds a shut-down off for as long as it lives.
class RunningRequest
{
public:
    RunningRequest()
    {
        const std::lock_guard lock(mState.mMutex);
        ++mState.mRunningRequests;
        mState.mIdleEvent.Reset();
    }

    ~RunningRequest()
    {
        const std::lock_guard lock(mState.mMutex);
        if (--mState.mRunningRequests == 0)
            mState.mIdleEvent.Set();
    }

    RunningRequest(const RunningRequest&) = delete;
    RunningRequest& operator=(const RunningRequest&) = delete;

private:
    State& mState = GetState();
};

/// One job. It doesn't keep its importer alive while it waits in the queue.
class ImporterDeferredProcessingRequest final
    : public KRX::Implements<KRX::IThreadedQueueRequest, KRX::Self<ImporterDeferredProcessingRequest>>
{
public:
    static constexpr KRX::Guid kIID = kImporterDeferredProcessingRequestID;

    ImporterDeferredProcessingRequest(Importer& ioTarget, std::int32_t inFileStream)
        : mTarget(&ioTarget), mFileStream(inFileStream)
    {
    }

    void Execute() override
    {
        const RunningRequest running;
        if (ImporterDeferredProcessing::IsShutdown())
            return;
        if (const auto target = mTarget.Lock())
            target->DoDeferredProcessing(mFileStream);
    }

private:
    const KRX::WeakRef<Importer> mTarget;
    const std::int32_t mFileStream;
};

void Report(const KRX::Message& inMessage)
{
    KRX::StationUtils::PostMessageToUIThread(kConformedAudioStation, inMessage);
}

/// The file is held for one step only. It stays open between steps, since nobody closes an instance that is locked.
KRX::Result TakeStep(const KRX::InterfaceRef<IImporterInstance>& inInstance, DeferredStepRecord& ioRecord)
{
    ioRecord.mProgress = kNoProgress;
    ioRecord.mMoreSteps = 0;
    try
    {
        const LockedUnquiet held(inInstance);
        if (held.Failed())
            return held.GetResult();
        ioRecord.mPrivateData = inInstance->GetPrivateData();
        return inInstance->CallSelector48({}, ioRecord);
    }
    catch (...)
    {
        // No such file stream, or a plug-in that throws: the host must still hear that the job has ended.
        return kKRFileNotSupported;
    }
}
} // namespace

void ImporterDeferredProcessing::Startup()
{
    State& state = GetState();
    const std::lock_guard lock(state.mMutex);
    state.mShutdown = false;
    state.mRunningEvent.Set();
}

void ImporterDeferredProcessing::Shutdown()
{
    State& state = GetState();
    {
        const std::lock_guard lock(state.mMutex);
        state.mShutdown = true;
        state.mRunningEvent.Set();
    }
    state.mIdleEvent.Wait();
}

void ImporterDeferredProcessing::Pause(bool inPause)
{
    // A pause that comes after the shut-down would hold up the very jobs that it waits for.
    State& state = GetState();
    const std::lock_guard lock(state.mMutex);
    if (inPause && !state.mShutdown)
        state.mRunningEvent.Reset();
    else
        state.mRunningEvent.Set();
}

void ImporterDeferredProcessing::BlockWhilePaused()
{
    GetState().mRunningEvent.Wait();
}

bool ImporterDeferredProcessing::IsShutdown()
{
    return GetState().mShutdown;
}

KRX::Result Importer::QueueDeferredProcessing(std::int32_t inFileStream, std::int32_t)
{
    if (const KRX::InterfaceRef<Importer> worker = IsDeferredProcessingClone() ? this : GetDeferredClone())
    {
        GetDeferredMediaProcessingQueue().QueueRequest(
            KRX::MakeRef<ImporterDeferredProcessingRequest>(*worker, inFileStream));
        return kKRSuccess;
    }

    // Of two threads that get here together, the first keeps its clone.
    const auto clone = Clone();
    const std::lock_guard lock(mListLock);
    if (!mDeferredClone)
        mDeferredClone = clone;
    return mDeferredClone ? kKRSuccess : kKRFailed;
}

KRX::Result Importer::DoDeferredProcessing(std::int32_t inFileStream)
{
    const KRX::AutoLock lock(GetLock());
    if (ImporterDeferredProcessing::IsShutdown())
        return kKRCancelled;
    if (!IsDeferredProcessingClone())
        return kKRSuccess;

    Report(IndexingStarted(mFirstInstance->GetName()));
    const auto instance = GetInstance(static_cast<std::uint32_t>(inFileStream));
    DeferredStepRecord record{};
    KRX::Result result = kKRSuccess;
    do
    {
        ImporterDeferredProcessing::BlockWhilePaused();
        result = TakeStep(instance, record);
        if (record.mProgress >= 0)
            Report(IndexingProgress(mFirstInstance->GetName(), record.mProgress));
        if (KRX::ResultFailed(result))
            Report(IndexingFailed(mFirstInstance->GetName(), result));
        if (ImporterDeferredProcessing::IsShutdown())
            result = kKRCancelled;
    } while (KRX::ResultSucceeded(result) && record.mMoreSteps != 0);
    Report(IndexingFinished(mFirstInstance->GetName()));

    if (KRX::ResultSucceeded(result) && record.mRefreshWhenDone == 1)
        KRX::StationUtils::PostMessageToUIThread(mTargetStationID, RefreshMediaMessage(false));
    return result;
}

KRX::InterfaceRef<Importer> Importer::GetDeferredClone() const
{
    const std::lock_guard lock(mListLock);
    return mDeferredClone;
}

void Importer::DropDeferredClone()
{
    // It calls its plug-in when it goes, so it is released after the lock.
    KRX::InterfaceRef<Importer> clone;
    const std::lock_guard lock(mListLock);
    std::swap(clone, mDeferredClone);
}
} // namespace QLN
