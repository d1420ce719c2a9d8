#pragma once

namespace QLN
{
/// For shut-down, once the conform queue and the indexing have been stopped: if work is paused, resumes the work queues
/// and tells the callbacks, so that the next start finds everything running. [any thread]
void EndPauseAtShutdown();
} // namespace QLN
