#pragma once

#include "KRXFoundation/Export.h"

namespace QLN
{
/// Starts, pauses and stops the background work of all plug-ins. [any thread]
class ImporterDeferredProcessing
{
public:
    /// Lets jobs run, also after a Shutdown.
    KRX_EXPORT static void Startup();

    /// Cancels every job after its current step, a paused one too, and returns when none is inside an importer.
    KRX_EXPORT static void Shutdown();

    /// While paused, every job waits before its next step.
    KRX_EXPORT static void Pause(bool inPause);
    KRX_EXPORT static void BlockWhilePaused();

    KRX_EXPORT static bool IsShutdown();
};
} // namespace QLN
