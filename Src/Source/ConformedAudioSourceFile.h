#pragma once

#include "QLN/Inc/AudioMessages.h"
#include "QLN/Inc/ConformedAudioSourceFile.h"
#include "Src/Source/AudioSourceFileImpl.h"
#include "Src/Source/MediaAudioSource.h"

namespace QLN
{
inline constexpr KRX::Guid kConformedAudioSourceFileImplementationID{"2F0649F1-F998-4657-A02A-C53A9A4DF917"};

class ConformedAudioSourceFileImpl;
using ConformedAudioSourceFileBase =
    MediaAudioSource<KRX::Extends<AudioSourceFileImpl, KRX::Self<ConformedAudioSourceFileImpl>>,
                     AudioConformationStarted, AudioConformationProgress, AudioConformationFinished>;

/// The source that QLN::ConformedAudioSourceFile::Create makes: it copies a stream once, as 32-bit floats at the rate
/// given, into a .cfa file with a .pek beside it, and plays from there. Blocks that the pass hasn't reached yet come
/// straight from the stream if it prefers being read in order and can start anywhere. [any thread]
class ConformedAudioSourceFileImpl final : public ConformedAudioSourceFileBase
{
public:
    static constexpr KRX::Guid kIID = kConformedAudioSourceFileImplementationID;

    /// A source with no files yet. Initialize gives it its files.
    static KRX::InterfaceRef<ConformedAudioSourceFileImpl> MakeInstance(const MediaAudioOrigin& inOrigin,
                                                                        const AudioStreamReader& inReader);

    ConformedAudioSourceFileImpl(const MediaAudioOrigin& inOrigin, const AudioStreamReader& inReader);

    /// Reuses a finished pair, preferring that .cfa, which may be empty, or makes a new one of full size. A failure has
    /// been reported, and is the source's last result.
    KRX::Result Initialize(const KRX::String& inPreferredCachePath);

    std::shared_ptr<std::mutex> GetSequentialTurn() const override { return mSequentialTurn; }

    /// From then on the source reads nothing from the media, unless a pass is under way.
    KRX::Result CopyCacheFiles(const KRX::String& inPath, const KRX::String& inNewPath) override;

    KRX::Result ReacquireFiles(const KRX::String& inPath) override;

private:
    KRX::Result CheckFormat() const override;
    bool CanRenderOnDemand() const override { return mCanRenderOnDemand; }
    KRX::Result RenderBlockFromSource(std::int64_t inStartFrame, SNW::AudioBuffer& outBlock) override;
    KRX::Result CreateBlockSupplier(std::unique_ptr<AudioBlockSupplier>& outSupplier) override;
    KRX::String GetMediaPath() const override { return mOrigin.mMediaPath; }
    KRX::Result GetCacheDirectory(std::uint32_t inIndex, KRX::String& outFolder) const override;
    KRX::String LookUpCacheFiles() const override;
    KRX::Result RegisterCacheFiles() override;

    std::shared_ptr<const AudioStreamReader> GetReader() const;
    void ReleaseReader();

    const std::shared_ptr<std::mutex> mSequentialTurn;
    const bool mCanConvert;
    const bool mCanRenderOnDemand;

    mutable std::mutex mReaderLock;                   ///< A leaf.
    std::shared_ptr<const AudioStreamReader> mReader; ///< Guarded by mReaderLock.
};
} // namespace QLN
