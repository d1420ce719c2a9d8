#pragma once

#include "KRXFoundation/SharedObject.h"
#include "QLN/Inc/Importer/IMediaTrim.h"
#include "QLN/Inc/Importer/Importer.h"
#include "Tarnwell/MediaMetaData.h"

#include <functional>

namespace XMP
{
class Meta;
}

namespace QLN
{
class TrimTimeBase;
struct FileImporterData;

/// The importer of one media file, or of a sequence of numbered stills. [any thread]
class FileImporter final
    : public KRX::Extends<Importer, TWL::IMediaMetaData, TWL::IMediaFile, IMediaTrim, KRX::Self<FileImporter>>
{
public:
    static constexpr KRX::Guid kIID{"1FA18BFA-255C-44B1-AD73-56BCD99FCEAF"};

    /// The prefixes of the Dynamic Media schema, the dimensions type and Dublin Core.
    KRX_EXPORT static const char* const kXMP_NS_DM_Prefix;
    KRX_EXPORT static const char* const kXMP_NS_XMP_Prefix;
    KRX_EXPORT static const char* const kXMP_NS_DC_Prefix;

    /// Properties of Dublin Core, and of the basic schema.
    KRX_EXPORT static const char* const kDescription;
    KRX_EXPORT static const char* const kTitle;
    KRX_EXPORT static const char* const kCreateDate;

    /// Properties of the Dynamic Media schema.
    KRX_EXPORT static const char* const kVideoFrameSize;
    KRX_EXPORT static const char* const kVideoFrameRate;
    KRX_EXPORT static const char* const kVideoPixelDepth;
    KRX_EXPORT static const char* const kVideoCompressor;
    KRX_EXPORT static const char* const kPixelAspectRatio;
    KRX_EXPORT static const char* const kVideoFieldOrder;
    KRX_EXPORT static const char* const kVideoAlphaMode;
    KRX_EXPORT static const char* const kAudioSampleRate;
    KRX_EXPORT static const char* const kAudioSampleType;
    KRX_EXPORT static const char* const kAudioChannelType;
    KRX_EXPORT static const char* const kAudioCompressor;
    KRX_EXPORT static const char* const kStartTimecode;
    KRX_EXPORT static const char* const kStartTimeScale;
    KRX_EXPORT static const char* const kStartTimeSampleSize;
    KRX_EXPORT static const char* const kAltTimecode;
    KRX_EXPORT static const char* const kTapeName;
    KRX_EXPORT static const char* const kAltTapeName;
    KRX_EXPORT static const char* const kLogComment;
    KRX_EXPORT static const char* const kShotName;
    KRX_EXPORT static const char* const kShotDate;
    KRX_EXPORT static const char* const kScene;
    KRX_EXPORT static const char* const kComment;
    KRX_EXPORT static const char* const kClient;
    KRX_EXPORT static const char* const kGood;
    KRX_EXPORT static const char* const kPreviewRenderOriginalHadNoAlpha;

    /// Fields of the two timecodes.
    KRX_EXPORT static const char* const kTimeValue;
    KRX_EXPORT static const char* const kTimeFormat;

    /// The parts of a document, as its history names them.
    KRX_EXPORT static const char* const kXMPPartID_Metadata;
    KRX_EXPORT static const char* const kXMPPartID_Content;

    /// An importer whose file is not open yet.
    static KRX::InterfaceRef<FileImporter> Create(const KRX::InterfaceRef<IImporterModulePrivate>& inModule,
                                                  std::int32_t inFileType, const ImportSettings& inSettings,
                                                  bool inImportAsNumberedStills);

    /// Opens the file and sets up all its streams. The plug-in may rewrite the private data and the dependencies.
    KRX::Result Open(const KRX::String& inFilePath, bool& outHasMultipleSequences, KWK::BinaryData& ioPrivateData,
                     TWL::DependencyMap& ioDependencies);

    /// Has the plug-in store the ratio with the file, where the next import finds it.
    KRX_EXPORT KRX::Result SetPixelAspectRatio(const KWK::BinaryData& inPrivateData, KWK::PixelAspectRatio inRatio);

    // TWL::IMediaInfo
    KRX::Guid GetImplementationID() const override { return kIID; }
    KRX::String GetFilePath() const override;
    KWK::BinaryData GetFileIdentityData() const override;
    KRX::Result GetSource(const KRX::Guid& inMediaType, std::uint32_t inIndex, const KWK::BinaryData& inContext,
                          KRX::FrameRate inFrameRate, const KRX::String& inCachePath,
                          KRX::InterfaceRef<KWK::ISource>& outSource) override;
    bool IsAvailable() const override { return true; }
    void GetStreamPrivateData(const TWL::StreamRecord& inStream, KWK::BinaryData& outPrivateData) const override;
    KWK::BinaryData GetMediaIdentityData() const override { return GetFileIdentityData(); }

    // IImporterPrivate
    KRX::Result SetPrivateDataAtom(const KWK::BinaryData& inPrivateData, std::uint32_t inTag,
                                   const KWK::BinaryData& inData) override;

    // TWL::IMediaFile
    using Importer::Refresh;
    KRX::Guid GetDocumentID() const override;
    KRX::Guid GetContentStateID() const override;
    void Quiet() override;
    KRX::Result Refresh(const KRX::String& inPath, KWK::BinaryData& ioPrivateData,
                        TWL::DependencyMap& ioDependencies) override;
    KRX::Result DeleteFile(const KRX::String& inPath) override;

    // TWL::IMediaMetaData
    bool CanWriteMetaData() const override;
    KRX::Result SetLoggingInfo(KRX::Time inStartTimecode, KRX::Time inAltTimecode, const KRX::String& inTapeName,
                               const KRX::String& inAltTapeName, const KRX::String& inLogComment, KRX::FrameRate inRate,
                               bool inDropFrame) override;
    KRX::Result GetProjectLinkAtom(ProjectLinkAtomRecord& ioRecord) const override;
    KRX::Result SetProjectLinkAtom(const KWK::BinaryData& inPrivateData,
                                   const ProjectLinkAtomRecord& inRecord) override;
    KRX::Result GetCreatorAtom(CreatorAtomRecord& ioRecord) const override;
    KRX::Result SetCreatorAtom(const KWK::BinaryData& inPrivateData, const CreatorAtomRecord& inRecord) override;
    KRX::Time GetStartTimecode() const override;
    KRX::Time GetAltTimecode() const override;
    KRX::String GetLogComment() const override;
    KRX::String GetTapeName() const override;
    KRX::String GetAltTapeName() const override;
    bool IsDropFrame() const override;
    KWK::PixelAspectRatio GetPixelAspectRatio() const override;
    KWK::FieldOrder GetFieldOrder() const override;
    bool HasAltTimecode() const override;
    KRX::Result WriteLoggingMetaData(const TWL::LoggingSource& inLogging, const TWL::CodecSource* inCodecs) override;
    KRX::Result UpdateLoggingMetaData(const TWL::LoggingSource& inLogging, const TWL::CodecSource* inCodecs,
                                      bool inSkip) override;
    KRX::Result GetLoggingMetaData(TWL::LoggingMetaData& ioLogging) const override;
    KRX::Result FillMissingStreamMetaData() override;
    KRX::Result GetMetaData(const KWK::BinaryData& inPrivateData, TWL::MetaDataKind inKind, std::uint32_t inTag,
                            KWK::BinaryData& outData) override;
    KRX::Result SetMetaData(const KWK::BinaryData& inPrivateData, TWL::MetaDataKind inKind, std::uint32_t inTag,
                            const KWK::BinaryData& inData) override;
    std::vector<TWL::TimeRange> GetTimeRanges() const override;
    bool GetPreviewRenderOriginalHadNoAlpha() const override;
    KRX::ImmutableString GetStationName() const override;
    bool CanWriteXMP() const override;

    // IMediaTrim
    bool CanCalculateSizes() const override;
    bool CanTrim() const override;
    bool CanSave() const override;
    bool CanCopy() const override;
    KRX::Result SaveAs(const KWK::BinaryData& inContext, const KRX::String& inSource, const KRX::String& inDestination,
                       bool inFlag, TrimProgressFunction inProgress, int inUserData) override;
    KRX::Result GetFileSize(const KWK::BinaryData& inContext, std::uint64_t& outSize) override;
    KRX::Result EstimateTrimmedSize(const KWK::BinaryData& inContext, KRX::Time inInPoint, KRX::Time inDuration,
                                    std::uint64_t& outSize) override;
    KRX::Result CopyFile(const KWK::BinaryData& inContext, const KRX::String& inDestination,
                         TrimProgressFunction inProgress, int inUserData, KWK::BinaryData& outIdentity) override;
    KRX::Result CopyTrim(const KRX::InterfaceRef<TWL::IProject>& inProject,
                         const KRX::InterfaceRef<TWL::IMedia>& inMedia, const KRX::String& inDestination,
                         KRX::Time inInPoint, KRX::Time inDuration, const KWK::BinaryData& inContext,
                         bool inFirstOption, bool inSecondOption, TrimProgressFunction inProgress,
                         int inUserData) override;
    bool GetTrimmedRange(const KRX::InterfaceRef<KRX::KRXUnknown>& inHeld,
                         const KRX::InterfaceRef<TWL::IMedia>& inMedia, const KWK::BinaryData& inContext,
                         bool inFirstOption, bool inSecondOption, KRX::Time& ioInPoint, KRX::Time& ioDuration) override;
    bool GetClipTrimRange(const KRX::InterfaceRef<KRX::KRXUnknown>& inHeld,
                          const KRX::InterfaceRef<TWL::IMedia>& inMedia, const KWK::BinaryData& inContext,
                          bool inFirstOption, bool inSecondOption) override;
    KRX::String GetNumberedStillFileName(const KRX::InterfaceRef<TWL::IMedia>& inMedia, const KRX::String& inBaseName,
                                         KRX::Time inInPoint) override;
    void ReportProgress(float inFraction) override;

private:
    /// What a refresh finds changed on disk.
    enum class Change
    {
        kNone,
        kMetaData,
        kContent,
    };

    /// Who hears of the progress of the running copy, save or trim.
    struct TrimProgress
    {
        TrimProgressFunction mCallback = nullptr;
        int mUserData = 0;
        bool mStopped = false; ///< The callback has said stop.
    };

    struct TrimRequest
    {
        const KWK::BinaryData& mContext;
        KRX::Time mInPoint;
        KRX::Time mDuration;
        bool mFirstOption;
        bool mSecondOption;
    };

    class Operation;

    FileImporter(const KRX::InterfaceRef<IImporterModulePrivate>& inModule, std::int32_t inFileType,
                 const ImportSettings& inSettings, bool inImportAsNumberedStills,
                 KRX::ImmutableString inTargetStationID);
    ~FileImporter() override;

    Interpretation<KWK::PixelAspectRatio> GetPixelAspectRatioInfo(const KWK::BinaryData& inPrivateData,
                                                                  KRX::Rect inFrameRect) override;
    Interpretation<KWK::FieldOrder> GetFieldOrderInfo(const KWK::BinaryData& inPrivateData) override;
    std::optional<Interpretation<AlphaInfo>> GetAlphaInfo(const KWK::BinaryData& inPrivateData) override;
    KRX::Result InitializeStreams(KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                                  std::uint32_t inFileStream, bool& outNeedsAnotherInstance) override;
    std::vector<KRX::String> GetAnalysisLines(std::uint32_t inFileStream,
                                              const TWL::AnalysisOptions& inOptions) const override;
    KRX::InterfaceRef<Importer> Clone() override;

    KRX::Result GetAudioSource(std::uint32_t inIndex, const KWK::BinaryData& inContext, KRX::FrameRate inFrameRate,
                               const KRX::String& inCachePath, KRX::InterfaceRef<KWK::ISource>& outSource);

    // Steps of opening, refreshing and deleting. The importer lock is held for each.
    void ReadTimeRangesAtom(const KWK::BinaryData& inPrivateData);
    void FillMissingCreateDate(const KWK::BinaryData& inPrivateData, std::uint32_t inFileStream);

    /// Compares the file with the last look at it, and makes this look the last.
    Change LookForChange(const KRX::String& inPath);
    KRX::Result Reopen(const KRX::String& inPath, KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies);

    /// Through the plug-in, if that can delete.
    KRX::Result DeleteOneFile(const KRX::String& inPath);

    // Metadata. The importer lock is held for each.

    /// Reads the file's XMP into the record, and derives the identity IDs, the pixel aspect and the field order.
    void RefreshMetaData();

    /// Takes timecodes, tape names and the log comment from the XMP or, failing that, from the plug-in.
    KRX::Result ReadLoggingInfoFromXMP(const KWK::BinaryData& inPrivateData, KRX::FrameRate inRate,
                                       std::uint32_t inFileStream);

    /// Notes the date in the record's XMP.
    void WriteCreateDate(std::time_t inDate, KRX::Time inTimeOfDay);

    /// Has the file's owners and every instance let go of the file.
    void CloseInstancesForWrite();

    KRX::Result ReadLoggingInfoFromPlugin(const KWK::BinaryData& inPrivateData, KRX::FrameRate inRate,
                                          std::uint32_t inFileStream);

    /// Sets what the first video and the first audio stream say of themselves; answers whether anything changed.
    bool WriteStreamPropertiesToXMP(XMP::Meta& ioMeta, bool inOverwrite) const;

    KRX::Result WriteXMPToFile();

    // These take the importer lock themselves.

    /// The way of every edit. The function changes the working copy, under the record's lock, and answers whether
    /// that is to be written. An error of the toolkit answers inOnError. A file whose metadata can't be written takes
    /// no edit: kKRFailed, unless the edit would change nothing.
    KRX::Result EditXMP(const std::function<bool(FileImporterData&)>& inEdit, KRX::Result inOnError = kKRFailed);

    KRX::Result SerializeXMP(KWK::BinaryData& outPacket) const;
    KRX::Result ReplaceXMP(const KWK::BinaryData& inPacket);

    // Copying and trimming. No lock need be held, except for AdoptFilePath.

    /// What plug-ins report to, with the importer as their context. Zero says stop.
    static std::uint32_t TrimProgressCallback(std::int32_t inDone, std::int32_t inTotal, void* inContext) noexcept;

    /// Tells the host's callback, if there is one, and answers whether to go on.
    bool ForwardProgress(float inFraction);

    /// Makes the importer stand for the file that it was saved as. [importer lock held]
    void AdoptFilePath(const KRX::String& inPath);

    KRX::Result CopyWithProgress(const KRX::String& inSource, const KRX::String& inDestination);

    /// Copies every file of the sequence that the source begins, numbered from the destination's number.
    KRX::Result CopyNumberedStills(const KRX::String& inSource, const KRX::String& inDestination);

    /// Has the plug-in copy its file whole.
    static KRX::Result DuplicateWithPlugin(const Operation& inOperation, const KWK::BinaryData& inContext,
                                           const KRX::String& inSource, const KRX::String& inDestination);

    /// Copies that many files, from the one inFirst frames after the source on, numbered from the destination's number.
    KRX::Result CopyNumberedStillRange(const KRX::String& inSource, std::int32_t inFirst, std::int32_t inCount,
                                       const KRX::String& inDestination);
    KRX::Result TrimWithPlugin(const Operation& inOperation, const TrimRequest& inRequest,
                               const KRX::String& inDestination);
    void CopyLoggingInfo(const TWL::ProjectSettings& inProject, const KRX::String& inDestination, KRX::Time inInPoint);

    /// These answer whether the plug-in had an answer. The last narrows the request to what a trim would produce.
    bool QueryPluginFileSize(const KWK::BinaryData& inContext, std::uint64_t& outSize);
    bool QueryPluginRangeSize(const KWK::BinaryData& inContext, TWL::TimeRange inRange, std::uint64_t& outSize);
    bool QueryPluginSize(const KWK::BinaryData& inContext, const void* inSettings, TWL::TimeRange inRange,
                         std::uint64_t& outSize);
    bool QueryPluginTrimRange(const TrimTimeBase& inTimeBase, TrimRequest& ioRequest);

    KRX::SharedObject<FileImporterData> mData;
    KRX::SharedObject<TrimProgress> mTrimProgress;
};

/// Asking an importer for this gives its FileImporter, if it is one.
KRX_EXPORT KRX::Guid GetFileImporterImplementationID();
} // namespace QLN
