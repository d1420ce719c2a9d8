/*
 * Mixes a stretch of a renderable into cache files and tells the UI thread how the work goes. The
 * constructor fixes the identity by which files of the same audio can be found again, and one of
 * the two initializing methods must then provide the files. For a pass, CreateBlockSupplier hands
 * over a mixer that is already started, and blocks are pulled from it in order. RegisterCacheFiles
 * makes the peak file known to the lookup cache.
 */
#include "Src/Source/RenderedAudioSourceFile.h"

#include "Chimeria/CompilerMixer.h"
#include "KRXMessaging/Station.h"
#include "QLN/Inc/AudioMessages.h"
#include "QLN/Inc/Stations.h"
#include "Src/Metadata/Identity.h"
#include "Src/Source/AudioPeakFile.h"
#include "Src/Source/PeakFileLookupCache.h"
#include "zefkit/Contract.h"

namespace QLN
{
namespace
{
constexpr std::string_view kIdentityHashPrefix = "Rendered audio identity";

// Each supplier begins mixing at mStartTime and can't be told to resume further on, so a pass that
// was aborted has to start over.
constexpr PassRules kRenderRules{
    .mStation = kRenderedAudioSourceStation, .mStartsOverAfterAbort = true, .mCoversEveryBlock = true};

// The rate isn't hashed, so sources that differ only in rate get the same GUID. PeakFileIdentity
// carries the rate and channel count as values of their own, and the lookup ID includes them.
KRX::Guid ComputeIdentity(const TWL::IAudioRenderable& inRenderable, KRX::Time inDuration, KRX::Time inStart)
{
    KWK::BinaryData content;
    inRenderable.Serialize(content);
    // Position tells the two times apart: start 0 with duration 5 differs from start 5 with
    // duration 0. Changing the prefix or the order changes each identity, and files made under the
    // old ones are no longer found.
    return IDBuilder()
        .AddText(kIdentityHashPrefix)
        .AddBytes(content.data(), content.size())
        .AddValue(inStart.GetTicks())
        .AddValue(inDuration.GetTicks())
        .GetID();
}

class MixedBlocks final : public AudioBlockSupplier
{
public:
    // The mixer must have been started already, since nothing here starts it.
    explicit MixedBlocks(CompilerMixer inMixer) : mMixer(std::move(inMixer)) {}

    KRX::Result ReadNextBlock(SNW::AudioBuffer& outBlock) override { return mMixer.GetNextBuffer(outBlock); }

private:
    CompilerMixer mMixer;
};
} // namespace

RenderedAudioSourceFile::RenderedAudioSourceFile(const KRX::InterfaceRef<TWL::IAudioRenderable>& inRenderable,
                                                 KRX::Time inDuration, KRX::Time inStart, KRX::FrameRate inRate,
                                                 KRX::String inName)
    : Extends({inRenderable->GetChannelType(), inRate, inDuration}, kRenderRules, std::move(inName),
              CacheAllocation::kAsWritten),
      mRenderable(inRenderable), mStartTime(inStart), mIdentity(ComputeIdentity(*inRenderable, inDuration, inStart))
{
}

KRX::Result RenderedAudioSourceFile::Initialize()
{
    return InitializeCache({});
}

KRX::Result RenderedAudioSourceFile::InitializeAtPath(const KRX::String& inCacheFilePath)
{
    return InitializeCache(inCacheFilePath);
}

void RenderedAudioSourceFile::PostStarted(const KRX::ImmutableString& inStation)
{
    KRX::StationUtils::PostMessageToUIThread(inStation, RenderedAudioSourceProcessingStarted(mRenderable));
}

KRX::Result RenderedAudioSourceFile::CreateBlockSupplier(std::unique_ptr<AudioBlockSupplier>& outSupplier)
{
    // The mixer begins at mStartTime, so with a start of 10 s the first frame of the file holds
    // the renderable's audio at 10 s.
    CompilerMixer mixer(mRenderable, GetFrameRate(), GetChannelType(), mStartTime);
    const KRX::Result started = mixer.Start(kAudioBlockFrameCount);
    // Only a cancellation keeps its own code. Any other failure to start is reported as a failed
    // cache write, and outSupplier is left as it was.
    if (KRX::ResultFailed(started))
        return started == kKRCancelled ? kKRCancelled : kKRCacheFileWriteFailed;

    outSupplier = std::make_unique<MixedBlocks>(std::move(mixer));
    return kKRNoError;
}

void RenderedAudioSourceFile::PostProgress(const KRX::ImmutableString& inStation, float inProgress)
{
    KRX::StationUtils::PostMessageToUIThread(inStation, RenderedAudioSourceProcessingProgress(mRenderable, inProgress));
}

KRX::Result RenderedAudioSourceFile::RegisterCacheFiles()
{
    // Rendered audio is in no database and lies beside no media. The next source of the same audio can find it only
    // through the lookup cache, which remembers the peak files that it has seen to be valid.
    IsPeakFileValid(GetPeakFilePath(), GetPeakFileIdentity());
    // IsPeakFileValid was called for what it files in the cache, not for its answer, so a peak
    // file that it rejects doesn't make this fail.
    return kKRNoError;
}

void RenderedAudioSourceFile::PostFinished(const KRX::ImmutableString& inStation)
{
    KRX::StationUtils::PostMessageToUIThread(inStation, RenderedAudioSourceProcessingFinished(mRenderable));
}

KRX::InterfaceRef<SNW::IAudioSourceFile>
CreateRenderedAudioSourceFile(const KRX::InterfaceRef<TWL::IAudioRenderable>& inRenderable, KRX::Time inDuration,
                              KRX::Time inStart, KRX::FrameRate inRate, const KRX::String& inName)
{
    zefkit::Require(inRenderable != nullptr, "inAudioGenerator != NULL");
    const auto source = KRX::MakeRef<RenderedAudioSourceFile>(inRenderable, inDuration, inStart, inRate, inName);
    return KRX::ResultSucceeded(source->Initialize()) ? source : nullptr;
}

KRX::InterfaceRef<SNW::IAudioSourceFile>
CreateRenderedAudioSourceFileAtPath(const KRX::String& inCacheFilePath, const KRX::String& inName,
                                    const KRX::InterfaceRef<TWL::IAudioRenderable>& inRenderable, KRX::Time inDuration,
                                    KRX::FrameRate inRate)
{
    zefkit::Require(inRenderable != nullptr, "inAudioGenerator != NULL");
    // With the start fixed at zero, this source has the same identity as one from
    // CreateRenderedAudioSourceFile with a zero start and equal content and duration.
    const auto source =
        KRX::MakeRef<RenderedAudioSourceFile>(inRenderable, inDuration, KRX::kTime_Zero, inRate, inName);
    return KRX::ResultSucceeded(source->InitializeAtPath(inCacheFilePath)) ? source : nullptr;
}
} // namespace QLN
