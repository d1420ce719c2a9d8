#pragma once

#include "KRXFoundation/CriticalSection.h"
#include "KRXFoundation/Implements.h"
#include "KRXFoundation/Rect.h"
#include "KRXMessaging/Station.h"
#include "Kestwick/VideoTypes.h"
#include "QLN/Inc/Importer/IDeferredProcessing.h"
#include "QLN/Inc/Importer/IImporterPrivate.h"
#include "QLN/Inc/Importer/ImportSettings.h"
#include "Tarnwell/MediaInfo.h"

#include <ctime>
#include <optional>

struct FileInfoRecord;

namespace KWK
{
class IVideoFrame;
}

namespace PXM
{
class IVideoFrameMemoryAccess;
}

namespace TWL
{
struct FrameFormat;
}

namespace QLN
{
class AudioImporterStream;
class IImporterModulePrivate;
class RawDataCache;
class LockedUnquiet;
class VideoImporterStream;
enum class QuietReason : std::int32_t;

/// Where a file stream's audio and video stand among the importer's streams.
struct StreamIndexPair
{
    static constexpr std::int32_t kNoStream = -1;

    std::int32_t mAudioIndex = kNoStream;
    std::int32_t mVideoIndex = kNoStream;
};

/// One imported medium: its plug-in instances, one for each file stream, and the streams that they describe.
///
/// The importer lock is the lock of the first instance. It is taken before any other instance's lock, and those before
/// the lock of a file importer's record. [any thread]
class Importer : public KRX::Implements<TWL::IMediaInfo, TWL::IMediaAnalysis, KRX::IWeakReferenceCapable,
                                        IDeferredProcessing, IImporterPrivate, KRX::Self<Importer>>,
                 public KRX::Listener
{
public:
    static constexpr KRX::Guid kIID{"BF7C0E58-488E-4211-9DAD-8A71D808748F"};

    /// The result code for a plug-in's result number, and the other way round.
    KRX_EXPORT static KRX::Result ImporterErrorToKRXResult(std::int32_t inImporterError);
    KRX_EXPORT static std::int32_t ImporterErrorFromKRXResult(KRX::Result inResult);

    /// A rate that has no format of its own is shown as NTSC drop-frame.
    static KRX::TimecodeFormat GetTimecodeFormatForRate(KRX::FrameRate inRate, bool inDropFrame);

    /// A cheap fingerprint of the file on disk, which changes with its modification time.
    static KRX::Guid ComputeMediaStateID(const KRX::String& inPath);

    // TWL::IMediaInfo
    std::int32_t GetStreamCount(const KRX::Guid& inMediaType) const final;
    KRX::InterfaceRef<KWK::ISource> GetStream(const KRX::Guid& inMediaType, std::uint32_t inIndex) const final;
    std::int32_t GetFileStreamCount() const final;
    void GetFileStreamIndices(std::uint32_t inFileStream, std::int32_t& outAudioIndex,
                              std::int32_t& outVideoIndex) const final;
    KRX::String GetFileStreamName(std::uint32_t inFileStream) const final;
    KRX::ImmutableString GetStationID() const final { return mStationID; }
    KRX::Result GetMediaInfo(KRX::InterfaceRef<TWL::IMediaInfo>& outMediaInfo) final;
    bool HasSetup() const final;
    bool CanSetupOnDoubleClick() const final;
    KRX::Result RunSetupForSequence(KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                                    std::uint32_t inFileStream, const KRX::InterfaceRef<TWL::ISequence>& inSequence,
                                    KRX::Time inTime, std::uint32_t inTrackIndex, KRX::String& ioName) final;
    bool IsPending() const final { return mIsPending; }
    bool IsAvailable() const override { return true; }

    // TWL::IMediaAnalysis
    KRX::Result GetAnalysisText(const KWK::BinaryData& inPrivateData, std::uint32_t inFileStream,
                                const TWL::AnalysisOptions& inOptions, std::vector<KRX::String>& outLines) final;
    bool HasDataRateAnalysis() const final;
    KRX::Result GetDataRateAnalysis(const KWK::BinaryData& inPrivateData, std::uint32_t inFileStream,
                                    std::vector<TWL::DataRateEntry>& ioEntries, std::int32_t& outValue) final;

    // IDeferredProcessing
    KRX::Result QueueDeferredProcessing(std::int32_t inFileStream, std::int32_t inReserved) final;

    // IImporterPrivate
    std::uint16_t GetPixelDepth() const final { return mPixelDepth; }
    KRX_EXPORT void* GetInstanceData() const final;
    bool GetStreamInfoFlag() const final { return mStreamInfoFlag; }
    bool HasMultipleSequences() const final { return mHasMultipleSequences; }
    bool GetRemoteInfoFlag() const final { return mRemoteInfoFlag; }
    KRX_EXPORT KRX::InterfaceRef<IImporterInstance> GetInstance(std::uint32_t inFileStream) const final;
    KRX::Result SetPrivateDataAtom(const KWK::BinaryData& inPrivateData, std::uint32_t inTag,
                                   const KWK::BinaryData& inData) override;
    void RequestRefresh() final;
    std::int32_t GetRemoteID() const final { return mRemoteID; }

    // KRX::Listener
    void HandleMessage(const KRX::Message& inMessage) final;

    /// The number that the factory gave the importer; minus one before that.
    KRX_EXPORT std::int32_t GetUniqueID() const;
    void SetUniqueID(std::int32_t inUniqueID) { mUniqueID = inUniqueID; }

    KRX::CriticalSection& GetLock() const;
    KRX::InterfaceRef<IImporterModulePrivate> GetModule() const;
    KRX_EXPORT std::int32_t GetFileType() const;

    /// The project's format when the importer was made, which stays the importer's for opening its file again.
    KRX::FrameRate GetVideoRate() const { return mSettings.mVideoRate; }
    KRX::FrameRate GetAudioRate() const { return mSettings.mAudioRate; }
    KRX::Rect GetFrameRect() const { return mSettings.mFrameRect; }

    bool IsNumberedStills() const;

    /// Tells how many files the plug-in keeps open for a file stream. Answers zero, or minus one for a refusal.
    KRX_EXPORT std::int32_t SetStreamFileCount(std::int32_t inFileStream, std::int32_t inCount);

    /// Posts MediaInfoChangedMessage on becoming pending, and ImporterIndexingComplete on ceasing to be.
    KRX_EXPORT void SetIsPending(bool inPending);

    /// Reads all streams again and posts MediaInfoChangedMessage. A failure leaves the file closed and posts nothing.
    void Refresh();

    /// Lets the plug-in change the settings in ioPrivateData. The streams stay as they are. The timeline ID names the
    /// sequence for the host suites, or is zero. A file-less plug-in that declines leaves a path in ioName.
    KRX::Result RunSetup(KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies, std::uint32_t inFileStream,
                         std::int32_t inTimelineID, KRX::Time inTime, KRX::String& ioName);

    /// The same, with a timeline ID that names the sequence for the length of the run. The sequence may be null.
    KRX::Result RunSetupOnTimeline(KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                                   std::uint32_t inFileStream, const KRX::InterfaceRef<TWL::ISequence>& inSequence,
                                   KRX::Time inTime, std::uint32_t inTrackIndex, KRX::String& ioName);

    /// Asks the plug-in when the medium was made: the local midnight of that day, and the time since.
    KRX::Result GetCreationDateTime(std::uint32_t inFileStream, std::time_t& outDate, KRX::Time& outTimeOfDay,
                                    const KWK::BinaryData& inPrivateData);

    /// Reads the atom with that tag; there are no bytes after a failure.
    /// kKRPluginCallFailed means that the plug-in keeps no atoms, and it isn't asked again.
    KRX::Result GetPrivateDataAtom(const KWK::BinaryData& inPrivateData, std::uint32_t inTag, KWK::BinaryData& outData);

    /// Runs the plug-in's background job to its end on this thread. Only a clone does anything.
    KRX::Result DoDeferredProcessing(std::int32_t inFileStream);

    /// Raw frames that the plug-in parks under keys of its own. A key that is taken keeps its frame.
    KRX_EXPORT KRX::Result AddRawFrameToCache(const KRX::InterfaceRef<PXM::IVideoFrameMemoryAccess>& inFrame,
                                              std::int32_t inKey);
    KRX_EXPORT KRX::Result GetRawFrameFromCache(KRX::InterfaceRef<PXM::IVideoFrameMemoryAccess>& outFrame,
                                                std::int32_t inKey);
    KRX_EXPORT void ClearRawDataCache();

    /// Finished frames, in the cache of a file stream's video. Without such video the answer is kKRNotInCache.
    KRX_EXPORT KRX::Result AddFrameToCache(const KRX::InterfaceRef<KWK::IVideoFrame>& inFrame,
                                           std::uint32_t inFileStream, std::int32_t inFrameNumber);
    KRX_EXPORT KRX::Result GetFrameFromCache(KRX::InterfaceRef<KWK::IVideoFrame>& outFrame, std::uint32_t inFileStream,
                                             std::int32_t inFrameNumber,
                                             const std::vector<TWL::FrameFormat>& inFormats);

protected:
    enum class Kind
    {
        kFile,
        kSynthetic,
    };

    /// A value that the plug-in left open, and whether the host only guessed it.
    template <class Value>
    struct Interpretation
    {
        Value mValue;
        bool mIsGuess = true;
    };

    struct AlphaInfo
    {
        KWK::AlphaType mType = KWK::AlphaType::kNone;
        std::uint32_t mMatteColor = 0; ///< 0x00RRGGBB.
        bool mIsInverted = false;
        bool mIsVariant = false;
    };

    /// What is known of a file stream before its plug-in describes it. It holds over what the plug-in says.
    struct KnownValues
    {
        KWK::PixelAspectRatio mPixelAspectRatio = KWK::kPixelAspectRatio_Unknown;
        KWK::FieldOrder mFieldOrder = KWK::FieldOrder::kUnknown;
        std::int32_t mNumberedStillCount = 0;
    };

    /// A target station makes the importer a clone that does background work for the importer of that station.
    Importer(Kind inKind, const KRX::InterfaceRef<IImporterModulePrivate>& inModule, std::int32_t inFileType,
             const ImportSettings& inSettings, KRX::ImmutableString inTargetStationID = {});
    ~Importer() override;

    /// By default, the interpretation rules' guess for pictures of that size.
    virtual Interpretation<KWK::PixelAspectRatio> GetPixelAspectRatioInfo(const KWK::BinaryData& inPrivateData,
                                                                          KRX::Rect inFrameRect);
    virtual Interpretation<KWK::FieldOrder> GetFieldOrderInfo(const KWK::BinaryData& inPrivateData) = 0;

    /// Nothing if the question can't be asked, which leaves the plug-in's word unmarked.
    virtual std::optional<Interpretation<AlphaInfo>> GetAlphaInfo(const KWK::BinaryData& inPrivateData) = 0;

    /// Sets up one file stream through InitializeStream. [importer lock held]
    virtual KRX::Result InitializeStreams(KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                                          std::uint32_t inFileStream, bool& outNeedsAnotherInstance) = 0;

    /// The host's part of the analysis text. [importer lock held]
    virtual std::vector<KRX::String> GetAnalysisLines(std::uint32_t inFileStream,
                                                      const TWL::AnalysisOptions& inOptions) const = 0;

    /// A second importer of the same medium, opened for background work; null if there can be none.
    virtual KRX::InterfaceRef<Importer> Clone() { return nullptr; }

    // These never wait for a plug-in call, so a plug-in's own threads may reach them. Each gives null for no such
    // stream. Only under the importer lock are they sure not to meet a refresh halfway.
    std::vector<KRX::InterfaceRef<IImporterInstance>> GetInstances() const;
    KRX::InterfaceRef<AudioImporterStream> GetAudioStream(std::uint32_t inIndex) const;
    KRX::InterfaceRef<VideoImporterStream> GetVideoStream(std::uint32_t inIndex) const;
    KRX::InterfaceRef<AudioImporterStream> GetAudioStreamOf(std::uint32_t inFileStream) const;
    KRX::InterfaceRef<VideoImporterStream> GetVideoStreamOf(std::uint32_t inFileStream) const;

    // The following need the importer lock.
    KRX::Result OpenInstance(IImporterInstance& ioInstance, const KWK::BinaryData& inPrivateData,
                             bool inAsNumberedStills);
    void QuietInstances(QuietReason inReason);
    void CloseInstances();

    /// Keeps the metadata writer off the instances' files, takes the importer lock, and then holds the file of each
    /// instance open, up to the first that can't be opened: no hold waits for the writer under the lock. Take it in
    /// place of the lock.
    LockedUnquiet HoldInstances();

    /// Drops the streams, and every instance but the first.
    void DropStreams();

    /// Drops the streams, then sets up file stream after file stream, opening a further instance under that name for
    /// each but the first. A failure closes every instance.
    KRX::Result ReadFileStreams(KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                                const KRX::String& inInstanceName);

    /// Has the plug-in describe the next file stream, and appends its streams. A failure appends nothing.
    KRX::Result InitializeStream(KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                                 std::uint32_t inFileStream, const KnownValues& inKnown, bool& outNeedsAnotherInstance);

    std::vector<KRX::String> BuildAnalysisLines(std::uint32_t inFileStream, const TWL::AnalysisOptions& inOptions,
                                                const KRX::String& inPath) const;

    // These need no lock.

    /// Quiets the instances that nobody holds open, and gives the last one's answer.
    KRX::Result RequestQuietInstances(QuietReason inReason);

    KRX::InterfaceRef<Importer> GetDeferredClone() const;
    void DropDeferredClone();

    const ImportSettings mSettings; ///< The project's format at the time when the importer was made.
    const std::int32_t mCallbackInstanceID;
    KRX::InterfaceRef<IImporterInstance> mFirstInstance; ///< The same until the destructor, so it needs no lock.
    const KRX::ImmutableString mStationID;
    std::atomic<std::int32_t> mRemoteID;

    // Changed only under the importer lock and mListLock together, so either of the two is enough to read them.
    std::vector<KRX::InterfaceRef<IImporterInstance>> mInstances;
    std::vector<StreamIndexPair> mStreamIndexPairs;
    std::vector<KRX::InterfaceRef<AudioImporterStream>> mAudioStreams;
    std::vector<KRX::InterfaceRef<VideoImporterStream>> mVideoStreams;

private:
    bool IsDeferredProcessingClone() const { return !mTargetStationID.empty(); }
    void ReleaseInstances();

    // The steps of stream setup.
    KRX::Result AppendInstance(const KWK::BinaryData& inPrivateData, const KRX::String& inName);

    /// Of the successes, kKRImporterResult18 tells that a further file stream follows.
    KRX::Result Describe(IImporterInstance& ioInstance, KWK::BinaryData& ioPrivateData,
                         TWL::DependencyMap& ioDependencies, FileInfoRecord& ioRecord);
    void AppendStreams(const KRX::InterfaceRef<IImporterInstance>& inInstance, const KWK::BinaryData& inPrivateData,
                       const KnownValues& inKnown, FileInfoRecord& ioRecord);

    // Each takes what is known, else what the plug-in is sure of, else the importer's own interpretation.
    KWK::PixelAspectRatio SettlePixelAspectRatio(const KWK::BinaryData& inPrivateData,
                                                 KWK::PixelAspectRatio inKnownRatio, FileInfoRecord& ioRecord);
    void SettleFieldOrder(const KWK::BinaryData& inPrivateData, KWK::FieldOrder inKnownOrder, FileInfoRecord& ioRecord);

    /// An atom holds over what the plug-in says.
    void SettleAlpha(const KWK::BinaryData& inPrivateData, FileInfoRecord& ioRecord);

    const Kind mKind;
    const KRX::ImmutableString mTargetStationID;
    const std::unique_ptr<RawDataCache> mRawDataCache;
    const KRX::Subscription mSubscription;

    mutable std::mutex mListLock;               ///< Nothing is called under it.
    KRX::InterfaceRef<Importer> mDeferredClone; ///< Guarded by mListLock.

    std::atomic<std::int32_t> mUniqueID = -1;
    std::atomic<std::uint16_t> mPixelDepth = 0;
    std::atomic<bool> mRemoteInfoFlag = true;
    std::atomic<bool> mStreamInfoFlag = false;
    std::atomic<bool> mHasMultipleSequences = false;
    std::atomic<bool> mIsPending = false;
    bool mHasDataRateAnalysis = false; ///< Guarded by the importer lock.
};

/// Asking an importer for one of these gives the object of that class.
KRX_EXPORT KRX::Guid GetImporterImplementationID();
KRX_EXPORT KRX::Guid GetSyntheticImporterImplementationID();

/// The live importer that has this ID in the process that serves it; null if there is none. [any thread]
KRX_EXPORT KRX::InterfaceRef<IImporterPrivate> FindImporterByImporterID(std::int32_t inID);

/// "Mono", "Stereo" or "6 channels", localized.
KRX_EXPORT KRX::String GetAudioChannelTypeString(std::uint32_t inChannelCount);
} // namespace QLN
