#pragma once

#include "KRXFoundation/CriticalSection.h"
#include "KRXFoundation/File.h"
#include "KRXFoundation/Implements.h"
#include "Kestwick/FileManager.h"
#include "Sonwright/AudioWaveform.h"
#include "Src/Audio/SampleRange.h"

#include <optional>

namespace SNW
{
class AudioBuffer;
}

namespace QLN
{
inline constexpr KRX::Guid kAudioPeakFileImplementationID{"0A8D2EAF-37A3-4BD4-8500-9370BD0209DD"};

/// Names the audio that a peak file belongs to.
struct PeakFileIdentity
{
    std::uint32_t mChannelCount = 0;
    KRX::FrameRate mFrameRate;
    std::uint32_t mStreamIndex = 0;
    KRX::Guid mGuid;

    friend bool operator==(const PeakFileIdentity&, const PeakFileIdentity&) = default;
};

/// A ".pek" file: the highest and the lowest of every 256 samples of each channel of one source.
///
/// The entries are gathered in memory (CreateFile, AddAudio) and written in one go (Finalize); from then on they are
/// read from the file, which is opened whenever it is needed. [any thread]
class AudioPeakFile final
    : public KRX::Implements<KWK::IOpenFileOwner, KRX::Self<AudioPeakFile>, KRX::IWeakReferenceCapable>
{
public:
    static constexpr KRX::Guid kIID = kAudioPeakFileImplementationID;
    static constexpr std::uint32_t kSamplesPerPeak = 256;

    /// Opens nothing.
    AudioPeakFile(KRX::String inPath, const PeakFileIdentity& inIdentity);
    ~AudioPeakFile() override;

    const KRX::String& GetPath() const { return mPath; }
    const PeakFileIdentity& GetExpectedIdentity() const { return mIdentity; }
    static constexpr float GetSamplesPerPeak() { return kSamplesPerPeak; }

    /// The most bytes that the finished file has for that many samples in each channel.
    std::uint64_t EstimateFileSize(std::uint64_t inSampleCount) const;

    /// Makes the file, or overwrites it, marked incomplete, and reserves its room. A failure leaves no file.
    KRX::Result CreateFile(std::uint64_t inSampleCount);

    /// Folds the audio that follows what was added before. Samples that aren't numbers are passed over.
    void AddAudio(const SNW::AudioBuffer& inBlock);

    /// Writes the gathered entries and, last of all, marks the file complete. Without any, it does nothing and
    /// succeeds. After a failure the file isn't complete and there are no entries.
    KRX::Result Finalize();

    /// Whose audio the file on disk describes; nothing if it has no good header. With inCheckData it must also be
    /// complete and of the right size.
    std::optional<PeakFileIdentity> ReadHeader(bool inKeepOpen, bool inCheckData);

    /// Whether the file on disk is complete, of this object's audio and of its length: it has that many entries for
    /// each channel, whatever its header says. If so, GetPeaks reads from it from now on.
    bool Validate(bool inKeepOpen, std::uint32_t inEntriesPerChannel);

    /// That many entries of each channel. Those that aren't there, or can't be read, are zero.
    KRX::InterfaceRef<SNW::IAudioWaveformBuffer> GetPeaks(std::uint32_t inFirstEntry, std::uint32_t inCount);

    /// Rewrites the GUID in the existing file. This object goes on expecting the one it was made with.
    KRX::Result UpdateGuid(const KRX::Guid& inGuid);

    /// Copies the file over any at the new path, and stamps the copy with the GUID unless that is null.
    KRX::Result CopyTo(const KRX::String& inNewPath, const KRX::Guid& inGuid);

    /// Forgets all entries, as a pass must before it starts over.
    void ClearEntries();

    /// Closes and deletes the file, and forgets all entries.
    void DeleteFile();

    /// Answers kKRUnspecifiedFailure if the file wasn't open.
    KRX::Result Close();

    /// The same for the open-file manager, which is refused rather than made to wait.
    KRX::Result CloseOpenFile(std::uint32_t inFileIndex) override;

private:
    // These are called with mLock held.
    KRX::Result Open(KRX::FileAccess inAccess, KRX::FileDisposition inDisposition);
    KRX::Result OpenForReading();
    KRX::Result WriteEntries(const SNW::WaveformChannels& inEntries);
    void ReadEntries(std::uint32_t inChannel, std::uint32_t inFirstEntry, std::span<SNW::WaveformPoint> outEntries);

    const KRX::String mPath;
    const PeakFileIdentity mIdentity;

    KRX::CriticalSection mLock; ///< Guards all that follows.
    KRX::File mFile;
    std::uint32_t mEntriesPerChannel = 0; ///< In the finished file.
    SNW::WaveformChannels mEntries;       ///< Gathered, and not yet written.
    std::vector<SampleRange> mRunning;    ///< For each channel, the entry that is being folded.
    std::uint32_t mPendingSamples = 0;    ///< How many samples that entry has.
};
} // namespace QLN
