#pragma once

#include "KRXFoundation/Singleton.h"
#include "KRXFoundation/ThreadedWorkQueue.h"
#include "QLN/Inc/IAudioSourceQueue.h"

#include <condition_variable>
#include <deque>
#include <vector>

namespace QLN
{
class AudioSourceImpl;

/// Runs the steps of audio sources on the workers of the deferred-media queue, one source on each. [any thread]
class AudioSourceQueue final
    : public KRX::StaticSingleton<IAudioSourceQueue, KRX::IThreadedQueueRequest, KRX::Self<AudioSourceQueue>>
{
public:
    static constexpr KRX::Guid kIID{"98D6AF31-5723-4DAC-BD9F-6F5AE621C369"};

    AudioSourceQueue();
    ~AudioSourceQueue() override;

    void SetPaused(bool inPaused) override;
    void PostInitStarted() override;
    void PostInitEnded() override;
    void SetAbortAll(bool inAbort) override;
    void Flush(bool inShutdown) override;

    /// Runs the source that is at the front now, to its end. [a worker]
    void Execute() override;

    /// The queue keeps the source alive until it has run. One that has been flushed cancels it at once.
    void Enqueue(AudioSourceImpl& ioSource, bool inAtFront);

    /// Takes the source's waiting entries out. A worker that has it already looks at IsStopRequested again.
    void Remove(const AudioSourceImpl& inSource);

    /// Does nothing for a source that doesn't wait.
    void MoveToFront(const AudioSourceImpl& inSource);

    static bool IsAbortAllSet();

private:
    class CountScope;
    class RunningScope;
    using SourceRef = KRX::InterfaceRef<AudioSourceImpl>;

    void RunSource(AudioSourceImpl& ioSource);

    /// Waits while the queue is paused. False if the source is to be cancelled.
    bool AwaitNextStep(const AudioSourceImpl& inSource);

    /// [mLock held]
    bool IsStopped() const { return mStopped || mFlushesUnderWay > 0; }

    std::mutex mLock; ///< Guards the members below it. No source runs or is destroyed under it.
    std::condition_variable mChanged;
    std::deque<SourceRef> mRequests;
    std::vector<const AudioSourceImpl*> mRunning; ///< Each is held by its worker.
    std::int32_t mBusyWorkers = 0;
    bool mPaused = false;
    bool mStopped = false;
    std::int32_t mFlushesUnderWay = 0; ///< These keep the queue stopped, even if SetPaused comes meanwhile.
};

KRX::InterfaceRef<AudioSourceQueue> AcquireAudioSourceQueueSingleton();
} // namespace QLN
