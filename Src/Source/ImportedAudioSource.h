#pragma once

#include "QLN/Inc/AudioMessages.h"
#include "QLN/Inc/ImportedAudioSource.h"
#include "QLN/Inc/PeakFileGeneration.h"
#include "Src/Source/CacheFileNames.h"
#include "Src/Source/MediaAudioSource.h"
#include "Tarnwell/FileService.h"

namespace QLN
{
inline constexpr KRX::Guid kImportedAudioSourceImplementationID{"F7F6EEB4-7868-46FA-8D47-FA54B5718452"};

class ImportedAudioSourceImpl;
using ImportedAudioSourceBase =
    MediaAudioSource<KRX::Extends<AudioSourceImpl, TWL::IFileOwner, KRX::Self<ImportedAudioSourceImpl>>,
                     AudioPeakGenerationStarted, AudioPeakGenerationProgress, AudioPeakGenerationFinished>;

/// The source that QLN::ImportedAudioSource::Create makes: it plays a stream as it is, resampled on the fly if need be,
/// and keeps only a .pek file on disk, which its pass builds.
///
/// A .pek that the source writes is its claim (see CacheFileClaim) until the pass finishes it. A pass that fails
/// deletes it; so does the source when it goes with peaks that a cancel or a failed read has left unfinished.
/// [any thread]
class ImportedAudioSourceImpl final : public ImportedAudioSourceBase
{
public:
    static constexpr KRX::Guid kIID = kImportedAudioSourceImplementationID;

    /// A source with no peak file yet. Initialize gives it one.
    static KRX::InterfaceRef<ImportedAudioSourceImpl> MakeInstance(const MediaAudioOrigin& inOrigin,
                                                                   const AudioStreamReader& inReader);

    ImportedAudioSourceImpl(const MediaAudioOrigin& inOrigin, const AudioStreamReader& inReader);
    ~ImportedAudioSourceImpl() override;

    /// Finds finished peaks, preferring that .pek, which may be empty, or makes a new peak file for the pass.
    KRX::Result Initialize(const KRX::String& inPreferredPeakPath);

    KRX::Result GetAudio(const KWK::BinaryData&, SNW::AudioBuffer& ioBuffer, KRX::Time inStart, bool inNoCache) override
    {
        return ReadAudio(ioBuffer, inStart, !inNoCache);
    }

    /// Always, while peak files are suppressed.
    bool IsComplete(bool inAllowOnDemand) const override;

    std::shared_ptr<std::mutex> GetSequentialTurn() const override { return mReader.GetSequentialTurn(); }
    KRX::Time GetProcessedDuration() const override { return GetDuration(); }
    KRX::String GetCacheFilePath() const override { return GetPeakFilePath(); }

    /// The audio is there already, and peaks are built only in the background.
    KRX::Result ProcessNow(const KRX::InterfaceRef<KWK::IAbort>&, const KRX::ImmutableString&) override
    {
        return kKRNoError;
    }

    void RegisterOwnedFiles(std::int32_t inClient) override;
    void UnregisterOwnedFiles(std::int32_t inClient, bool inDeleteFiles) override;
    KRX::Result CopyCacheFiles(const KRX::String& inPath, const KRX::String& inNewPath) override;
    void UpdatePeakFileGuid() override;

    /// Starts over with new peaks if the peak file has gone or changed.
    KRX::Result ReacquireFiles(const KRX::String& inPath) override;

    /// Only stops the pass, and deletes unfinished peaks: finished ones are small, and other projects may want them.
    KRX::Result DeleteFiles(const KRX::String& inPath) override;

private:
    bool CanRenderOnDemand() const override { return true; }

    KRX::Result RenderBlockFromSource(std::int64_t inStartFrame, SNW::AudioBuffer& outBlock) override
    {
        return mReader.ReadAt(inStartFrame, outBlock);
    }

    /// kKRInstanceBusy while another pass makes the peaks of the same audio.
    KRX::Result BeginStoring() override;
    KRX::Result CreateBlockSupplier(std::unique_ptr<AudioBlockSupplier>& outSupplier) override;

    /// Peaks with gaps are drawn from memory. They aren't kept, so that the next source tries again.
    KRX::Result CompleteFiles() override;
    KRX::Result RegisterCacheFiles() override;
    void DiscardFailedFiles() override;

    /// Null while peak files are suppressed.
    KRX::InterfaceRef<AudioPeakFile> GetPeakFileInUse() const;

    /// While another pass makes the peaks of the same audio, the source has no peak file, and its own pass waits for
    /// that one.
    KRX::Result SetUpPeakFile(const KRX::String& inPreferredPath);

    /// Takes a finished .pek of this audio, which makes the source complete, and registers it again; a failure to is
    /// reported. False if there is none at that path.
    bool UseFinishedPeakFile(const KRX::String& inPath);

    /// A finished .pek of this audio; empty if none is found.
    KRX::String FindPeakFile(const KRX::String& inPreferredPath) const;
    bool ValidatePeakFile(const KRX::String& inPath) const;
    KRX::String FindPeakFileInMediaFolder(const KRX::String& inFolder) const;

    /// The folders for new peak files, as for new cache files.
    KRX::Result GetPeakFileDirectory(std::uint32_t inIndex, KRX::String& outFolder) const;

    /// Claims a new .pek, or finds a finished one of this audio under the names that it would be given: then there is
    /// no claim. kKRInstanceBusy while another pass makes that of the same audio.
    KRX::Result CreateNewPeakFile();

    /// Writes the claimed .pek anew, to be kept claimed until the pass finishes it.
    KRX::Result CreateClaimedPeakFile(CacheFileClaim inClaim);

    /// Deletes the unfinished .pek, unless its name has become another's. The peaks in memory stay.
    void DeleteClaimedPeakFile();

    const AudioStreamReader mReader;
    bool mPeaksHaveGaps = false; ///< Guarded by being busy.
    CacheFileClaim mClaim;       ///< Guarded by being busy. Held while the .pek is unfinished.
};
} // namespace QLN
