#include "Src/Source/AudioSourceQueue.h"

#include "KRXMessaging/Station.h"
#include "QLN/Inc/AudioMessages.h"
#include "QLN/Inc/Stations.h"
#include "QLNFoundation/WorkQueues.h"
#include "Sonwright/AudioWaveformQueue.h"
#include "Src/Source/AudioSourceImpl.h"

namespace QLN
{
namespace
{
constinit std::atomic<bool> sAbortAll = false;

auto IsSource(const AudioSourceImpl& inSource)
{
    return [&inSource](const KRX::InterfaceRef<AudioSourceImpl>& inEntry) { return inEntry.Get() == &inSource; };
}
} // namespace

/// Raises one of the queue's counts for a scope, and tells those who wait.
class AudioSourceQueue::CountScope
{
public:
    /// Takes over a hold of the queue's lock, and ends it.
    CountScope(AudioSourceQueue& ioQueue, std::int32_t& ioCount, std::unique_lock<std::mutex> inHeld)
        : mQueue(ioQueue), mCount(ioCount)
    {
        Add(1);
        inHeld.unlock();
    }

    ~CountScope()
    {
        const std::lock_guard lock(mQueue.mLock);
        Add(-1);
    }

    CountScope(const CountScope&) = delete;
    CountScope& operator=(const CountScope&) = delete;

private:
    void Add(std::int32_t inAmount)
    {
        mCount += inAmount;
        mQueue.mChanged.notify_all();
    }

    AudioSourceQueue& mQueue;
    std::int32_t& mCount;
};

/// Takes the source at the front, and counts it as running for a scope.
class AudioSourceQueue::RunningScope
{
public:
    explicit RunningScope(AudioSourceQueue& ioQueue) : mQueue(ioQueue)
    {
        const std::lock_guard lock(mQueue.mLock);
        if (mQueue.mRequests.empty())
            return;
        mQueue.mRunning.push_back(mQueue.mRequests.front().Get());
        mSource = std::move(mQueue.mRequests.front());
        mQueue.mRequests.pop_front();
    }

    ~RunningScope()
    {
        const std::lock_guard lock(mQueue.mLock);
        if (mSource)
            mQueue.mRunning.erase(std::ranges::find(mQueue.mRunning, mSource.Get()));
    }

    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

    /// Null if none was waiting.
    AudioSourceImpl* GetSource() const { return mSource.Get(); }

private:
    AudioSourceQueue& mQueue;
    SourceRef mSource;
};

KRX::InterfaceRef<AudioSourceQueue> AcquireAudioSourceQueueSingleton()
{
    return KRX::AcquireSingleton<AudioSourceQueue>();
}

AudioSourceQueue::AudioSourceQueue() = default;
AudioSourceQueue::~AudioSourceQueue() = default;

void AudioSourceQueue::SetPaused(bool inPaused)
{
    const std::lock_guard lock(mLock);
    mStopped = false;
    mPaused = inPaused;
    mChanged.notify_all();
}

void AudioSourceQueue::PostInitStarted()
{
    KRX::StationUtils::PostMessageToUIThread(kConformedAudioStation, AudioConformationInitStarted());
}

void AudioSourceQueue::PostInitEnded()
{
    KRX::StationUtils::PostMessageToUIThread(kConformedAudioStation, AudioConformationInitEnded());
}

void AudioSourceQueue::SetAbortAll(bool inAbort)
{
    sAbortAll = inAbort;
}

bool AudioSourceQueue::IsAbortAllSet()
{
    return sAbortAll;
}

void AudioSourceQueue::Enqueue(AudioSourceImpl& ioSource, bool inAtFront)
{
    std::unique_lock lock(mLock);
    if (IsStopped())
    {
        // Not left to a worker: after shut-down, that would start a thread which nobody ends.
        lock.unlock();
        return ioSource.CancelUnlessBusy();
    }
    mRequests.emplace(inAtFront ? mRequests.begin() : mRequests.end(), &ioSource);

    // Under the lock, so that a shut-down finds the work item when it stops the workers.
    GetDeferredMediaProcessingQueue().QueueRequest(this);
}

void AudioSourceQueue::Remove(const AudioSourceImpl& inSource)
{
    // The caller holds the source, so none of these is its last reference.
    const std::lock_guard lock(mLock);
    std::erase_if(mRequests, IsSource(inSource));
    mChanged.notify_all();
}

void AudioSourceQueue::MoveToFront(const AudioSourceImpl& inSource)
{
    const std::lock_guard lock(mLock);
    if (const auto entry = std::ranges::find_if(mRequests, IsSource(inSource)); entry != mRequests.end())
        std::rotate(mRequests.begin(), entry, std::next(entry));
}

void AudioSourceQueue::Execute()
{
    // Declared first, so that a flush also waits for the source's destructor, which may close a plug-in's file.
    const CountScope working(*this, mBusyWorkers, std::unique_lock(mLock));
    if (const RunningScope running(*this); running.GetSource() != nullptr)
        RunSource(*running.GetSource());
}

void AudioSourceQueue::RunSource(AudioSourceImpl& ioSource)
{
    const std::shared_ptr<std::mutex> turn = ioSource.GetSequentialTurn();
    const std::unique_lock heldTurn = turn ? std::unique_lock(*turn) : std::unique_lock<std::mutex>();

    while (AwaitNextStep(ioSource))
    {
        const StepResult result = ioSource.ProcessStep(false, {});

        // A source that waits for another's files gives its worker up to the sources behind it, among which that
        // other may be.
        if (result == StepResult::kWaiting)
            return Enqueue(ioSource, false);
        if (result != StepResult::kMore)
            return;
    }
    ioSource.CancelUnlessBusy();
}

bool AudioSourceQueue::AwaitNextStep(const AudioSourceImpl& inSource)
{
    const auto isCancelled = [&] { return IsStopped() || inSource.IsStopRequested(); };
    std::unique_lock lock(mLock);
    mChanged.wait(lock, [&] { return !mPaused || isCancelled(); });
    return !isCancelled();
}

void AudioSourceQueue::Flush(bool inShutdown)
{
    // The workers are stopped in the same hold of the lock that sees which sources they have, and will cancel.
    std::deque<SourceRef> taken;
    std::unique_lock stopping(mLock);
    mStopped = true;
    for (const AudioSourceImpl* running : mRunning)
        std::erase_if(mRequests, IsSource(*running));
    taken.swap(mRequests);
    const CountScope flushing(*this, mFlushesUnderWay, std::move(stopping));

    if (inShutdown)
        SNW::AudioWaveformQueue::Shutdown();
    else
        SNW::AudioWaveformQueue::Clear();

    for (const SourceRef& source : taken)
        source->CancelUnlessBusy();

    std::unique_lock lock(mLock);
    mChanged.wait(lock, [this] { return mBusyWorkers == 0; });
}
} // namespace QLN
