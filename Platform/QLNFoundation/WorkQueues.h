#pragma once

#include "KRXFoundation/ThreadedWorkQueue.h"

/// The queues last as long as the process. Workers start for the first request that can run, also after a stop or a
/// release. [any thread]
namespace QLN
{
/// Conforming and indexing. It has a worker for each processor, and two at least, so requests run side by side.
KRX_EXPORT KRX::ThreadedWorkQueue& GetDeferredMediaProcessingQueue();

/// The host's background rendering.
KRX_EXPORT KRX::ThreadedWorkQueue& GetLowPriorityRenderQueue();
} // namespace QLN
