#pragma once

namespace QLN
{
/// The value of the last PauseWorkerThreads, which holds through a shut-down and the next start. [any thread]
bool AreWorkerThreadsPaused();
} // namespace QLN
