/*
 * Wraps requests as calls for the executor and keeps two process-wide sets of queues, one with a
 * worker limit that follows the processor count and one limited to a single worker. A priority
 * serves as the index into either set.
 */
#include "KRXFoundation/ThreadedWorkQueue.h"

#include "System/Process.h"

namespace KRX
{
void ThreadedWorkQueue::QueueRequest(InterfaceRef<IThreadedQueueRequest> inRequest)
{
    Post([request = std::move(inRequest)] { request->Execute(); });
}

SharedThreadedWorkQueue::SharedThreadedWorkQueue()
    : mParallel(MakeQueues(System::GetProcessorCount())), mSingleThreaded(MakeQueues(1))
{
}

SharedThreadedWorkQueue::Queues SharedThreadedWorkQueue::MakeQueues(std::size_t inWorkerCount)
{
    // The order must match the values of WorkPriority: kHigh is 2 and so picks the third queue.
    return {ThreadedWorkQueue("Shared low", inWorkerCount, System::ThreadPriority::kBelowNormal),
            ThreadedWorkQueue("Shared normal", inWorkerCount, System::ThreadPriority::kNormal),
            ThreadedWorkQueue("Shared high", inWorkerCount, System::ThreadPriority::kAboveNormal)};
}

SharedThreadedWorkQueue& SharedThreadedWorkQueue::Instance()
{
    static Immortal<SharedThreadedWorkQueue> sInstance;
    return *sInstance;
}

ThreadedWorkQueue& SharedThreadedWorkQueue::Retrieve(WorkPriority inPriority)
{
    // A value outside the enumerators makes at() throw std::out_of_range.
    return mParallel.at(static_cast<std::size_t>(inPriority));
}

ThreadedWorkQueue& SharedThreadedWorkQueue::RetrieveSingleThreaded(WorkPriority inPriority)
{
    return mSingleThreaded.at(static_cast<std::size_t>(inPriority));
}
} // namespace KRX
