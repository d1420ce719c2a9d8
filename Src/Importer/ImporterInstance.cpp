/*
 * Drives one plug-in instance through the opening, describing, calling and closing of its file.
 * Calls go out through the module, and the file handle and private data that the plug-in gives
 * back are kept for the next call. Work that needs the file open takes a hold first, which reopens
 * a quiet file and keeps it from being suspended meanwhile. Opening and closing run under mLock,
 * while path and name have mStateLock, so they can be read during a long plug-in call. The
 * plug-in's async callback is obtained at first use and released before the file is suspended or
 * disposed of.
 */
#include "Src/Importer/ImporterInstance.h"

#include "Heapward/Heapward.h"
#include "KRXFoundation/PathUtils.h"
#include "QLN/Inc/Importer/IMediaModule.h"
#include "QLN/Inc/Importer/Importer.h"
#include "QLN/Inc/Pelorin.h"
#include "SDK/ImporterRecords.h"
#include "Socketry/GuardedCall.h"
#include "Src/Importer/ScopedUnquiet.h"
#include "Src/TextUtils.h"
#include "zefkit/Contract.h"

#include <cstring>

namespace QLN
{
namespace
{
constexpr std::uint32_t kMaxOpenFileCount = 1000;

/// Only the calls that open and describe a file name its type.
constexpr std::int32_t kNoFileType = 0;

// The async callback answers in codes of its own. Three of them are translated, so that
// ImporterErrorToKRXResult can treat them like a selector's answer; other values pass through
// unchanged.
std::int32_t AsyncResultToImporterError(std::int32_t inAnswer)
{
    switch (inAnswer)
    {
    case kAsyncResultUnsupported:
        return kImportResultUnsupported;
    case kAsyncResultFailed:
        return kImportResultGeneralFailure;
    case kAsyncResultNotReady:
        return kImportResultFrameNotAvailable;
    default:
        return inAnswer;
    }
}

/// The text in a plug-in's memory block, which may lack its terminator.
KRX::String ReadTextBlock(const SDKChar16* inBlock)
{
    // The block's size bounds the search: a block of 8 bytes holds 4 characters, so the text ends
    // at a terminator among these or, without one, after the fourth.
    return {inBlock, std::find(inBlock, inBlock + TsGetPtrSize(inBlock) / sizeof(SDKChar16), u'\0')};
}

/// A creation date goes into the file's metadata, where a year has four digits and a day 24 hours.
bool FitsDateText(std::int64_t inDate, KRX::Time inTimeOfDay)
{
    constexpr std::int32_t kEndYear = 10'000;
    constexpr KRX::Time kDay{86'400.0};
    // The upper bounds are excluded: 31 December 9999 fits and the next day doesn't; 23:59:59 is
    // 86,399 seconds and fits, 24:00:00 is 86,400 and doesn't.
    return inDate >= MakeLocalDate(1, 1, 1) && inDate < MakeLocalDate(1, 1, kEndYear) &&
           inTimeOfDay >= KRX::kTime_Zero && inTimeOfDay < kDay;
}
} // namespace

/// A file access record, with the path that it points to.
class ImporterInstance::FileAccess : public FileAccessRecord
{
public:
    // The base is built before mPathText, so the path starts as null and is filled in once the
    // text exists. The handle is the one that the instance has at this moment; a later reopening
    // doesn't reach the record.
    FileAccess(ImporterInstance& inInstance, std::int32_t inFileType)
        : FileAccessRecord{&inInstance, inFileType, nullptr, inInstance.mFileRef, nullptr},
          mPathText(inInstance.GetNormalizedPath())
    {
        mPath = mPathText.c_str();
    }

    // mPath points into this object's own mPathText, so a copy would point at the text of another
    // object, which may go first.
    FileAccess(const FileAccess&) = delete;
    FileAccess& operator=(const FileAccess&) = delete;

    FileAccessRecord* GetRecord() { return this; }

private:
    const KRX::String mPathText;
};

ImporterInstance::ImporterInstance(KRX::InterfaceRef<IImporterModulePrivate> inModule, std::int32_t inFileType,
                                   InstanceKind inKind, std::int32_t inCallbackInstanceID)
    : mModule(std::move(inModule)), mFileType(inFileType), mKind(inKind), mCallbackInstanceID(inCallbackInstanceID),
      mRemoteID(Pelorin::GetLoadImportersInSeparateProcess() ? kUnassignedRemoteID : kLocalRemoteID)
{
    // The module's title serves as the path until SetPath brings another.
    SetPath(mModule.Query<IMediaModule>()->GetTitle());
}

ImporterInstance::~ImporterInstance()
{
    // Destructors are noexcept by default, so an exception that got out would end the process.
    try
    {
        // Close leaves the file of a plug-in without private data open. One that never gave a handle has no file.
        if (mPrivateData != nullptr)
            Close();
        else if (!IsFileClosed())
            RequestQuiet(QuietReason::kHousekeeping);
    }
    catch (...)
    {
        // The instance goes, whatever its plug-in throws.
    }
    // Covers the ways out on which the file is still registered, such as an exception in Close.
    // After a complete Close it does nothing.
    UnregisterFile();
}

KRX::String ImporterInstance::GetName() const
{
    const std::lock_guard lock(mStateLock);
    return mName;
}

void ImporterInstance::SetName(const KRX::String& inName)
{
    const std::lock_guard lock(mStateLock);
    mName = inName;
}

KRX::String ImporterInstance::GetPath() const
{
    const std::lock_guard lock(mStateLock);
    return mPath;
}

KRX::String ImporterInstance::GetNormalizedPath() const
{
    const std::lock_guard lock(mStateLock);
    return mNormalizedPath;
}

void ImporterInstance::SetPath(const KRX::String& inPath)
{
    // Normalized now, so that a relative path still names its file after the working folder has changed.
    KRX::String normalized = KRX::PathUtils::ToNormalizedPath(inPath);
    // Both forms change under one lock, so they always belong together. The normalizing is done
    // before, because nothing is called under mStateLock.
    const std::lock_guard lock(mStateLock);
    mPath = inPath;
    mNormalizedPath = std::move(normalized);
}

// Open and Reopen share this and differ in the call that they pass in. Without version 8 support
// that call isn't made, and the result stays kKRNoError with the handle as it was.
template <class Call>
KRX::Result ImporterInstance::OpenPluginFile(OpenHint inHint, const Call& inOpen)
{
    KRX::Result result = kKRNoError;
    if (mModule->GetSupportsVersion8())
    {
        FileAccess access(*this, mFileType);
        OpenMediaRecord record{.mFileAccess = *access.GetRecord(),
                               .mPrivateData = mPrivateData,
                               .mReservedC = 0,
                               .mReadOnlyHint = inHint == OpenHint::kReadOnly ? 1 : 0,
                               .mCallbackInstanceID = mCallbackInstanceID};
        // mFileRef is atomic, so the plug-in gets a plain local to write to.
        ImporterFileHandle handle = mFileRef;
        result = Importer::ImporterErrorToKRXResult(inOpen(record, handle));
        // Stored even after a failure, so that IsFileClosed tells what the plug-in left behind.
        // The private data is taken over only on success.
        mFileRef = handle;
        if (KRX::ResultFailed(result))
            return result;
        mPrivateData = record.mPrivateData;
    }

    TrimOpenInstanceList();
    // A plug-in can succeed without giving a handle, and then there is no open file to register.
    if (!IsFileClosed() && !Pelorin::GetLoadImportersInSeparateProcess())
        RegisterFile();
    return result;
}

KRX::Result ImporterInstance::Open(const KWK::BinaryData& inContext, const ImportSettings& inSettings,
                                   bool inImportAsNumberedStills, std::int32_t& outRemoteID)
{
    // A synthetic source skips the hold and the lock, and mQuiet isn't touched.
    if (mKind == InstanceKind::kSynthetic)
        return Importer::ImporterErrorToKRXResult(mModule->OpenSynthetic(inContext, inSettings, outRemoteID));

    // Until the file is registered, only this hold keeps the metadata writer off it.
    const MetadataManager::FileHold hold(GetNormalizedPath());
    // Taken after the metadata hold, as in BeginUnquiet. With mixed orders, two threads could end
    // up waiting for each other.
    const KRX::AutoLock lock(mLock);
    const KRX::Result result = OpenPluginFile(
        OpenHint::kNone, [&](OpenMediaRecord& ioRecord, ImporterFileHandle& ioHandle)
        { return mModule->Open(inContext, inSettings, inImportAsNumberedStills, ioRecord, ioHandle, outRemoteID); });
    // A file that has just opened isn't quiet, so the next hold uses it as it is. After a failure
    // the next hold tries Reopen.
    mQuiet = KRX::ResultFailed(result);
    return result;
}

KRX::Result ImporterInstance::Reopen(OpenHint inHint)
{
    // BeginUnquiet already has this lock when it calls here, so mLock must be re-entrant.
    const KRX::AutoLock lock(mLock);
    KRX::Result result = kKRNoError;
    // A synthetic source without a handle has nothing to reopen; it just stops being quiet.
    if (mKind == InstanceKind::kFile || !IsFileClosed())
    {
        result = OpenPluginFile(inHint, [this](OpenMediaRecord& ioRecord, ImporterFileHandle& ioHandle)
                                { return mModule->ReopenInstance(mRemoteID, ioRecord, ioHandle); });
    }
    if (KRX::ResultSucceeded(result))
        mQuiet = false;
    return result;
}

KRX::Result ImporterInstance::Close()
{
    // A first look without the lock. It is repeated below, as another thread may have closed the
    // instance in the meantime.
    if (mPrivateData == nullptr)
        return kKRSuccess;

    // The lock keeps new holders out between the two steps.
    const KRX::AutoLock lock(mLock);
    // This may wait for holds to end while mLock is taken, which works because EndUnquiet doesn't
    // need mLock.
    Quiet(QuietReason::kHousekeeping);
    if (mPrivateData != nullptr)
    {
        // If quieting failed, the file and the callback go with the private data. The next hold opens them anew.
        ReleasePluginCallback();
        // The selector gets the private data as its second parameter, so it has to run before the
        // pointer is cleared.
        CallWithFileRef(kImportCallDisposeFile);
        mPrivateData = nullptr;
        mDescribedChannelCount = 0;
        UnregisterFile();
        // Needed here as well, because mQuiet is still false if the suspend failed or timed out.
        mQuiet = true;
    }
    return kKRSuccess;
}

KRX::Result ImporterInstance::SetOpenFileCount(std::uint32_t inCount)
{
    if (inCount > kMaxOpenFileCount)
        return kKRUnspecifiedFailure;

    const KRX::AutoLock lock(mLock);
    mOpenFileCount = inCount;
    // Registering again passes the new count on. For a file that isn't registered, the count waits
    // until it is.
    if (mRegistered)
        RegisterFile();
    return kKRNoError;
}

void ImporterInstance::RegisterFile()
{
    // Set before the call, so that the file is still unregistered later if the registration
    // throws.
    mRegistered = true;
    KWK::FileManager::RegisterOpenFile(*this, GetNormalizedPath(), kFileIndex, mOpenFileCount);
}

void ImporterInstance::UnregisterFile()
{
    // The exchange lets one caller through even if two arrive at once, since the destructor comes
    // here without mLock.
    if (mRegistered.exchange(false))
        KWK::FileManager::UnregisterOpenFile(*this, kFileIndex);
}

std::int32_t ImporterInstance::CallInstance(const KWK::BinaryData& inContext, std::int32_t inSelector, void* ioParam1,
                                            void* ioParam2)
{
    return mModule->CallInstance(mRemoteID, inContext, inSelector, ioParam1, ioParam2);
}

std::int32_t ImporterInstance::CallWithFileRef(std::int32_t inSelector)
{
    // The plug-in may change the handle through this pointer. The result is written back whatever
    // the answer, so mFileRef follows a plug-in that closed the file but reported an error.
    ImporterFileHandle handle = mFileRef;
    const std::int32_t answer = CallInstance({}, inSelector, &handle, mPrivateData);
    mFileRef = handle;
    return answer;
}

KRX::Result ImporterInstance::CallSelector(const KWK::BinaryData& inContext, std::int32_t inSelector, void* ioParam2)
{
    // These carry records that only the instance can build.
    if (inSelector == kImportCallOpenMedia || inSelector == kImportCallValidateTrim ||
        inSelector == kImportCallWriteTrimmedCopy)
        return kKRSuccess;

    try
    {
        void* const handle = AsParameter(mFileRef);
        // The module decides: kImportCallRunSettings, for example, is static and goes out without
        // remote ID and context, while a selector that isn't static goes to this instance.
        return Importer::ImporterErrorToKRXResult(mModule->SelectorIsStatic(inSelector)
                                                      ? mModule->CallStatic(inSelector, handle, ioParam2)
                                                      : CallInstance(inContext, inSelector, handle, ioParam2));
    }
    catch (...)
    {
        return kKRFileNotSupported;
    }
}

std::int32_t ImporterInstance::CallSelectorLocked(std::int32_t inSelector, void* ioParam1, void* ioParam2,
                                                  bool inUseFileRef, OpenHint inHint)
{
    zefkit::Require(!Pelorin::GetLoadImportersInSeparateProcess(), "!Pelorin::GetLoadImportersInSeparateProcess()");
    // Comes before the handle is read below, because the hold may reopen the file and so change
    // mFileRef.
    const LockedUnquiet held(this, inHint);
    if (held.Failed())
        return Importer::ImporterErrorFromKRXResult(held.GetResult());
    // With inUseFileRef the handle takes the place of ioParam1, which is then ignored.
    return mModule->CallInstance(kLocalRemoteID, {}, inSelector, inUseFileRef ? AsParameter(mFileRef) : ioParam1,
                                 ioParam2);
}

KRX::Result ImporterInstance::CallSelector48(const KWK::BinaryData& inContext, DeferredStepRecord& ioRecord)
{
    return Importer::ImporterErrorToKRXResult(CallInstance(inContext, kImportCallDeferredStep, &ioRecord, nullptr));
}

template <class Call>
std::int32_t ImporterInstance::CallWithFileAccess(const Call& inCall)
{
    const LockedUnquiet held(this);
    if (held.Failed())
        return Importer::ImporterErrorFromKRXResult(held.GetResult());
    // Built after the hold, so that the record has the handle of the file as it is open now.
    FileAccess access(*this, kNoFileType);
    return inCall(access.GetRecord());
}

std::int32_t ImporterInstance::CalculateTrimRange(const KWK::BinaryData& inContext, TrimRangeRecord& ioRecord)
{
    return CallWithFileAccess([&](FileAccessRecord* ioAccess)
                              { return CallInstance(inContext, kImportCallValidateTrim, &ioRecord, ioAccess); });
}

std::int32_t ImporterInstance::CallFileAccessSelector(const KWK::BinaryData& inContext, TrimFileRecord& ioRecord)
{
    // Here the access record comes first, the reverse of the validate and estimate selectors. Both
    // travel as void*, so the compiler wouldn't notice a swap.
    return CallWithFileAccess([&](FileAccessRecord* ioAccess)
                              { return CallInstance(inContext, kImportCallWriteTrimmedCopy, ioAccess, &ioRecord); });
}

std::int32_t ImporterInstance::CalculateSizes(const KWK::BinaryData& inContext, SizeRecord& ioRecord)
{
    return CallWithFileAccess([&](FileAccessRecord* ioAccess)
                              { return CallInstance(inContext, kImportCallEstimateSize, &ioRecord, ioAccess); });
}

KRX::Result ImporterInstance::RelocatePath(SettingsRecord& ioSettings,
                                           const KRX::InterfaceRef<IImporterModulePrivate>& inModule)
{
    FileAccess access(*this, kNoFileType);
    // A given inModule runs its settings in place of the instance's own module, but on this
    // instance's path and handle.
    const std::int32_t answer =
        (inModule ? inModule : mModule)->CallStatic(kImportCallRunSettings, access.GetRecord(), &ioSettings);

    // Takes ownership at once, so the block is released after a failed answer too.
    const TsOwnedPtr<SDKChar16> block(access.mNewPath);
    const KRX::String newPath = ReadTextBlock(block.get());
    if (answer == kImportResultOk && !newPath.empty())
        SetPath(newPath);
    return Importer::ImporterErrorToKRXResult(answer);
}

KRX::Result ImporterInstance::GetInfo(std::int32_t inImporterRemoteID, const KWK::BinaryData& inContext,
                                      FileInfoRecord& ioInfo, bool& outPending, bool& outRemoteInfoFlag)
{
    FileAccess access(*this, mFileType);
    std::int32_t remoteID = mRemoteID;
    // Cleared first, so that a plug-in that doesn't fill in this field isn't kept in the list by
    // an old value.
    ioInfo.mKeepInLRU = 0;
    const std::int32_t answer =
        mModule->GetInfo(inImporterRemoteID, inContext, access, ioInfo, remoteID, outPending, outRemoteInfoFlag);
    mRemoteID = remoteID;
    // The count matters only with audio: a record with mHasAudio at 0 and mChannelCount at 2 gives
    // 0.
    mDescribedChannelCount = ioInfo.mHasAudio ? static_cast<std::uint32_t>(ioInfo.mChannelCount) : 0;
    ++mAudioMoveCount; // The plug-in may have started afresh on the file.
    mKeepInLRU = ioInfo.mKeepInLRU != 0;
    // Called again because mKeepInLRU starts false: at the first open, before the plug-in had
    // described the file, the list was left alone.
    TrimOpenInstanceList();

    if (const KRX::StringView name = ReadTextField(ioInfo.mInfoString); mModule->HasInfoString() && !name.empty())
        SetName(KRX::String(name));
    return Importer::ImporterErrorToKRXResult(answer);
}

KRX::Result ImporterInstance::GetCreationDateTime(const KWK::BinaryData& inContext, std::int64_t& outDate,
                                                  KRX::Time& outTimeOfDay)
{
    CreationDateRecord record{};
    if (CallInstance(inContext, kImportCallReadCreationDate, &record, mPrivateData) != kImportResultOk)
        return kKRPluginCallFailed;

    // 14:30 gives 52,200 seconds, and 12 more seconds make the time of day 52,212.
    const std::chrono::duration<double> wholeMinutes =
        std::chrono::hours(record.mHours) + std::chrono::minutes(record.mMinutes);
    const std::int64_t date = MakeLocalDate(record.mDay, record.mMonth, record.mYear);
    const KRX::Time timeOfDay = KRX::Time(wholeMinutes.count()) + KRX::Time(record.mSeconds);
    // The plug-in's numbers are checked before either output is written, so a refusal leaves the
    // caller's values alone. 25 hours, for example, make 90,000 seconds and are refused.
    if (!FitsDateText(date, timeOfDay))
        return kKRPluginCallFailed;

    outDate = date;
    outTimeOfDay = timeOfDay;
    return kKRNoError;
}

KRX::Result ImporterInstance::CallPluginCallback(std::int32_t inOperation, void* ioData,
                                                 const KWK::BinaryData& inContext)
{
    LockedUnquiet held(this);
    if (held.Failed())
        return held.GetResult();
    // Empty at first use, and again after each suspend or close.
    if (mPluginCallback.mFunction == nullptr)
    {
        if (const KRX::Result result = ObtainPluginCallback(inContext); result != kKRNoError)
            return result;
    }
    // The copy lets the callback run without mLock, so a slow fetch doesn't block other threads.
    const PluginCallback callback = mPluginCallback;
    held.Unlock();

    // These three operations find the plug-in's context at the start of their data, so ioData must
    // have room for a pointer there, which is overwritten.
    if (inOperation == kAsyncOpPrefetchFrame || inOperation == kAsyncOpCancelFrame || inOperation == kAsyncOpFetchFrame)
        std::memcpy(ioData, &callback.mContext, sizeof callback.mContext);
    return Importer::ImporterErrorToKRXResult(
        CallPluginGuarded([&] { return AsyncResultToImporterError(callback.mFunction(inOperation, ioData)); }));
}

KRX::Result ImporterInstance::ObtainPluginCallback(const KWK::BinaryData& inContext)
{
    AsyncCallbackRequestRecord request{mPrivateData, KWK::BytesOrNull(inContext), nullptr, nullptr};
    const std::int32_t answer = CallInstance(inContext, kImportCallObtainAsyncCallback, &request, nullptr);
    if (answer != kImportResultOk)
        return Importer::ImporterErrorToKRXResult(answer);
    // An OK answer without a function counts as a failure, or the caller would go on to call
    // through null.
    if (request.mCallback == nullptr)
        return kKRPluginCallFailed;
    mPluginCallback = {request.mCallback, request.mCallbackContext};
    return kKRNoError;
}

void ImporterInstance::ReleasePluginCallback()
{
    // Cleared before the calls, so that the instance has let go of the callback even if it comes
    // back here.
    const PluginCallback callback = std::exchange(mPluginCallback, {});
    if (callback.mFunction == nullptr)
        return;
    // The flush must come before the release, after which the context is no longer used.
    for (const std::int32_t operation : {kAsyncOpFlush, kAsyncOpRelease})
        CallPluginGuarded([&] { return callback.mFunction(operation, callback.mContext); });
}

KRX::Guid ImporterInstance::GetAsyncRequestGuid(const KWK::BinaryData& inContext, void* inRequest)
{
    const ScopedUnquiet held(this);
    return mModule->GetRemoteRequestGuid(mRemoteID, inContext, inRequest);
}
} // namespace QLN
