/*
 * Represents one imported file or synthetic source as a set of plug-in instances, with audio and
 * video streams that callers look up by index. A file stream's index leads to a pair of indices,
 * and these lead into the audio and video lists. GetLock is the first instance's lock and is taken
 * before mListLock where a method needs both. Methods that call all the instances walk a copy of
 * the list, so those calls are made without mListLock. A refresh takes two steps: RequestRefresh
 * posts a message to the UI thread, and HandleMessage acts on it.
 */
#include "QLN/Inc/Importer/Importer.h"

#include "QLN/Inc/Importer/IMediaModule.h"
#include "QLN/Inc/Importer/ImporterMessages.h"
#include "QLN/Inc/Pelorin.h"
#include "QLN/Inc/Stations.h"
#include "Socketry/CallbackInstanceID.h"
#include "Src/Importer/AudioImporterStream.h"
#include "Src/Importer/ImporterInstance.h"
#include "Src/Importer/ImporterPool.h"
#include "Src/Importer/RawDataCache.h"
#include "Src/Importer/ScopedUnquiet.h"
#include "Src/Importer/VideoImporterStream.h"

namespace QLN
{
namespace
{
/// The default value for an index out of range, such as a kNoStream that was made unsigned.
template <class Element>
Element GetElement(const std::vector<Element>& inList, std::size_t inIndex)
{
    // Returned by value, so a reference taken from a list stays good after the caller has let go
    // of the list's lock.
    return inIndex < inList.size() ? inList[inIndex] : Element();
}
} // namespace

// Members are initialised in the order in which the class declares them, so mCallbackInstanceID
// has to be declared before mFirstInstance, mFirstInstance before mInstances, and mStationID
// before mSubscription. The remote ID starts unassigned when importers load in a separate process;
// OpenInstance later stores what the open leaves in it.
Importer::Importer(Kind inKind, const KRX::InterfaceRef<IImporterModulePrivate>& inModule, std::int32_t inFileType,
                   const ImportSettings& inSettings, KRX::ImmutableString inTargetStationID)
    : mSettings(inSettings), mCallbackInstanceID(CreateUniqueCallbackInstanceID(this)),
      mFirstInstance(KRX::MakeRef<ImporterInstance>(
          inModule, inFileType, inKind == Kind::kFile ? InstanceKind::kFile : InstanceKind::kSynthetic,
          mCallbackInstanceID)),
      mStationID(KRX::StationRegistry::RegisterUniqueStation()),
      mRemoteID(Pelorin::GetLoadImportersInSeparateProcess() ? kUnassignedRemoteID : kLocalRemoteID),
      mInstances{mFirstInstance}, mKind(inKind), mTargetStationID(std::move(inTargetStationID)),
      mRawDataCache(std::make_unique<RawDataCache>()),
      mSubscription(mStationID, *this, KRX::WeakRef<KRX::KRXUnknown>(this))
{
}

Importer::~Importer()
{
    // Leaves the pool first, so that the pool doesn't list an importer whose instances are on
    // their way out.
    GetImporterPoolSingleton().Get()->RemoveImporter(*this);
    try
    {
        // A destructor is noexcept by default, so an exception that got out of here would end the
        // process.
        ReleaseInstances();
    }
    catch (...)
    {
        // A plug-in that throws keeps its file open until its instance goes, which is all that could be done anyway.
    }
    // The station and the callback ID go last, since releasing the instances can still call the
    // plug-in.
    KRX::StationRegistry::DisposeStation(mStationID);
    RemoveIDFromInstanceIDMap(mCallbackInstanceID);
}

void Importer::ReleaseInstances()
{
    ClearRawDataCache();
    // Fetched now because GetModule goes through mFirstInstance, which is null by the time the
    // module is needed below.
    const auto module = GetModule();

    // Whoever still holds a stream keeps its instance, but not its file.
    RequestQuietInstances(QuietReason::kHousekeeping);
    // This leaves the first instance in the list, which is why the list and mFirstInstance are
    // both cleared next. After that, GetLock, GetModule and GetFileType must not be called, since
    // they go through mFirstInstance.
    DropStreams();
    mInstances.clear();
    mFirstInstance = nullptr;

    if (mRemoteID != kLocalRemoteID)
        module->GetRemoteStatus(mRemoteID);
}

// The drop-frame flag matters for the two NTSC rates only: kFrameRate_VideoNTSC with false gives
// k2997NonDrop, while kFrameRate_VideoPAL gives k25 either way.
KRX::TimecodeFormat Importer::GetTimecodeFormatForRate(KRX::FrameRate inRate, bool inDropFrame)
{
    using enum KRX::TimecodeFormat;
    const std::pair<KRX::FrameRate, KRX::TimecodeFormat> formats[] = {
        {KRX::kFrameRate_23976, k23976},
        {KRX::kFrameRate_Film24, k24},
        {KRX::kFrameRate_VideoPAL, k25},
        {KRX::kFrameRate_VideoNTSC, inDropFrame ? k2997Drop : k2997NonDrop},
        {KRX::kFrameRate_Video30, k30},
        {KRX::kFrameRate_VideoPAL_HD, k50},
        {KRX::kFrameRate_VideoNTSC_HD, inDropFrame ? k5994Drop : k5994NonDrop},
        {KRX::kFrameRate_Video60, k60},
    };
    for (const auto& [rate, format] : formats)
        if (rate == inRate)
            return format;
    // A rate that isn't in the table gets this format even if inDropFrame is false.
    return k2997Drop;
}

std::int32_t Importer::GetStreamCount(const KRX::Guid& inMediaType) const
{
    const KRX::AutoLock lock(GetLock());
    if (inMediaType == TWL::kMediaType_Video)
        return static_cast<std::int32_t>(mVideoStreams.size());
    return inMediaType == TWL::kMediaType_Audio ? static_cast<std::int32_t>(mAudioStreams.size()) : 0;
}

// Takes the importer's lock here and the list lock inside the getter, an order that new code has
// to keep to avoid a deadlock. The answer is null for another media type or an index past the end.
KRX::InterfaceRef<KWK::ISource> Importer::GetStream(const KRX::Guid& inMediaType, std::uint32_t inIndex) const
{
    const KRX::AutoLock lock(GetLock());
    if (inMediaType == TWL::kMediaType_Video)
        return GetVideoStream(inIndex);
    return inMediaType == TWL::kMediaType_Audio ? GetAudioStream(inIndex) : nullptr;
}

// Counts the index pairs and not the instances, so the answer after DropStreams is 0 although the
// first instance is still listed.
std::int32_t Importer::GetFileStreamCount() const
{
    const std::lock_guard lock(mListLock);
    return static_cast<std::int32_t>(mStreamIndexPairs.size());
}

void Importer::GetFileStreamIndices(std::uint32_t inFileStream, std::int32_t& outAudioIndex,
                                    std::int32_t& outVideoIndex) const
{
    const std::lock_guard lock(mListLock);
    // Both outputs keep the caller's values in this case, so the caller has to set them
    // beforehand.
    if (inFileStream >= mStreamIndexPairs.size())
        return;
    outAudioIndex = mStreamIndexPairs[inFileStream].mAudioIndex;
    outVideoIndex = mStreamIndexPairs[inFileStream].mVideoIndex;
}

KRX::String Importer::GetFileStreamName(std::uint32_t inFileStream) const
{
    const KRX::AutoLock lock(GetLock());
    const auto instance = GetInstance(inFileStream);
    return instance ? instance->GetName() : KRX::String();
}

KRX::Result Importer::GetMediaInfo(KRX::InterfaceRef<TWL::IMediaInfo>& outMediaInfo)
{
    outMediaInfo = this;
    return kKRSuccess;
}

bool Importer::HasSetup() const
{
    return GetModule().Query<IMediaModule>()->HasSetup();
}

bool Importer::CanSetupOnDoubleClick() const
{
    return GetModule()->CanSetupOnDblClick();
}

void* Importer::GetInstanceData() const
{
    return mFirstInstance->GetPrivateData();
}

KRX::InterfaceRef<IImporterInstance> Importer::GetInstance(std::uint32_t inFileStream) const
{
    const std::lock_guard lock(mListLock);
    return GetElement(mInstances, inFileStream);
}

KRX::Result Importer::SetPrivateDataAtom(const KWK::BinaryData&, std::uint32_t, const KWK::BinaryData&)
{
    return kKRUnsupported;
}

// Returns before the refresh has happened, since the message is only posted here.
void Importer::RequestRefresh()
{
    KRX::StationUtils::PostMessageToUIThread(mStationID, RefreshMediaMessage(true));
}

void Importer::HandleMessage(const KRX::Message& inMessage)
{
    const auto* request = inMessage.As<RefreshMediaMessage>();
    if (request == nullptr)
        return;
    // Without this flag the pending state stays as it is, but the refresh still takes place.
    if (request->mClearPending)
        SetIsPending(false);
    Refresh();
}

std::int32_t Importer::GetUniqueID() const
{
    return mUniqueID;
}

KRX::CriticalSection& Importer::GetLock() const
{
    return mFirstInstance->GetLock();
}

KRX::InterfaceRef<IImporterModulePrivate> Importer::GetModule() const
{
    return mFirstInstance->GetModule();
}

std::int32_t Importer::GetFileType() const
{
    return mFirstInstance->GetFileType();
}

bool Importer::IsNumberedStills() const
{
    const KRX::AutoLock lock(GetLock());
    // Judged by the first video stream, so an importer without video answers false. The factory
    // compares this with the request before it reuses a pooled importer.
    return !mVideoStreams.empty() && mVideoStreams.front()->IsNumberedStillSequence();
}

std::int32_t Importer::SetStreamFileCount(std::int32_t inFileStream, std::int32_t inCount)
{
    // A negative index becomes a huge unsigned one, -1 for instance 4294967295, and so finds no
    // instance.
    const auto instance = GetInstance(static_cast<std::uint32_t>(inFileStream));
    return instance ? instance->SetOpenFileCount(static_cast<std::uint32_t>(inCount)) : kKRUnspecifiedFailure;
}

void Importer::SetIsPending(bool inPending)
{
    // The exchange gives back the old value, so a call that changes nothing posts nothing, and
    // repeated calls with the same value send one message.
    if (mIsPending.exchange(inPending) == inPending)
        return;
    if (inPending)
        KRX::StationUtils::PostMessageToUIThread(mStationID, TWL::MediaInfoChangedMessage());
    else
        KRX::StationUtils::PostMessageToUIThread(kImporterProcessNotificationStation, ImporterIndexingComplete(this));
}

KRX::Result Importer::GetCreationDateTime(std::uint32_t inFileStream, std::time_t& outDate, KRX::Time& outTimeOfDay,
                                          const KWK::BinaryData& inPrivateData)
{
    const auto instance = GetInstance(inFileStream);
    // Holds the file for the length of the call. If that fails, the instance isn't asked and both
    // outputs stay untouched.
    const LockedUnquiet held(instance);
    return held.Failed() ? held.GetResult() : instance->GetCreationDateTime(inPrivateData, outDate, outTimeOfDay);
}

std::vector<KRX::InterfaceRef<IImporterInstance>> Importer::GetInstances() const
{
    const std::lock_guard lock(mListLock);
    // The copy keeps each instance alive while the caller works through it, even if DropStreams
    // empties the list meanwhile.
    return mInstances;
}

KRX::InterfaceRef<AudioImporterStream> Importer::GetAudioStream(std::uint32_t inIndex) const
{
    const std::lock_guard lock(mListLock);
    return GetElement(mAudioStreams, inIndex);
}

KRX::InterfaceRef<VideoImporterStream> Importer::GetVideoStream(std::uint32_t inIndex) const
{
    const std::lock_guard lock(mListLock);
    return GetElement(mVideoStreams, inIndex);
}

KRX::InterfaceRef<AudioImporterStream> Importer::GetAudioStreamOf(std::uint32_t inFileStream) const
{
    const std::lock_guard lock(mListLock);
    // Both lookups happen under one lock, so the index and the list it points into belong
    // together. With a pair of audio 1 and no video, this gives mAudioStreams[1], and
    // GetVideoStreamOf gives null.
    return GetElement(mAudioStreams, static_cast<std::size_t>(GetElement(mStreamIndexPairs, inFileStream).mAudioIndex));
}

KRX::InterfaceRef<VideoImporterStream> Importer::GetVideoStreamOf(std::uint32_t inFileStream) const
{
    const std::lock_guard lock(mListLock);
    return GetElement(mVideoStreams, static_cast<std::size_t>(GetElement(mStreamIndexPairs, inFileStream).mVideoIndex));
}

KRX::Result Importer::OpenInstance(IImporterInstance& ioInstance, const KWK::BinaryData& inPrivateData,
                                   bool inAsNumberedStills)
{
    std::int32_t remoteID = mRemoteID;
    const KRX::Result result = ioInstance.Open(inPrivateData, mSettings, inAsNumberedStills, remoteID);
    // Written back even if the open failed, so the next instance is opened with the same ID.
    mRemoteID = remoteID;
    return result;
}

LockedUnquiet Importer::HoldInstances()
{
    // Passes a function instead of a list, so the instances are read when LockedUnquiet asks for
    // them and not before.
    return {[this] { return GetInstances(); }, GetLock()};
}

void Importer::QuietInstances(QuietReason inReason)
{
    for (const auto& instance : GetInstances())
        instance->Quiet(inReason);
}

KRX::Result Importer::RequestQuietInstances(QuietReason inReason)
{
    KRX::Result result = kKRSuccess;
    // A failure doesn't end the loop, so the remaining instances are still asked.
    for (const auto& instance : GetInstances())
        result = instance->RequestQuiet(inReason);
    return result;
}

void Importer::CloseInstances()
{
    for (const auto& instance : GetInstances())
        instance->Close();
}

void Importer::DropStreams()
{
    // An instance that goes calls its plug-in, so the old lists are released after the lock.
    std::vector instances{mFirstInstance};
    decltype(mAudioStreams) audioStreams;
    decltype(mVideoStreams) videoStreams;

    // Locals are destroyed in reverse order, so the lists declared above outlive this guard.
    // Declared before them, it would still be held while they are released.
    const std::lock_guard lock(mListLock);
    // The first instance stays behind at index 0, because GetLock and GetModule depend on it.
    mInstances.swap(instances);
    mAudioStreams.swap(audioStreams);
    mVideoStreams.swap(videoStreams);
    mStreamIndexPairs.clear();
}

KRX::Guid GetImporterImplementationID()
{
    return Importer::kIID;
}

KRX::InterfaceRef<IImporterPrivate> FindImporterByImporterID(std::int32_t inID)
{
    return GetImporterPoolSingleton()->FindImporterByID(inID).Query<IImporterPrivate>();
}
} // namespace QLN
