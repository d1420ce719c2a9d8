#include "Sonwright/AudioWaveformQueue.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/Implements.h"
#include "KRXFoundation/ThreadedWorkQueue.h"

namespace SNW
{
namespace
{
/// How many threads are clearing the queue.
constinit std::atomic<std::int32_t> sClearingCount = 0;

/// The listener comes first, so that it has been told by the time that a wait for the buffer returns.
void ReportEnd(IAudioWaveformBuffer& ioBuffer, const KRX::InterfaceRef<IAudioWaveformListener>& inListener,
               KRX::Result inResult)
{
    if (inListener)
        inListener->OnWaveformRequestEnded(ioBuffer, inResult);
    ioBuffer.EndRequest(inResult);
}

class Request final : public KRX::Implements<KRX::IThreadedQueueRequest>
{
public:
    Request(KRX::InterfaceRef<IAudioWaveformGenerator> inGenerator, KRX::Time inStart, KRX::Time inEnd,
            std::uint32_t inPointCount, KRX::InterfaceRef<IAudioWaveformBuffer> ioBuffer,
            KRX::InterfaceRef<IAudioWaveformListener> inListener)
        : mGenerator(std::move(inGenerator)), mStart(inStart), mEnd(inEnd), mPointCount(inPointCount),
          mBuffer(std::move(ioBuffer)), mListener(std::move(inListener))
    {
        mBuffer->BeginRequest();
    }

    /// A request ends when the queue lets go of it, which it does after a run, an exception and a drop alike.
    ~Request() override
    {
        mGenerator = nullptr; // Whoever waits for the end may count on the source being free.
        ReportEnd(*mBuffer.Get(), mListener, mResult);
    }

    void Execute() override
    {
        mResult = kKRFailed; // What an exception leaves.
        KRX::Result result = mGenerator->FillWaveform(mStart, mEnd, mPointCount, mBuffer, false, mListener, nullptr);
        if (result == kKRWaveformReadFailed)
            result = mGenerator->LoadAndFillWaveform(mStart, mEnd, mPointCount, mBuffer);
        mResult = result;
    }

private:
    KRX::InterfaceRef<IAudioWaveformGenerator> mGenerator;
    const KRX::Time mStart;
    const KRX::Time mEnd;
    const std::uint32_t mPointCount;
    const KRX::InterfaceRef<IAudioWaveformBuffer> mBuffer;
    const KRX::InterfaceRef<IAudioWaveformListener> mListener;
    KRX::Result mResult = kKRWaveformAborted;
};
} // namespace

namespace AudioWaveformQueue
{
KRX::ThreadedWorkQueue& GetQueue()
{
    constexpr std::size_t kWorkerCount = 1;
    static KRX::Immortal<KRX::ThreadedWorkQueue> sQueue("Waveforms", kWorkerCount);
    return *sQueue;
}

bool IsAborted()
{
    return sClearingCount > 0;
}

void Clear()
{
    ++sClearingCount;
    GetQueue().Stop();
    --sClearingCount;
}

void Shutdown()
{
    Clear(); // Stopping the queue has ended its thread.
}
} // namespace AudioWaveformQueue

namespace AudioWaveformRequest
{
KRX::InterfaceRef<KRX::IThreadedQueueRequest>
CreateAudioWaveformRequest(KRX::InterfaceRef<IAudioWaveformGenerator> inGenerator, KRX::Time inStart, KRX::Time inEnd,
                           std::uint32_t inPointCount, KRX::InterfaceRef<IAudioWaveformBuffer> ioBuffer,
                           KRX::InterfaceRef<IAudioWaveformListener> inListener)
{
    return KRX::MakeRef<Request>(std::move(inGenerator), inStart, inEnd, inPointCount, std::move(ioBuffer),
                                 std::move(inListener));
}

void EndAtOnce(IAudioWaveformBuffer& ioBuffer, const KRX::InterfaceRef<IAudioWaveformListener>& inListener,
               KRX::Result inResult)
{
    ioBuffer.BeginRequest();
    ReportEnd(ioBuffer, inListener, inResult);
}
} // namespace AudioWaveformRequest
} // namespace SNW
