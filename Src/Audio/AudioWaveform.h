#pragma once

#include "KRXFoundation/Implements.h"
#include "Sonwright/AudioSource.h"
#include "Sonwright/AudioWaveform.h"

namespace KWK
{
template <class Key, class Data, class Less>
class MediaMap;
}

namespace QLN
{
class AudioSourceImpl;
class WaveformBlockGenerator;
enum class WaveformEffort;

/// Draws the waveform of one audio source, which it holds until it is detached. Points are computed in blocks, and
/// each block is cached for its point rate and channel selection while the media manager allows. [any thread]
class AudioWaveform final
    : public KRX::Implements<SNW::IAudioWaveform, SNW::IAudioWaveformGenerator, KRX::IWeakReferenceCapable>
{
public:
    /// For a source of the block-cached family: it uses the source's peak file, and minds how far its pass has come.
    static KRX::InterfaceRef<SNW::IAudioWaveform>
    CreateForAudioSourceImpl(const KRX::InterfaceRef<AudioSourceImpl>& inSource);

    /// For any other source, which must also be a KWK::ISource and an SNW::IAsyncAudioSource. One that is longer than
    /// five minutes is asked for its own peaks.
    static KRX::InterfaceRef<SNW::IAudioWaveform>
    CreateForAudioSource(const KRX::InterfaceRef<SNW::IAudioSource>& inSource);

    /// inSourceImpl is the same object as inSource, or null.
    AudioWaveform(KRX::InterfaceRef<SNW::IAudioSource> inSource, KRX::InterfaceRef<AudioSourceImpl> inSourceImpl);
    ~AudioWaveform() override;

    /// A speed of zero, and a channel that the source lacks, break a contract and change nothing.
    void SetSpeed(double inSpeed) override;
    void SetSingleChannel(std::int32_t inSingleChannel) override;

    KRX::InterfaceRef<SNW::IAudioWaveformBuffer> CreateWaveformBuffer(std::uint32_t inPointCount,
                                                                      std::uint32_t inCreatorValue) override;
    void RequestWaveform(KRX::Time inStart, KRX::Time inEnd,
                         const KRX::InterfaceRef<SNW::IAudioWaveformBuffer>& ioBuffer) override;
    void RequestWaveformWithListener(KRX::Time inStart, KRX::Time inEnd,
                                     const KRX::InterfaceRef<SNW::IAudioWaveformBuffer>& ioBuffer,
                                     const KRX::InterfaceRef<SNW::IAudioWaveformListener>& inListener) override;

    /// A block-cached source without a peak file gives zero points and success, and leaves the filled count alone.
    /// A range that is empty, or too short or too long to be divided into that many points, gives kKRFailed.
    KRX::Result FillWaveform(KRX::Time inStart, KRX::Time inEnd, std::uint32_t inPointCount,
                             const KRX::InterfaceRef<SNW::IAudioWaveformBuffer>& ioBuffer, bool inCacheOnly,
                             const KRX::InterfaceRef<SNW::IAudioWaveformListener>& inListener,
                             KRX::Time* outEnd) override;
    KRX::Result LoadAndFillWaveform(KRX::Time inStart, KRX::Time inEnd, std::uint32_t inPointCount,
                                    const KRX::InterfaceRef<SNW::IAudioWaveformBuffer>& ioBuffer) override;
    void Detach() override;

private:
    /// What a fill takes a copy of when it starts.
    struct Binding
    {
        KRX::InterfaceRef<SNW::IAudioSource> mAudioSource; ///< Null once detached.
        KRX::InterfaceRef<AudioSourceImpl> mAudioSourceImpl;
        double mSpeed = 1.0;
        std::int32_t mSingleChannel = kAllChannels;
    };

    struct AudioWaveformDataKey
    {
        std::int32_t mSingleChannel;
        KRX::FrameRate mPointRate;
        std::int64_t mBlockIndex;

        friend auto operator<=>(const AudioWaveformDataKey&, const AudioWaveformDataKey&) = default;
    };

    using Block = std::shared_ptr<const SNW::WaveformChannels>;
    using BlockCache = KWK::MediaMap<AudioWaveformDataKey, Block, std::less<>>;

    struct FillOrder;

    Binding GetBinding() const;
    KRX::Result Fill(const FillOrder& inOrder);
    KRX::Result FillFromBlocks(const FillOrder& inOrder, const Binding& inBinding);
    KRX::Result GetBlock(const AudioWaveformDataKey& inKey, WaveformEffort inEffort,
                         WaveformBlockGenerator& ioGenerator, Block& outBlock);

    const std::uint32_t mNumChannels;
    const KRX::InterfaceRef<BlockCache> mCache;

    mutable std::mutex mBindingLock; ///< A leaf.
    Binding mBinding;                ///< Guarded by mBindingLock.
};
} // namespace QLN
