#pragma once

#include "KRXFoundation/ThreadedWorkQueue.h"

/// The queues last as long as the process. Their workers start with the first request, also after a stop. [any thread]
namespace QLN
{
/// Conforming and indexing. It has a worker for each processor, and two at least, so requests run side by side.
KRX_EXPORT KRX::ThreadedWorkQueue& GetDeferredMediaProcessingQueue();

/// The host's background rendering.
KRX_EXPORT KRX::ThreadedWorkQueue& GetLowPriorityRenderQueue();

namespace QLNFoundation
{
/// For shut-down: drops the requests that wait in both queues, lets the running ones finish, and joins the workers.
KRX_EXPORT void StopWorkQueues();
} // namespace QLNFoundation
} // namespace QLN
