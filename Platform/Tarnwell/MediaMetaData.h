#pragma once

#include "KRXFoundation/ImmutableString.h"
#include "KRXFoundation/Time.h"
#include "KRXFoundation/Unknown.h"
#include "KRXMessaging/Message.h"
#include "Kestwick/BinaryData.h"
#include "Kestwick/PixelAspectRatio.h"
#include "Kestwick/VideoTypes.h"

#include <ctime>
#include <vector>

struct CreatorAtomRecord;
struct ProjectLinkAtomRecord;

namespace TWL
{
/// What the user logged for a clip. Empty texts are not written.
struct LoggingSource
{
    KRX::FrameRate mFrameRate;
    KRX::String mDescription;
    KRX::String mAltTapeName;
    KRX::String mScene;
    KRX::String mShotName;
    std::time_t mShotDate = 0;
    KRX::String mLogComment;
};

/// The codecs that a file was written with.
struct CodecSource
{
    KRX::String mVideoCodecName;
    KRX::String mAudioCodecName;
};

/// What a file's metadata says of its shot.
struct LoggingMetaData
{
    KRX::String mTapeName;
    KRX::String mTitle;
    KRX::String mDescription;
    KRX::String mScene;
    KRX::String mShotName;
    KRX::String mLogComment;
    KRX::String mComment;
    KRX::String mClient;
    std::time_t mShotDate = 0;
    bool mGood = false;
};

struct TimeRange
{
    KRX::Time mStart;
    KRX::Time mEnd;

    friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

enum MetaDataKind : std::int32_t
{
    kMetaDataKindPrivateAtom = 0, ///< One tagged atom that the plug-in keeps.
    kMetaDataKindXMP = 1,         ///< The whole XMP packet; the tag is ignored.
};

/// The metadata of a media file. A change to the XMP shows here at once and reaches the file in the background, so
/// success means that the write was accepted. [any thread]
class IMediaMetaData : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"3DFB9242-8F68-485C-B136-6D308E733F1C"};

    /// The plug-in writes metadata for this format, and the file and its folder may be written.
    virtual bool CanWriteMetaData() const = 0;

    virtual KRX::Result SetLoggingInfo(KRX::Time inStartTimecode, KRX::Time inAltTimecode,
                                       const KRX::String& inTapeName, const KRX::String& inAltTapeName,
                                       const KRX::String& inLogComment, KRX::FrameRate inRate, bool inDropFrame) = 0;

    /// The getters read the XMP, and answer kKRUnsupported if it has no such note; the setters store an atom.
    virtual KRX::Result GetProjectLinkAtom(ProjectLinkAtomRecord& ioRecord) const = 0;
    virtual KRX::Result SetProjectLinkAtom(const KWK::BinaryData& inPrivateData,
                                           const ProjectLinkAtomRecord& inRecord) = 0;
    virtual KRX::Result GetCreatorAtom(CreatorAtomRecord& ioRecord) const = 0;
    virtual KRX::Result SetCreatorAtom(const KWK::BinaryData& inPrivateData, const CreatorAtomRecord& inRecord) = 0;

    virtual KRX::Time GetStartTimecode() const = 0;
    virtual KRX::Time GetAltTimecode() const = 0;
    virtual KRX::String GetLogComment() const = 0;
    virtual KRX::String GetTapeName() const = 0;
    virtual KRX::String GetAltTapeName() const = 0;
    virtual bool IsDropFrame() const = 0;
    virtual KWK::PixelAspectRatio GetPixelAspectRatio() const = 0;
    virtual KWK::FieldOrder GetFieldOrder() const = 0;
    virtual bool HasAltTimecode() const = 0;

    /// Writes the logged values and the properties of the streams. The codecs may be null.
    virtual KRX::Result WriteLoggingMetaData(const LoggingSource& inLogging, const CodecSource* inCodecs) = 0;

    /// The same, but only if something differs, and not at all with inSkip.
    virtual KRX::Result UpdateLoggingMetaData(const LoggingSource& inLogging, const CodecSource* inCodecs,
                                              bool inSkip) = 0;

    /// Sets those texts and that date which the file has.
    virtual KRX::Result GetLoggingMetaData(LoggingMetaData& ioLogging) const = 0;

    /// Writes those properties of the streams which the file lacks.
    virtual KRX::Result FillMissingStreamMetaData() = 0;

    virtual KRX::Result GetMetaData(const KWK::BinaryData& inPrivateData, MetaDataKind inKind, std::uint32_t inTag,
                                    KWK::BinaryData& outData) = 0;
    virtual KRX::Result SetMetaData(const KWK::BinaryData& inPrivateData, MetaDataKind inKind, std::uint32_t inTag,
                                    const KWK::BinaryData& inData) = 0;

    virtual std::vector<TimeRange> GetTimeRanges() const = 0;
    virtual bool GetPreviewRenderOriginalHadNoAlpha() const = 0;

    /// The station that gets the two messages below.
    virtual KRX::ImmutableString GetStationName() const = 0;

    /// The file can take an XMP packet.
    virtual bool CanWriteXMP() const = 0;
};

struct MediaMetaDataChangedMessage : KRX::MessageOf<MediaMetaDataChangedMessage>
{
};

struct MediaMetaDataLoggingInfoChangedMessage : KRX::MessageOf<MediaMetaDataLoggingInfoChangedMessage>
{
};
} // namespace TWL
