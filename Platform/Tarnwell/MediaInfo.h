#pragma once

#include "KRXFoundation/ImmutableString.h"
#include "KRXFoundation/Timecode.h"
#include "KRXMessaging/Message.h"
#include "Kestwick/BinaryData.h"
#include "Kestwick/ISource.h"
#include "Kestwick/PixelAspectRatio.h"

#include <map>
#include <vector>

namespace TWL
{
class ISequence;

inline constexpr KRX::Guid kMediaType_Video{"6B1E0C52-93A7-4D18-B6F4-2C8D51E7A930"};
inline constexpr KRX::Guid kMediaType_Audio{"D47A2F19-5E60-4B83-9C2D-81F3B6A04E57"};

/// The further files that a medium depends on, by the keys that its plug-in gave them.
using DependencyMap = std::map<KRX::String, KRX::String>;

/// What a project keeps of one stream of a medium.
struct StreamRecord
{
    std::uint32_t mIndex = 0;
    KWK::BinaryData mPrivateData;
};

/// One imported medium. A file stream is a part of it with at most one audio and one video stream. [any thread]
class IMediaInfo : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"44223F44-5A92-4FD9-8D08-2A9599CC5531"};

    virtual std::int32_t GetStreamCount(const KRX::Guid& inMediaType) const = 0;

    /// The stream as the plug-in delivers it; null if there is none. To play audio, use GetSource.
    virtual KRX::InterfaceRef<KWK::ISource> GetStream(const KRX::Guid& inMediaType, std::uint32_t inIndex) const = 0;

    virtual std::int32_t GetFileStreamCount() const = 0;

    /// Minus one stands for no such stream. Writes nothing for a file stream out of range.
    virtual void GetFileStreamIndices(std::uint32_t inFileStream, std::int32_t& outAudioIndex,
                                      std::int32_t& outVideoIndex) const = 0;

    virtual KRX::Guid GetImplementationID() const = 0;
    virtual KRX::String GetFilePath() const = 0;
    virtual KRX::String GetFileStreamName(std::uint32_t inFileStream) const = 0;

    /// The station on which the medium tells of its changes.
    virtual KRX::ImmutableString GetStationID() const = 0;

    /// Bytes that change when the file's content does.
    virtual KWK::BinaryData GetFileIdentityData() const = 0;

    /// The source to play for a stream: the video stream itself, or its audio at the rate given.
    /// The cache path, which may be empty, names the cache file that the source had before.
    virtual KRX::Result GetSource(const KRX::Guid& inMediaType, std::uint32_t inIndex, const KWK::BinaryData& inContext,
                                  KRX::FrameRate inFrameRate, const KRX::String& inCachePath,
                                  KRX::InterfaceRef<KWK::ISource>& outSource) = 0;

    virtual KRX::Result GetMediaInfo(KRX::InterfaceRef<IMediaInfo>& outMediaInfo) = 0;

    virtual bool HasSetup() const = 0;
    virtual bool CanSetupOnDoubleClick() const = 0;

    /// Lets the plug-in change its settings in the context of a sequence, then reads all streams again.
    virtual KRX::Result RunSetupForSequence(KWK::BinaryData& ioPrivateData, DependencyMap& ioDependencies,
                                            std::uint32_t inFileStream, const KRX::InterfaceRef<ISequence>& inSequence,
                                            KRX::Time inTime, std::uint32_t inTrackIndex, KRX::String& ioName) = 0;

    /// The plug-in is still preparing the medium.
    virtual bool IsPending() const = 0;
    virtual bool IsAvailable() const = 0;

    virtual void GetStreamPrivateData(const StreamRecord& inStream, KWK::BinaryData& outPrivateData) const = 0;

    /// Bytes that are equal for media with the same content.
    virtual KWK::BinaryData GetMediaIdentityData() const = 0;
};

/// What an analysis text shows beside the medium's own values, and in which form.
struct AnalysisOptions
{
    KRX::FrameRate mProjectAudioRate = KRX::kFrameRate_Audio48000;
    bool mShowSecondAspect = false;
    KWK::PixelAspectRatio mSecondAspect;
    KRX::TimecodeFormat mVideoTimeFormat = KRX::TimecodeFormat::kUnspecified;
    KRX::TimecodeFormat mAudioTimeFormat = KRX::TimecodeFormat::kAudioSamples;
    bool mHasPulldown = false;
};

/// One bar of a data-rate graph. The value and the flag are the plug-in's.
struct DataRateEntry
{
    KRX::Time mStart;
    KRX::Time mDuration;
    std::int32_t mValue = 0;
    bool mFlag = false;

    friend bool operator==(const DataRateEntry&, const DataRateEntry&) = default;
};

/// Describes a medium to the user. [any thread]
class IMediaAnalysis : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"75ADDFF0-5F46-4E00-BA7F-75D7EA859049"};

    /// Replaces the lines with those of the host, followed by those of the plug-in.
    virtual KRX::Result GetAnalysisText(const KWK::BinaryData& inPrivateData, std::uint32_t inFileStream,
                                        const AnalysisOptions& inOptions, std::vector<KRX::String>& outLines) = 0;

    virtual bool HasDataRateAnalysis() const = 0;

    /// Appends to the entries.
    virtual KRX::Result GetDataRateAnalysis(const KWK::BinaryData& inPrivateData, std::uint32_t inFileStream,
                                            std::vector<DataRateEntry>& ioEntries, std::int32_t& outValue) = 0;
};

/// A medium that is a file. [any thread]
class IMediaFile : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"10DF352D-CA53-4BD9-9868-2307EFF2ACA7"};

    virtual KRX::String GetFilePath() const = 0;

    /// Which recording this is. It outlasts metadata edits.
    virtual KRX::Guid GetDocumentID() const = 0;

    /// Which state the recording's content is in.
    virtual KRX::Guid GetContentStateID() const = 0;

    /// Closes the file unless it is in use. It is opened again when it is needed.
    virtual void Quiet() = 0;

    /// Reads again what has changed on disk and tells the medium's station. Another file's path is ignored.
    virtual KRX::Result Refresh(const KRX::String& inPath, KWK::BinaryData& ioPrivateData,
                                DependencyMap& ioDependencies) = 0;

    /// Deletes the file, or every file of a numbered sequence. Another file's path is ignored.
    virtual KRX::Result DeleteFile(const KRX::String& inPath) = 0;

    virtual bool IsAvailable() const = 0;
};

/// The medium's streams were read again, or it has become pending.
struct MediaInfoChangedMessage : KRX::MessageOf<MediaInfoChangedMessage>
{
};

/// A refresh found the file gone.
struct MediaInfoDeletedMessage : KRX::MessageOf<MediaInfoDeletedMessage>
{
};
} // namespace TWL
