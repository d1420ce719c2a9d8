#include "Src/Source/AudioSourceFactory.h"
#include "Tarnwell/FileService.h"
#include "zefkit/Contract.h"

namespace QLN
{
namespace
{
/// Stands in for a sequence's audio, and plays a rendered file of it rather than mixing it live.
class RenderedAudioSourceGenerator final : public KRX::Implements<TWL::IAudioRenderable, KWK::IAbort>
{
public:
    explicit RenderedAudioSourceGenerator(const KRX::InterfaceRef<TWL::ISequence>& inSequence)
        : mSequence(inSequence),
          mSequenceRenderable(inSequence->GetTrackGroup(TWL::kMediaType_Audio).Query<TWL::IAudioRenderable>())
    {
    }

    ~RenderedAudioSourceGenerator() override
    {
        if (const auto owner = mRenderedFile.Query<TWL::IFileOwner>())
            owner->DeleteFiles(mRenderedFile->GetCacheFilePath());
    }

    SNW::ChannelType GetChannelType() const override { return mSequenceRenderable->GetChannelType(); }
    KRX::FrameRate GetFrameRate() const override { return mSequenceRenderable->GetFrameRate(); }
    KRX::Time RenderableQueryA() const override { return mSequenceRenderable->RenderableQueryA(); }
    KRX::String GetRenderableText() const override { return {}; }

    bool RenderableQueryB(KRX::Time inStart, KRX::Time inEnd) const override
    {
        return mSequenceRenderable->RenderableQueryB(inStart, inEnd);
    }

    std::int32_t GetRenderableCount() const override { return mSequenceRenderable->GetRenderableCount() + 1; }

    KRX::Result Prepare(std::uint32_t inChannelCount, std::uint32_t inBufferFrames,
                        const KRX::InterfaceRef<KWK::IAbort>& inAbort) override
    {
        const KRX::Result prepared = mSequenceRenderable->Prepare(inChannelCount, inBufferFrames, inAbort);
        if (inAbort && inAbort->IsAborted())
            return kKRCancelled;
        return KRX::ResultFailed(prepared) ? prepared : Render(inAbort);
    }

    std::int32_t RenderableQueryC() const override { return mSequenceRenderable->RenderableQueryC(); }
    std::int32_t RenderableQueryD() const override { return mSequenceRenderable->RenderableQueryD(); }

    KRX::Result CreateAudioGenerator(const KRX::InterfaceRef<SNW::IRenderContext>& inContext,
                                     KRX::InterfaceRef<SNW::IAudioGenerator>& outGenerator) override
    {
        const SNW::GeneratorScope scope(*inContext);
        const auto source = mRenderedFile.Query<SNW::IAudioSource>();
        return SNW::SonwrightFactory::CreateAudioStreamRenderer(*inContext, source->GetFrameRate(), source,
                                                                outGenerator);
    }

    void Serialize(KWK::BinaryData& ioBytes) const override { mSequenceRenderable->Serialize(ioBytes); }

    bool IsAborted() const override { return false; }

private:
    void* FindInterface(const KRX::Guid& inIID) noexcept override
    {
        return Extends::FindInterface(inIID == TWL::kAudioRenderableAlternateIID ? IAudioRenderable::kIID : inIID);
    }

    KRX::Result Render(const KRX::InterfaceRef<KWK::IAbort>& inAbort)
    {
        mRenderedFile = AcquireAudioSourceFactorySingleton()->CreateAudioSourceFile(
            mSequenceRenderable, mSequence->GetEndTime(), KRX::kTime_Zero, GetFrameRate(), u"Export to Tape");
        if (!mRenderedFile)
            return kKRCacheFileCreateFailed;
        return mRenderedFile->IsComplete(false) ? kKRNoError : mRenderedFile->ProcessNow(inAbort, {});
    }

    const KRX::InterfaceRef<TWL::ISequence> mSequence;
    const KRX::InterfaceRef<TWL::IAudioRenderable> mSequenceRenderable; ///< Null if the sequence has none.
    KRX::InterfaceRef<SNW::IAudioSourceFile> mRenderedFile;             ///< Null until it is prepared.
};
} // namespace

KRX::InterfaceRef<TWL::IAudioRenderable>
CreateAudioSequenceSourceGenerator(const KRX::InterfaceRef<TWL::ISequence>& inSequence)
{
    zefkit::Require(inSequence != nullptr, "inSequence != NULL");
    return KRX::MakeRef<RenderedAudioSourceGenerator>(inSequence);
}
} // namespace QLN
