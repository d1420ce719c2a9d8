#pragma once

#include "KRXFoundation/Implements.h"
#include "Kestwick/ISource.h"
#include "Sonwright/AudioSource.h"

struct FileInfoRecord;

namespace QLN
{
class IImporterInstance;

inline constexpr KRX::Guid kAudioImporterStreamImplementationID{"756CD970-5C55-4A2C-B7EF-1B03F458A8D0"};

/// The audio of one file stream, as its plug-in delivers it.
///
/// Each read holds the instance's lock and its file. A buffer may have any number of channels: those that the plug-in
/// doesn't have are silence, and those that the buffer lacks are dropped. A failed read is all silence, and so
/// is every read once a refresh has found another number of channels in the file. [any thread]
class AudioImporterStream final : public KRX::Implements<KWK::ISource, SNW::IAudioSource, SNW::ISequentialAudioSource,
                                                         SNW::IPeakAudioSource, KRX::Self<AudioImporterStream>>
{
public:
    static constexpr KRX::Guid kIID = kAudioImporterStreamImplementationID;

    /// The record has been checked. Audio without video that ends just short of a frame of the snap rate, which may be
    /// zero, lasts to that frame.
    AudioImporterStream(const FileInfoRecord& inRecord, KRX::InterfaceRef<IImporterInstance> inInstance,
                        KRX::FrameRate inSnapRate);
    ~AudioImporterStream() override;

    KRX::Time GetDuration() const override { return mDuration; }
    KWK::SourceKind GetSourceKind() const override { return mSourceKind; }

    KRX::FrameRate GetFrameRate() const override { return mSampleRate; }

    /// Mono for every count of channels but two and six.
    SNW::ChannelType GetChannelType() const override;
    std::uint32_t GetChannelCount() const { return mChannelCount; }
    SNW::SampleType GetSampleType() const override { return mSampleType; }
    KRX::Result GetAudio(const KWK::BinaryData& inContext, SNW::AudioBuffer& ioBuffer, KRX::Time inStart,
                         bool inNoCache) override;
    KRX::InterfaceRef<SNW::IAudioWaveform> CreateAudioWaveform() override;

    bool IsSequentialOnly() const override;
    bool PrefersSequentialRead() const override;
    KRX::Result GetNextAudio(const KWK::BinaryData& inContext, SNW::AudioBuffer& ioBuffer, bool inReset) override;

    KRX::InterfaceRef<SNW::IAudioWaveformBuffer> GetPeaks(const KWK::BinaryData& inContext, KRX::Time inStart,
                                                          KRX::FrameRate inRate, std::uint32_t inCount) override;

private:
    using Selectors = std::initializer_list<std::int32_t>;

    KRX::Result ReadOn(const KWK::BinaryData& inContext, SNW::AudioBuffer& ioBuffer, bool inReset);

    /// Brings the plug-in back to where this stream left it. [instance's lock held]
    KRX::Result RestorePosition(const KWK::BinaryData& inContext);

    KRX::Result Read(const KWK::BinaryData& inContext, SNW::AudioBuffer& ioBuffer, std::int64_t inFirstFrame,
                     Selectors inSelectors);

    /// Sends the record with each selector in turn, under one hold of the instance, and gives the last answer.
    template <class Record>
    KRX::Result Send(const KWK::BinaryData& inContext, Record& ioRecord, Selectors inSelectors);

    const KRX::InterfaceRef<IImporterInstance> mInstance;
    const KRX::FrameRate mSampleRate;
    const KRX::Time mDuration;
    const SNW::SampleType mSampleType;
    const std::uint32_t mChannelCount; ///< As the plug-in declared it.
    const std::uint32_t mAudioFlags;
    const KWK::SourceKind mSourceKind;

    // Where the sequential reads stand. Guarded by the instance's lock.
    std::int64_t mNextFrame = 0;
    std::uint64_t mLastReadNumber = 0;
};
} // namespace QLN
