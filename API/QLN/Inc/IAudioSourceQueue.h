#pragma once

#include "KRXFoundation/Unknown.h"

namespace QLN
{
/// The class factory makes the queue under this ID.
inline constexpr KRX::Guid kAudioSourceQueueClassID{"906E2354-35B8-4988-82DC-5867839C6200"};

/// The one queue that conforms audio, builds peak files and renders sequence audio in the background. [any thread]
class IAudioSourceQueue : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"FE66652C-5788-450A-8E3D-87D5B21C2B86"};

    /// While paused, the blocks that have begun are finished and no other begins.
    /// With either value, the queue takes work again after a Flush.
    virtual void SetPaused(bool inPaused) = 0;

    /// Post AudioConformationInitStarted and AudioConformationInitEnded to the conformed-audio station.
    virtual void PostInitStarted() = 0;
    virtual void PostInitEnded() = 0;

    /// While set, every ProcessNow answers kKRCancelled before its next block. Queued work goes on.
    virtual void SetAbortAll(bool inAbort) = 0;

    /// Cancels all work, paused or not, and returns when no source runs. Until the next SetPaused, what is queued
    /// is cancelled too. The waveform queue is cleared or, with inShutdown, shut down.
    virtual void Flush(bool inShutdown) = 0;
};
} // namespace QLN
