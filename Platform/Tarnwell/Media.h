#pragma once

#include "Tarnwell/MediaInfo.h"

namespace TWL
{
/// One stream of a project's medium, and the source that plays it.
class IMediaStreamSource : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"5F2B90C6-7A14-4DE3-8B59-C40E3A6D17F2"};

    virtual KRX::InterfaceRef<KWK::ISource> GetSource() const = 0;
};

/// The further face of a video stream.
class IVideoStream : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"C8137E4D-B2F9-4056-A7E8-63D15B09C4AF"};

    virtual KRX::FrameRate GetFrameRate() const = 0;
};

/// An imported medium as a project holds it: its first video stream and its first audio stream. [any thread]
class IMedia : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"92E5A70B-1D38-4C6F-BE24-7A50F8C3D916"};

    virtual KRX::InterfaceRef<IMediaInfo> GetMediaInfo() const = 0;
    virtual std::int32_t GetStreamCount(const KRX::Guid& inMediaType) const = 0;

    /// Null if the medium has no stream of that type.
    virtual KRX::InterfaceRef<IMediaStreamSource> GetStream(const KRX::Guid& inMediaType) const = 0;

    /// The duration of the longer stream.
    virtual KRX::Time GetDuration() const = 0;
};

namespace MediaFactory
{
/// Wraps an importer. The audio source is made at inAudioRate, or at the stream's own rate if that is zero; its
/// processing is left to the caller.
KRX_EXPORT KRX::Result CreateFileMedia(const KRX::InterfaceRef<IMediaInfo>& inMediaInfo,
                                       const KWK::BinaryData& inPrivateData, KRX::FrameRate inAudioRate,
                                       KRX::InterfaceRef<IMedia>& outMedia);
} // namespace MediaFactory
} // namespace TWL
