/*
 * Counts the library's clients and renders a renderable's audio in consecutive buffers. Start
 * refuses to work while the count is zero, and otherwise prepares the renderable and creates the
 * generator that GetNextBuffer depends on.
 */
#include "Chimeria/Chimeria.h"

#include "Chimeria/CompilerMixer.h"
#include "Sonwright/AudioBuffer.h"

#include <atomic>

namespace QLN
{
namespace
{
constinit std::atomic<std::int32_t> sClientCount = 0;
}

void Chimeria::Initialize()
{
    ++sClientCount;
}

void Chimeria::Shutdown()
{
    // A call too many must not be held against the next client.
    std::int32_t count = sClientCount;
    // A failed exchange loads the current value into count, so the test for zero is repeated
    // before each new try.
    while (count > 0 && !sClientCount.compare_exchange_weak(count, count - 1))
    {
    }
}

CompilerMixer::CompilerMixer(KRX::InterfaceRef<TWL::IAudioRenderable> inRenderable, KRX::FrameRate inRate,
                             SNW::ChannelType inChannelType, KRX::Time inStart)
    : mRenderable(std::move(inRenderable)), mRate(inRate), mChannelType(inChannelType),
      mNextFrame(std::max(inStart, KRX::kTime_Zero).ToFrame64(inRate))
{
}

KRX::Result CompilerMixer::Start(std::uint32_t inBufferFrames)
{
    if (sClientCount == 0)
        return kKRFailed;

    const KRX::Result prepared =
        mRenderable->Prepare(SNW::GetChannelCountForChannelType(mChannelType), inBufferFrames, nullptr);
    if (KRX::ResultFailed(prepared))
        return prepared;
    return mRenderable->CreateAudioGenerator(SNW::SonwrightFactory::CreateRenderContext(mRate), mGenerator);
}

KRX::Result CompilerMixer::GetNextBuffer(SNW::AudioBuffer& outBuffer)
{
    // The position moves on before rendering, so a buffer that fails is not tried again by the
    // next call.
    return mGenerator->Render(std::exchange(mNextFrame, mNextFrame + outBuffer.GetFrameCount()), outBuffer);
}
} // namespace QLN
