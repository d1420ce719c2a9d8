#include "Heapward/Heapward.h"
#include "KDM/Application.h"
#include "QLN/Inc/Importer/Importer.h"
#include "QLN/Inc/Importer/InterpretationRules.h"
#include "QLN/Inc/Pelorin.h"
#include "SDK/FileRecords.h"
#include "Socketry/SDKConversions.h"
#include "Src/Importer/AudioImporterStream.h"
#include "Src/Importer/AutoSessionID.h"
#include "Src/Importer/ImporterInstance.h"
#include "Src/Importer/MatteColor.h"
#include "Src/Importer/PluginBufferSize.h"
#include "Src/Importer/ScopedUnquiet.h"
#include "Src/Importer/VideoImporterStream.h"
#include "Src/TextUtils.h"

#include <cmath>

namespace QLN
{
namespace
{
constexpr std::uint16_t kLeastDepthWithAlpha = 32;

// Far more than any format holds. They keep a broken plug-in from taking all time or all memory.
constexpr std::uint32_t kMaxFileStreamCount = 256;
constexpr std::int32_t kMaxChannelCount = 1024;

/// The record with the host's presets.
FileInfoRecord FillImageInfoRecord(const ImportSettings& inSettings, const IImporterModulePrivate& inModule)
{
    FileInfoRecord record{};
    record.mWidth = inSettings.mFrameRect.GetWidth();
    record.mHeight = inSettings.mFrameRect.GetHeight();
    record.mCodecSubtype = kCodecSubtypeRaw;
    record.mFieldType = kSDKFieldUnknown;
    record.mAlphaType = kSDKAlphaNone;
    if (inModule.HasNoFile() && !inModule.CanCreate())
    {
        record.mParNumerator = inSettings.mPixelAspectRatio.GetNumerator();
        record.mParDenominator = inSettings.mPixelAspectRatio.GetDenominator();
    }
    const TDB_TimeRecord timeBase = ConvertFrameRateToTDB(inSettings.mVideoRate);
    record.mTimeScale = timeBase.mScale;
    record.mSampleSize = timeBase.mSampleSize;
    record.mRate = static_cast<float>(inSettings.mAudioRate.GetValue());
    return record;
}

/// Lends the private data to the plug-in as a block that it may replace, and takes back whichever block it leaves.
class PrivateDataLoan
{
public:
    PrivateDataLoan(KWK::BinaryData& ioPrivateData, FileInfoRecord& ioRecord)
        : mPrivateData(ioPrivateData), mRecord(ioRecord)
    {
        if (mPrivateData.empty() || Pelorin::GetLoadImportersInSeparateProcess())
            return;
        mRecord.mPrivateDataBlock = TsNewPtr(static_cast<std::uint32_t>(mPrivateData.size()));
        if (mRecord.mPrivateDataBlock == nullptr)
            throw std::bad_alloc();
        std::ranges::copy(mPrivateData, static_cast<std::uint8_t*>(mRecord.mPrivateDataBlock));
    }

    ~PrivateDataLoan() { TsDisposePtr(std::exchange(mRecord.mPrivateDataBlock, nullptr)); }

    PrivateDataLoan(const PrivateDataLoan&) = delete;
    PrivateDataLoan& operator=(const PrivateDataLoan&) = delete;

    void TakeBack()
    {
        if (const auto* bytes = static_cast<const std::uint8_t*>(mRecord.mPrivateDataBlock))
            mPrivateData.assign(bytes, bytes + TsGetPtrSize(bytes));
    }

private:
    KWK::BinaryData& mPrivateData;
    FileInfoRecord& mRecord;
};

KRX::Result CheckVideo(const FileInfoRecord& inRecord)
{
    if (inRecord.mWidth <= 0 || inRecord.mHeight <= 0)
        return kKRInvalidFrameSize;
    if (!IsAcceptableFrameSize(inRecord.mWidth, inRecord.mHeight))
        return kKRImageTooLarge;
    const bool hasOwnDuration = !inRecord.mIsStill && inRecord.mDurationKind != kDurationKindNone;
    return hasOwnDuration && (inRecord.mDuration <= 0 || inRecord.mSampleSize <= 0) ? kKRFileNotSupported : kKRSuccess;
}

bool IsAudioUsable(const FileInfoRecord& inRecord)
{
    const bool hasRate = std::isfinite(inRecord.mRate) && KRX::FrameRate(inRecord.mRate) > KRX::kFrameRate_Zero;
    const bool hasLength = inRecord.mHasVideo || inRecord.mIsStill || inRecord.mAudioFrames >= 0;
    return hasRate && hasLength && inRecord.mChannelCount >= 0 && inRecord.mChannelCount <= kMaxChannelCount;
}

/// Only what the stream has is checked: the size of a sound file is still the project's, however large that is.
KRX::Result CheckFileInfoRecord(const FileInfoRecord& inRecord, bool inIsNumberedStills)
{
    if (const KRX::Result result = inRecord.mHasVideo ? CheckVideo(inRecord) : kKRSuccess; KRX::ResultFailed(result))
        return result;
    if ((inIsNumberedStills && !inRecord.mHasVideo) || (inRecord.mHasAudio && !IsAudioUsable(inRecord)))
        return kKRFileNotSupported;
    return kKRSuccess;
}

/// Gives the index that the stream got, or kNoStream for a null one.
template <class Stream>
std::int32_t Append(std::vector<KRX::InterfaceRef<Stream>>& ioStreams, const KRX::InterfaceRef<Stream>& inStream)
{
    if (!inStream)
        return StreamIndexPair::kNoStream;
    ioStreams.push_back(inStream);
    return static_cast<std::int32_t>(ioStreams.size() - 1);
}
} // namespace

KRX::Result Importer::ReadFileStreams(KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                                      const KRX::String& inInstanceName)
{
    DropStreams();
    KRX::Result result = kKRSuccess;
    bool needsAnotherInstance = true;
    for (std::uint32_t fileStream = 0; needsAnotherInstance && KRX::ResultSucceeded(result); ++fileStream)
    {
        if (fileStream > 0)
            result =
                fileStream < kMaxFileStreamCount ? AppendInstance(ioPrivateData, inInstanceName) : kKRFileNotSupported;
        if (KRX::ResultSucceeded(result))
            result = InitializeStreams(ioPrivateData, ioDependencies, fileStream, needsAnotherInstance);
    }
    if (KRX::ResultFailed(result))
        CloseInstances();
    return result;
}

KRX::Result Importer::AppendInstance(const KWK::BinaryData& inPrivateData, const KRX::String& inName)
{
    const auto instance =
        KRX::MakeRef<ImporterInstance>(GetModule(), GetFileType(), InstanceKind::kFile, mCallbackInstanceID);
    instance->SetPath(mFirstInstance->GetPath());
    instance->SetName(inName);
    {
        // It is listed before it is opened, since the plug-in may already name it to the host suites.
        const std::lock_guard lock(mListLock);
        mInstances.emplace_back(instance);
    }
    return OpenInstance(*instance, inPrivateData, false);
}

KRX::Result Importer::InitializeStream(KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                                       std::uint32_t inFileStream, const KnownValues& inKnown,
                                       bool& outNeedsAnotherInstance)
{
    outNeedsAnotherInstance = false;
    const auto instance = GetInstance(inFileStream);
    const auto module = GetModule();
    const KRX::AutoLock lock(instance->GetLock());

    std::optional<ScopedUnquiet> hold;
    if (mKind == Kind::kFile)
    {
        if (hold.emplace(instance).Failed())
            return hold->GetResult();
        if (instance->IsFileClosed() && !module->CanCreate() && !Pelorin::GetLoadImportersInSeparateProcess())
            return kKRFileNotSupported;
    }
    if (!module->GetSupportsVersion7())
        return kKRPluginCallFailed;

    FileInfoRecord record = FillImageInfoRecord(mSettings, *module);
    record.mFileStream = static_cast<std::int32_t>(inFileStream);
    const KRX::Result described = Describe(*instance, ioPrivateData, ioDependencies, record);
    if (KRX::ResultFailed(described))
        return described;

    // A file's single picture is silent, whatever else the file holds.
    const bool isNumberedStills = inKnown.mNumberedStillCount > 1;
    if (record.mIsStill && !isNumberedStills && mKind == Kind::kFile)
        record.mHasAudio = 0;
    if (const KRX::Result checked = CheckFileInfoRecord(record, isNumberedStills); KRX::ResultFailed(checked))
        return checked;

    AppendStreams(instance, ioPrivateData, inKnown, record);
    outNeedsAnotherInstance = described == kKRImporterResult18;
    return kKRSuccess;
}

KRX::Result Importer::Describe(IImporterInstance& ioInstance, KWK::BinaryData& ioPrivateData,
                               TWL::DependencyMap& ioDependencies, FileInfoRecord& ioRecord)
{
    const bool isFirstStream = ioRecord.mFileStream == 0;
    const AutoSessionID::Scope session(ioDependencies);
    PrivateDataLoan loan(ioPrivateData, ioRecord);
    ioRecord.mPrivateData = ioInstance.GetPrivateData();
    ioRecord.mCallbackInstanceID = mCallbackInstanceID;
    ioRecord.mSessionCallbackID = session.GetCallbackInstanceID();

    bool isPending = false;
    bool remoteInfoFlag = true;
    KRX::Result result = ioInstance.GetInfo(mRemoteID, ioPrivateData, ioRecord, isPending, remoteInfoFlag);
    loan.TakeBack();
    if (KRX::ResultSucceeded(result) && Pelorin::GetLoadImportersInSeparateProcess())
    {
        SetIsPending(isPending);
        mRemoteInfoFlag = remoteInfoFlag;
    }

    if (result == kKRImporterResult18 && !KDM::Feature::MultipleSequences())
    {
        result = kKRSuccess;
        ioRecord.mHasMultipleSequences = 0;
    }
    if (isFirstStream)
        mHasMultipleSequences = ioRecord.mHasMultipleSequences != 0;

    const KRX::StringView name = ReadTextField(ioRecord.mInfoString);
    if ((result == kKRImporterResult18 || result == kKRImporterResult19) && !name.empty())
        ioInstance.SetName(KRX::String(name));
    if (KRX::ResultFailed(result) && result != kKRImporterResult19)
        return result;

    // Kept even if the description is refused next: the plug-in may have freed the old one, and must get this one back.
    ioInstance.SetPrivateData(ioRecord.mPrivateData);
    return result == kKRImporterResult18 ? result : kKRSuccess;
}

void Importer::AppendStreams(const KRX::InterfaceRef<IImporterInstance>& inInstance,
                             const KWK::BinaryData& inPrivateData, const KnownValues& inKnown, FileInfoRecord& ioRecord)
{
    mHasDataRateAnalysis = ioRecord.mHasDataRateAnalysis != 0;
    mPixelDepth = ioRecord.mPixelDepth;
    mStreamInfoFlag = ioRecord.mStreamInfoFlag != 0;

    KRX::InterfaceRef<AudioImporterStream> audio;
    if (ioRecord.mHasAudio)
    {
        const auto firstVideo = GetVideoStream(0);
        const KRX::FrameRate snapRate = firstVideo ? firstVideo->GetFrameRate() : KRX::kFrameRate_Zero;
        audio = KRX::MakeRef<AudioImporterStream>(ioRecord, inInstance, snapRate);
    }

    KRX::InterfaceRef<VideoImporterStream> video;
    if (ioRecord.mHasVideo)
    {
        const KWK::PixelAspectRatio ratio = SettlePixelAspectRatio(inPrivateData, inKnown.mPixelAspectRatio, ioRecord);
        SettleFieldOrder(inPrivateData, inKnown.mFieldOrder, ioRecord);
        SettleAlpha(inPrivateData, ioRecord);
        video = KRX::MakeRef<VideoImporterStream>(ioRecord, KWK::CorrectedPixelAspectRatio(ratio), mSettings,
                                                  inInstance, inPrivateData, inKnown.mNumberedStillCount);
    }

    const std::lock_guard lock(mListLock);
    mStreamIndexPairs.push_back({Append(mAudioStreams, audio), Append(mVideoStreams, video)});
}

KWK::PixelAspectRatio Importer::SettlePixelAspectRatio(const KWK::BinaryData& inPrivateData,
                                                       KWK::PixelAspectRatio inKnownRatio, FileInfoRecord& ioRecord)
{
    if (inKnownRatio != KWK::kPixelAspectRatio_Unknown)
        return inKnownRatio;
    const bool isStated = ioRecord.mParNumerator != 0 && ioRecord.mParDenominator != 0;
    if (isStated && (ioRecord.mGuessFlags & kGuessFlagPixelAspectRatio) == 0)
        return {ioRecord.mParNumerator, ioRecord.mParDenominator};

    const auto [ratio, isGuess] =
        GetPixelAspectRatioInfo(inPrivateData, KRX::Rect::OfSize(ioRecord.mWidth, ioRecord.mHeight));
    if (isGuess)
        ioRecord.mGuessFlags |= kGuessFlagPixelAspectRatio;
    return ratio;
}

void Importer::SettleFieldOrder(const KWK::BinaryData& inPrivateData, KWK::FieldOrder inKnownOrder,
                                FileInfoRecord& ioRecord)
{
    if (inKnownOrder != KWK::FieldOrder::kUnknown)
    {
        ioRecord.mFieldType = TWLToSDKFieldType(inKnownOrder);
        return;
    }
    if (ioRecord.mFieldType != kSDKFieldUnknown && (ioRecord.mGuessFlags & kGuessFlagFieldOrder) == 0)
        return;

    const auto [order, isGuess] = GetFieldOrderInfo(inPrivateData);
    if (order != KWK::FieldOrder::kUnknown)
        ioRecord.mFieldType = TWLToSDKFieldType(order);
    if (!isGuess)
        ioRecord.mGuessFlags &= ~std::uint32_t{kGuessFlagFieldOrder};
    else if (ioRecord.mFieldType == kSDKFieldUnknown)
        ioRecord.mGuessFlags |= kGuessFlagFieldOrder;
}

void Importer::SettleAlpha(const KWK::BinaryData& inPrivateData, FileInfoRecord& ioRecord)
{
    const auto answer = ioRecord.mPixelDepth >= kLeastDepthWithAlpha ? GetAlphaInfo(inPrivateData) : std::nullopt;
    if (!answer)
        return;
    if (answer->mIsGuess)
    {
        ioRecord.mGuessFlags |= kGuessFlagAlpha;
        return;
    }
    const AlphaInfo& alpha = answer->mValue;
    ioRecord.mAlphaType = TWLToSDKAlphaType(alpha.mType, alpha.mIsVariant);
    MatteColor::Write(alpha.mMatteColor, ioRecord);
    ioRecord.mAlphaInverted = alpha.mIsInverted;
}

Importer::Interpretation<KWK::PixelAspectRatio> Importer::GetPixelAspectRatioInfo(const KWK::BinaryData&,
                                                                                  KRX::Rect inFrameRect)
{
    std::uint32_t numerator = 1;
    std::uint32_t denominator = 1;
    InterpretationRules().LookupAspect(inFrameRect.GetWidth(), inFrameRect.GetHeight(), numerator, denominator);
    return {.mValue = {numerator, denominator}};
}
} // namespace QLN
