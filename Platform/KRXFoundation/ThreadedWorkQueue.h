#pragma once

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/Unknown.h"
#include "zefkit/AsyncExecutor.h"

#include <array>

namespace KRX
{
class IThreadedQueueRequest : public virtual KRXUnknown
{
public:
    static constexpr Guid kIID{"793307D6-FE55-4055-B134-3AAFB14D0A74"};

    /// Runs once for each time that it was queued. An exception is reported, and the queue goes on. [a worker]
    virtual void Execute() = 0;
};

/// Starts requests in the order in which they came, on workers that it makes as they are needed. Pause, Resume,
/// WaitUntilIdle and Stop are the executor's. [any thread]
class KRX_EXPORT ThreadedWorkQueue : private zefkit::threads::AsyncExecutor
{
public:
    /// Takes a name, the most workers that it may have and, if not normal, their priority.
    using AsyncExecutor::AsyncExecutor;

    /// Holds the request until it has run or a Stop drops it; it is released with no lock held.
    void QueueRequest(InterfaceRef<IThreadedQueueRequest> inRequest);

    using AsyncExecutor::Pause;
    using AsyncExecutor::Resume;
    using AsyncExecutor::Stop;
    using AsyncExecutor::WaitUntilIdle;
};

enum class WorkPriority : std::int32_t
{
    kLow = 0,
    kNormal = 1,
    kHigh = 2,
};

inline constexpr std::array kWorkPriorities{WorkPriority::kLow, WorkPriority::kNormal, WorkPriority::kHigh};

/// The queues that every part of the host may use. They last as long as the process; one that was never given a
/// request has no thread. [any thread]
class KRX_EXPORT SharedThreadedWorkQueue
{
public:
    static SharedThreadedWorkQueue& Instance();

    /// The queue with a worker for each processor.
    ThreadedWorkQueue& Retrieve(WorkPriority inPriority);

    /// The queue that runs one request at a time.
    ThreadedWorkQueue& RetrieveSingleThreaded(WorkPriority inPriority);

private:
    using Queues = std::array<ThreadedWorkQueue, kWorkPriorities.size()>;

    friend class Immortal<SharedThreadedWorkQueue>;
    SharedThreadedWorkQueue();
    static Queues MakeQueues(std::size_t inWorkerCount);

    Queues mParallel;
    Queues mSingleThreaded;
};
} // namespace KRX
