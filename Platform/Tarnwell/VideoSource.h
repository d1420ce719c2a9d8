#pragma once

#include "KRXFoundation/Time.h"
#include "Kestwick/BinaryData.h"
#include "Kestwick/IVideoFrame.h"

#include <array>
#include <vector>

namespace TWL
{
/// A kind of frame that a caller accepts. A plug-in is free to choose where the format is kAny or the bounds are empty,
/// but a cache is searched for exactly what is named.
struct FrameFormat
{
    KWK::PixelFormat mPixelFormat = KWK::PixelFormat::kUnspecified;
    KRX::Rect mBounds;

    friend constexpr bool operator==(const FrameFormat&, const FrameFormat&) = default;
};

/// In order of preference.
using FrameFormats = std::vector<FrameFormat>;

/// How four film frames are spread over five video frames, from the first frame of a clip on.
/// W is a whole film frame; S is split, with a field each from two.
enum class PulldownCadence : std::int32_t
{
    kNone = 0,
    // The five phases of 2:3 pulldown.
    kWSSWW = 1,
    kSSWWW = 2,
    kSWWWS = 3,
    kWWWSS = 4,
    kWWSSW = 5,
    // The five phases of 2:3:3:2 pulldown.
    kWWWSW = 6,
    kWWSWW = 7,
    kWSWWW = 8,
    kSWWWW = 9,
    kWWWWS = 10,
};

/// How a picture is drawn into a caller's frame.
struct RenderSettings
{
    /// The part of the stream that the clip uses, for plug-ins whose picture depends on it.
    KRX::Time mRangeStart{};
    KRX::Time mRangeEnd{};
    KWK::RenderQuality mQuality = KWK::RenderQuality::kBest;
    bool mDeinterlace = false; ///< Has an effect on full-size file video only.
    bool mOpaqueAlpha = false;
    bool mInvertAlpha = false;
    bool mWithPulldown = false; ///< The time lies on a timeline of five frames for every four of the stream.
    double mSpeed = 0;          ///< Of the clip, negative in reverse; it places the fields. Zero is normal speed.
};

/// What a plug-in that transforms its picture itself is told, unchanged.
struct RenderTransform
{
    std::array<std::array<float, 3>, 3> mMatrix{};
    KRX::Rect mRect;
};

/// A stream of pictures. A context is the importer's private data, and a time past the end stands for the last frame.
/// [any thread]
class IVideoSource : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"43AE9645-7D91-46A0-89D5-D740809F53C3"};

    /// Zero for a single still.
    virtual KRX::FrameRate GetFrameRate() const = 0;
    virtual KRX::Rect GetFrameRect() const = 0;

    /// The sizes at which one of GetPixelFormats() is cheapest to get. An empty rectangle states no preference.
    virtual std::uint32_t GetPreferredFrameRectCount(KWK::PixelFormat inFormat) const = 0;
    virtual KRX::Rect GetPreferredFrameRect(KWK::PixelFormat inFormat, std::uint32_t inIndex) const = 0;

    virtual KWK::PixelAspectRatio GetPixelAspectRatio() const = 0;
    virtual bool IsPixelAspectRatioGuessed() const = 0;
    virtual KWK::FieldOrder GetFieldType() const = 0;
    virtual bool IsFieldTypeGuessed() const = 0;
    virtual KWK::AlphaType GetAlphaType() const = 0;

    /// The medium stores alpha inverted. The frames that the stream gives are the right way round.
    virtual bool IsAlphaInverted() const = 0;
    virtual bool GetAlphaVariantFlag() const = 0;

    /// What premultiplied pictures were laid over, as 0x00RRGGBB.
    virtual std::uint32_t GetMatteColor() const = 0;
    virtual bool IsAlphaTypeGuessed() const = 0;

    /// Never empty.
    virtual std::vector<KWK::PixelFormat> GetPixelFormats() const = 0;
    virtual bool IsNumberedStillSequence() const = 0;
    virtual std::int32_t GetCodecSubtype() const = 0;

    /// There are pictures between the frames too.
    virtual bool CanDoContinuousTime() const = 0;

    /// Draws the picture at that time into the caller's frame, scaled to fill it. Works with every plug-in.
    virtual KRX::Result RenderFrameInto(KRX::Time inTime, const KWK::BinaryData& inContext,
                                        const KWK::VideoFrameRef& ioDestination, const RenderSettings& inSettings) = 0;

    virtual bool GetStreamOptionFlag() const = 0;

    virtual KRX::Result RenderFrameIntoWithOptions(KRX::Time inTime, const KWK::BinaryData& inContext,
                                                   const KWK::VideoFrameRef& ioDestination,
                                                   const RenderSettings& inSettings,
                                                   const RenderTransform& inTransform) = 0;

    /// The picture at that time, from the cache or from a plug-in that hands out frames; it is not cached by this.
    /// A plug-in may answer in a format that wasn't asked for: that is a success other than kKRSuccess.
    /// kKRPluginCallFailed if the plug-in can only draw, or inCacheOrAsyncOnly rules out the only way to the frame.
    virtual KRX::Result GetFrame(KRX::Time inTime, const FrameFormats& inFormats, KWK::FieldOrder inFieldTypeHint,
                                 const KWK::BinaryData& inContext, bool inCacheOrAsyncOnly,
                                 KWK::VideoFrameRef& outFrame) = 0;

    /// Gets or draws the picture and puts it into the cache. The stream chooses what the format leaves at zero.
    virtual void FetchAndCacheFrame(KRX::Time inTime, const KWK::BinaryData& inContext, const FrameFormat& inFormat,
                                    KWK::FieldOrder inFieldTypeHint) = 0;

    /// Moving pictures out of a file, of at least 640 by 480 pixels: those that may hold two fields.
    virtual bool IsFullSizeFileVideo() const = 0;

    virtual bool HasPulldown() const = 0;
    virtual PulldownCadence GetPulldownCadence() const = 0;
    virtual KRX::Time GetStreamStartTime() const = 0;
};

/// The layout of a rolling or crawling title. What the flags and values mean is the plug-in's to say.
struct RollCrawlInfo
{
    std::array<bool, 4> mFlags{};
    std::array<std::int32_t, 5> mValues{};

    friend constexpr bool operator==(const RollCrawlInfo&, const RollCrawlInfo&) = default;
};

/// A title that the host draws page by page. Every refusal is kKRUnsupported. [any thread]
class IRollCrawlVideoSource : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"D8D32C65-DAE4-4E11-8E7F-5113641A2C18"};

    virtual bool IsRollCrawl() const = 0;

    /// A failure leaves outInfo as it was.
    virtual KRX::Result GetRollCrawlInfo(const KWK::BinaryData& inContext, RollCrawlInfo& outInfo) = 0;

    virtual KRX::Result RenderRollCrawlPage(const KWK::BinaryData& inContext, const KWK::VideoFrameRef& ioDestination,
                                            std::int32_t inPage) = 0;
};

/// Pictures that can be read ahead of the IVideoSource::GetFrame that collects them. [any thread]
class IAsyncVideoSource : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"41B7A3D3-1B0F-4317-AC0A-93CE19CF2AD5"};

    /// Prefetching and cancelling are only for a stream that says yes.
    virtual bool SupportsAsyncIO() const = 0;

    virtual KRX::Result PrefetchFrameAsync(KRX::Time inTime, const FrameFormats& inFormats,
                                           KWK::FieldOrder inFieldTypeHint, const KWK::BinaryData& inContext) = 0;

    /// The time goes to the plug-in as it is, even past the end.
    virtual void CancelFrameAsync(KRX::Time inTime, const FrameFormats& inFormats, KWK::FieldOrder inFieldTypeHint,
                                  const KWK::BinaryData& inContext) = 0;

    /// Null for a plug-in that runs in the host's process.
    virtual KRX::Guid GetAsyncRequestID(KRX::Time inTime, const FrameFormats& inFormats,
                                        KWK::FieldOrder inFieldTypeHint, const KWK::BinaryData& inContext) = 0;
};
} // namespace TWL
