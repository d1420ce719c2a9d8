/*
 * Makes each of the two work queues on its first use and hands out the same one from then on.
 */
#include "QLNFoundation/WorkQueues.h"

#include "System/Process.h"

namespace QLN
{
KRX::ThreadedWorkQueue& GetDeferredMediaProcessingQueue()
{
    static KRX::Immortal<KRX::ThreadedWorkQueue> sQueue("Deferred media",
                                                        std::max<std::size_t>(System::GetProcessorCount(), 2));
    return *sQueue;
}

KRX::ThreadedWorkQueue& GetLowPriorityRenderQueue()
{
    // With a single worker, requests run one after another.
    static KRX::Immortal<KRX::ThreadedWorkQueue> sQueue("Low render", 1, System::ThreadPriority::kBelowNormal);
    return *sQueue;
}
} // namespace QLN
