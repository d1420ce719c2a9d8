#pragma once

#include "KRXFoundation/Implements.h"
#include "Kestwick/ISource.h"
#include "QLN/Inc/Importer/ImportSettings.h"
#include "QLN/Inc/Importer/VideoSourceFrameCache.h"

#include <atomic>
#include <functional>
#include <map>

struct FileInfoRecord;
struct ImageRequestRecord;

namespace QLN
{
class IImporterInstance;

inline constexpr KRX::Guid kVideoImporterStreamImplementationID{"9986FB57-E57D-4444-9ACF-1E2BDD7FB278"};

/// The pictures of one file stream of a plug-in. What it says of them is fixed at construction, but for the field
/// type, and is read without a lock. [any thread]
class VideoImporterStream final : public KRX::Implements<KWK::ISource, TWL::IVideoSource, TWL::IRollCrawlVideoSource,
                                                         TWL::IAsyncVideoSource, KRX::Self<VideoImporterStream>>
{
public:
    static constexpr KRX::Guid kIID = kVideoImporterStreamImplementationID;

    /// Takes the record as stream setup has checked and settled it, and asks the plug-in for its pixel formats and
    /// sizes, with the importer's private data. The still count is the number of files of a numbered sequence, or 0.
    VideoImporterStream(const FileInfoRecord& inRecord, KWK::PixelAspectRatio inPixelAspectRatio,
                        const ImportSettings& inCreationSettings, KRX::InterfaceRef<IImporterInstance> inInstance,
                        const KWK::BinaryData& inPrivateData, std::int32_t inStillCount);
    ~VideoImporterStream() override;

    // KWK::ISource
    KRX::Time GetDuration() const override { return mTiming.mDuration; }
    KWK::SourceKind GetSourceKind() const override { return mSourceKind; }

    KRX::FrameRate GetStreamFrameRate() const { return mTiming.mFrameRate; }
    void SetFieldType(KWK::FieldOrder inFieldType) { mFieldType = inFieldType; }

    /// The units of the plug-in's time base that make one frame.
    std::int32_t GetSampleSize() const { return mSampleSize; }

    /// The files of a numbered sequence; 0 or 1 for any other stream.
    std::int32_t GetStillCount() const { return mStillCount; }

    /// Makes the frame match what the stream reports, unless it is prepared already, and caches it. A null frame
    /// throws.
    KRX::Result AddFrameToCache(KWK::VideoFrameRef inFrame, std::uint32_t inFrameNumber);

    /// kKRFrameNotAvailable unless the frame is cached in exactly one of the formats.
    KRX::Result GetFrameFromCache(KWK::VideoFrameRef& outFrame, std::uint32_t inFrameNumber,
                                  const TWL::FrameFormats& inFormats) const;

    // TWL::IVideoSource
    KRX::FrameRate GetFrameRate() const override { return mTiming.mFrameRate; }
    KRX::Rect GetFrameRect() const override { return mFrameRect; }
    std::uint32_t GetPreferredFrameRectCount(KWK::PixelFormat inFormat) const override;
    KRX::Rect GetPreferredFrameRect(KWK::PixelFormat inFormat, std::uint32_t inIndex) const override;
    KWK::PixelAspectRatio GetPixelAspectRatio() const override { return mPixelAspectRatio; }
    bool IsPixelAspectRatioGuessed() const override { return mPixelAspectRatioGuessed; }
    KWK::FieldOrder GetFieldType() const override { return mFieldType; }
    bool IsFieldTypeGuessed() const override { return mFieldTypeGuessed; }
    KWK::AlphaType GetAlphaType() const override { return mAlpha.mType; }
    bool IsAlphaInverted() const override { return mAlphaInverted; }
    bool GetAlphaVariantFlag() const override { return mAlpha.mVariant; }
    std::uint32_t GetMatteColor() const override { return mAlpha.mMatteColor; }
    bool IsAlphaTypeGuessed() const override { return mAlphaTypeGuessed; }
    std::vector<KWK::PixelFormat> GetPixelFormats() const override { return mPixelFormats; }
    bool IsNumberedStillSequence() const override { return mStillCount > 1; }
    std::int32_t GetCodecSubtype() const override { return mCodecSubtype; }
    bool CanDoContinuousTime() const override;
    KRX::Result RenderFrameInto(KRX::Time inTime, const KWK::BinaryData& inContext,
                                const KWK::VideoFrameRef& ioDestination,
                                const TWL::RenderSettings& inSettings) override;
    bool GetStreamOptionFlag() const override { return mOptionFlag; }
    KRX::Result RenderFrameIntoWithOptions(KRX::Time inTime, const KWK::BinaryData& inContext,
                                           const KWK::VideoFrameRef& ioDestination,
                                           const TWL::RenderSettings& inSettings,
                                           const TWL::RenderTransform& inTransform) override;
    KRX::Result GetFrame(KRX::Time inTime, const TWL::FrameFormats& inFormats, KWK::FieldOrder inFieldTypeHint,
                         const KWK::BinaryData& inContext, bool inCacheOrAsyncOnly,
                         KWK::VideoFrameRef& outFrame) override;
    void FetchAndCacheFrame(KRX::Time inTime, const KWK::BinaryData& inContext, const TWL::FrameFormat& inFormat,
                            KWK::FieldOrder inFieldTypeHint) override;
    bool IsFullSizeFileVideo() const override;
    bool HasPulldown() const override { return mHasPulldown && mSourceKind != KWK::SourceKind::kStill; }
    TWL::PulldownCadence GetPulldownCadence() const override { return mPulldownCadence; }
    KRX::Time GetStreamStartTime() const override { return mTiming.mStartTime; }

    // TWL::IRollCrawlVideoSource
    bool IsRollCrawl() const override { return mIsRollCrawl; }
    KRX::Result GetRollCrawlInfo(const KWK::BinaryData& inContext, TWL::RollCrawlInfo& outInfo) override;
    KRX::Result RenderRollCrawlPage(const KWK::BinaryData& inContext, const KWK::VideoFrameRef& ioDestination,
                                    std::int32_t inPage) override;

    // TWL::IAsyncVideoSource
    bool SupportsAsyncIO() const override { return mSupportsAsync; }
    KRX::Result PrefetchFrameAsync(KRX::Time inTime, const TWL::FrameFormats& inFormats,
                                   KWK::FieldOrder inFieldTypeHint, const KWK::BinaryData& inContext) override;
    void CancelFrameAsync(KRX::Time inTime, const TWL::FrameFormats& inFormats, KWK::FieldOrder inFieldTypeHint,
                          const KWK::BinaryData& inContext) override;
    KRX::Guid GetAsyncRequestID(KRX::Time inTime, const TWL::FrameFormats& inFormats, KWK::FieldOrder inFieldTypeHint,
                                const KWK::BinaryData& inContext) override;

private:
    struct Timing
    {
        KRX::FrameRate mFrameRate; ///< Zero for a single still.
        KRX::Time mDuration;
        KRX::Time mStartTime;
    };

    struct Alpha
    {
        KWK::AlphaType mType = KWK::AlphaType::kNone;
        std::uint32_t mMatteColor = 0;
        bool mVariant = false;
    };

    using StillWork = std::function<KRX::Result(TWL::IVideoSource&)>;

    /// What stays the same for all the pictures that one call draws.
    struct RenderJob
    {
        const KWK::BinaryData& mContext;
        const TWL::RenderSettings& mSettings;
        const TWL::RenderTransform* mTransform; ///< Null for none.
    };

    static Timing ReadTiming(const FileInfoRecord& inRecord, KRX::FrameRate inSequenceRate, std::int32_t inStillCount);
    static Alpha ReadAlpha(const FileInfoRecord& inRecord);
    void EnumeratePixelFormats(const KWK::BinaryData& inContext);
    std::vector<KRX::Rect> EnumerateFrameSizes(KWK::PixelFormat inFormat, const KWK::BinaryData& inContext) const;
    const std::vector<KRX::Rect>* FindPreferredFrameRects(KWK::PixelFormat inFormat) const;

    /// Sends a selector that takes no file handle, and gives the plug-in's own answer.
    std::int32_t CallPlugin(const KWK::BinaryData& inContext, std::int32_t inSelector, void* ioParam1,
                            void* ioParam2 = nullptr) const;
    std::int64_t GetLastFrame() const;
    KRX::Time ClampToLastFrame(KRX::Time inTime) const;

    // Fetching frames.
    KRX::Result FetchFrameAsync(KRX::Time inTime, const TWL::FrameFormats& inFormats, const KWK::BinaryData& inContext,
                                KWK::VideoFrameRef& outFrame);
    KRX::Result FetchFrameSync(KRX::Time inTime, const TWL::FrameFormats& inFormats, const KWK::BinaryData& inContext,
                               KWK::VideoFrameRef& outFrame);
    KRX::Result RenderNewFrame(KRX::Time inTime, const KWK::BinaryData& inContext, TWL::FrameFormat inFormat,
                               KWK::VideoFrameRef& outFrame);

    // Making a frame match the stream. Those that take a variable replace a shared frame before they change it.
    KRX::Result FixFetchedFrame(KWK::VideoFrameRef& ioFrame) const;
    KRX::Result FixAlpha(KWK::VideoFrameRef& ioFrame) const;
    void FixAlphaBounds(KWK::VideoFrameRef& ioFrame) const;
    void FixFieldType(KWK::VideoFrameRef& ioFrame) const;
    bool NeedsAlphaCorrection(const KWK::IVideoFrame& inFrame) const;
    KRX::Result FixAlphaInPlace(const KWK::VideoFrameRef& ioFrame) const;
    KRX::Rect FindAlphaBounds(const KWK::VideoFrameRef& inFrame) const;

    // Numbered stills. The first file is this stream's own; each further one is imported when it is needed.
    KRX::String GetStillPath(std::int32_t inFrameNumber) const;
    KRX::Result WithStill(std::int32_t inFrameNumber, const StillWork& inWork) const;

    /// A file that has gone is stood in for by the nearest one before it.
    KRX::Result FetchNumberedStill(std::int32_t inFrameNumber, const StillWork& inFetch);
    KRX::Result RenderNumberedStillFrame(KRX::Time inTime, const RenderJob& inJob,
                                         const KWK::VideoFrameRef& ioDestination) const;

    // Drawing into a caller's frame.
    KRX::Result RenderWithPulldown(KRX::Time inTime, const RenderJob& inJob, const KWK::VideoFrameRef& ioDestination);
    KRX::Result MergeEarlierFrame(std::int64_t inFrame, const RenderJob& inJob, const KWK::VideoFrameRef& ioWork);
    KRX::Result RenderFrame(KRX::Time inTime, const RenderJob& inJob, const KWK::VideoFrameRef& ioDestination);
    KRX::Result RenderOwnFrame(KRX::Time inTime, const RenderJob& inJob, const KWK::VideoFrameRef& ioDestination);

    // Getting the plug-in's pixels into a frame, under the instance's lock and with its file held open.
    KRX::Result Draw(KRX::Time inTime, const RenderJob& inJob, const KWK::VideoFrameRef& ioWork,
                     KWK::FieldOrder inOutputFields);
    KRX::Result DrawFrame(KRX::Time inTime, const RenderJob& inJob, const KWK::VideoFrameRef& ioWork,
                          const ImageRequestRecord& inRecord);
    KRX::Result DrawSecondField(const RenderJob& inJob, const KWK::VideoFrameRef& ioWork,
                                ImageRequestRecord inRecord) const;
    KRX::Result LetPluginDraw(const KWK::BinaryData& inContext, const KWK::VideoFrameRef& ioFrame,
                              ImageRequestRecord inRecord) const;
    ImageRequestRecord MakeImageRequest(KRX::Time inTime, const RenderJob& inJob, const KWK::IVideoFrame& inWork,
                                        KWK::FieldOrder inOutputFields) const;
    void SetRequestTimes(ImageRequestRecord& ioRecord, KRX::Time inTime, const TWL::RenderSettings& inSettings) const;
    bool ShouldDrawFields(const TWL::RenderSettings& inSettings, KWK::FieldOrder inOutputFields) const;

    const KRX::InterfaceRef<IImporterInstance> mInstance;
    const ImportSettings mCreationSettings; ///< With which the further files of a numbered sequence are imported.
    const std::int32_t mStillCount;
    const KWK::SourceKind mSourceKind;
    const Timing mTiming;
    const std::int32_t mSampleSize;
    const KRX::Rect mFrameRect;
    const KWK::PixelAspectRatio mPixelAspectRatio;
    std::atomic<KWK::FieldOrder> mFieldType;
    const Alpha mAlpha;
    const bool mAlphaInverted;
    const bool mPixelAspectRatioGuessed;
    const bool mFieldTypeGuessed;
    const bool mAlphaTypeGuessed;
    const bool mSupportsAsync;
    const bool mCanFetchFrames;
    const bool mIsRollCrawl;
    const bool mOptionFlag;
    const bool mHasPulldown;
    const TWL::PulldownCadence mPulldownCadence;
    const std::int32_t mCodecSubtype;
    std::vector<KWK::PixelFormat> mPixelFormats; ///< In the plug-in's order.
    std::map<KWK::PixelFormat, std::vector<KRX::Rect>> mPreferredFrameRects;
    const KRX::InterfaceRef<VideoSourceFrameCache> mFrameCache = KRX::MakeRef<VideoSourceFrameCache>();
};
} // namespace QLN
