#pragma once

#include "KRXFoundation/Implements.h"
#include "Kestwick/ISource.h"
#include "Sonwright/AudioSource.h"
#include "Src/Source/AudioBlocks.h"

namespace KWK
{
template <class Key, class Data, class Less>
class MediaMap;
}

namespace QLN
{
inline constexpr KRX::Guid kSyntheticAudioSourceImplementationID{"317604DE-5273-44CF-9F1E-583225E1ECB4"};

/// The audio of a plug-in that generates it: the stream is asked for whole blocks, which are kept in memory while the
/// media manager allows. It has no files and no end; its duration and its peaks are the stream's. [any thread]
class SyntheticAudioSource final
    : public KRX::Implements<KWK::ISource, SNW::IAudioSource, SNW::IAsyncAudioSource, SNW::IPeakAudioSource,
                             KRX::IWeakReferenceCapable, KRX::Self<SyntheticAudioSource>>
{
public:
    static constexpr KRX::Guid kIID = kSyntheticAudioSourceImplementationID;

    /// The stream always gets this context, never a reader's.
    static KRX::InterfaceRef<SNW::IAudioSource> Create(KRX::InterfaceRef<SNW::IAudioSource> inStream,
                                                       const KWK::BinaryData& inContext, KRX::FrameRate inRate);

    SyntheticAudioSource(KRX::InterfaceRef<SNW::IAudioSource> inStream, KWK::BinaryData inContext,
                         KRX::FrameRate inRate);
    ~SyntheticAudioSource() override;

    KRX::Time GetDuration() const override { return mStream.Query<KWK::ISource>()->GetDuration(); }
    KWK::SourceKind GetSourceKind() const override { return KWK::SourceKind::kTimed; }
    KRX::FrameRate GetFrameRate() const override { return mFrameRate; }
    SNW::ChannelType GetChannelType() const override { return mChannelType; }
    SNW::SampleType GetSampleType() const override { return SNW::SampleType::kFloat32; }
    KRX::InterfaceRef<SNW::IAudioWaveform> CreateAudioWaveform() override;

    /// A block that the stream fails to give is silence for this call, and isn't cached. Always succeeds.
    KRX::Result GetAudio(const KWK::BinaryData& inContext, SNW::AudioBuffer& ioBuffer, KRX::Time inStart,
                         bool inNoCache) override;
    void PrefetchAudio(KRX::Time inStart, std::uint32_t inFrameCount) override;
    KRX::Result GetCachedAudio(KRX::Time inStart, SNW::AudioBuffer& ioBuffer) override;
    KRX::Result GetCachedAudioConcurrent(KRX::Time inStart, SNW::AudioBuffer& ioBuffer) override;
    KRX::Result LoadAudio(KRX::Time inStart, SNW::AudioBuffer& ioBuffer) override;

    KRX::InterfaceRef<SNW::IAudioWaveformBuffer> GetPeaks(const KWK::BinaryData& inContext, KRX::Time inStart,
                                                          KRX::FrameRate inRate, std::uint32_t inCount) override;

private:
    using BlockCache = KWK::MediaMap<std::uint32_t, SharedAudioBufferRef, std::less<>>;

    /// Both give null where they fail.
    SharedAudioBufferRef FindBlock(std::uint32_t inBlock);
    SharedAudioBufferRef FindOrRenderBlock(std::uint32_t inBlock);

    const KRX::InterfaceRef<SNW::IAudioSource> mStream;
    const KWK::BinaryData mContext;
    const KRX::FrameRate mFrameRate;
    const SNW::ChannelType mChannelType;
    const KRX::InterfaceRef<BlockCache> mBlockCache;
};
} // namespace QLN
