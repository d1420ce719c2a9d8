#pragma once

#include "Sonwright/AudioWaveform.h"

namespace KRX
{
class IThreadedQueueRequest;
class ThreadedWorkQueue;
} // namespace KRX

namespace SNW
{
/// The process's one queue for computing waveforms, which runs one request at a time. [any thread]
namespace AudioWaveformQueue
{
/// A buffer that holds these points, with a filled count of zero.
KRX_EXPORT KRX::InterfaceRef<IAudioWaveformBuffer> CreateAudioWaveformBuffer(WaveformChannels inPoints);

/// A buffer of that many zero points.
KRX_EXPORT KRX::InterfaceRef<IAudioWaveformBuffer> CreateAudioWaveformBuffer(std::uint32_t inChannelCount,
                                                                             std::uint32_t inPointCount);

/// The queue. Its thread starts with the first request, and again after a shut-down.
KRX_EXPORT KRX::ThreadedWorkQueue& GetQueue();

/// True while Clear or Shutdown is under way: a fill then stops with kKRWaveformAborted.
KRX_EXPORT bool IsAborted();

/// Aborts the running request and those that wait, and returns when they have ended. [not the queue's own thread]
KRX_EXPORT void Clear();

/// The same, and ends the queue's thread.
KRX_EXPORT void Shutdown();
} // namespace AudioWaveformQueue

namespace AudioWaveformRequest
{
/// Work for the waveform queue: it fills the buffer, and loads the samples that the fill finds missing. It is open on
/// the buffer from now on. Whether it runs or is dropped, it ends there, and tells the listener, which may be null.
KRX_EXPORT KRX::InterfaceRef<KRX::IThreadedQueueRequest>
CreateAudioWaveformRequest(KRX::InterfaceRef<IAudioWaveformGenerator> inGenerator, KRX::Time inStart, KRX::Time inEnd,
                           std::uint32_t inPointCount, KRX::InterfaceRef<IAudioWaveformBuffer> ioBuffer,
                           KRX::InterfaceRef<IAudioWaveformListener> inListener);

/// Reports the end of a request that needed no queue, as one that was queued would.
KRX_EXPORT void EndAtOnce(IAudioWaveformBuffer& ioBuffer, const KRX::InterfaceRef<IAudioWaveformListener>& inListener,
                          KRX::Result inResult);
} // namespace AudioWaveformRequest
} // namespace SNW
