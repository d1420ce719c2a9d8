/*
 * Runs a plug-in's settings dialog and applies what comes of it. RunSetupOnTimeline and
 * RunSetupForSequence name the sequence to the host suites through a Timeline and pass its ID to
 * RunSetup, which fills the record and leaves the plug-in calls to RunSettings.
 * RunSetupForSequence then reopens the instance and reads the file's streams again. Refresh does
 * such a reading without any dialog.
 */
#include "KRXFoundation/PathUtils.h"
#include "QLN/Inc/Importer/IImporterInstance.h"
#include "QLN/Inc/Importer/Importer.h"
#include "QLN/Inc/Pelorin.h"
#include "SDK/FileRecords.h"
#include "Socketry/CallbackInstanceID.h"
#include "Socketry/Plugin.h"
#include "Socketry/SDKConversions.h"
#include "Socketry/TimelineSuiteObject.h"
#include "Src/Importer/AutoSessionID.h"
#include "Src/Importer/LocalImporterModule.h"
#include "Src/Importer/PluginBufferSize.h"

#include <algorithm>

namespace QLN
{
namespace
{
/// Names a sequence to the host suites for as long as it lives. A null sequence has the ID zero.
class Timeline
{
public:
    Timeline(const KRX::InterfaceRef<TWL::ISequence>& inSequence, std::uint32_t inTrackIndex)
        : mObject(KRX::MakeRef<TimelineSuiteObject>(inSequence, CallingContext::kImporterSetup, inTrackIndex)),
          mID(inSequence ? CreateUniqueCallbackInstanceID(mObject.Get()) : kNoCallbackInstanceID)
    {
    }

    // The body runs before the members are destroyed, so the ID leaves the map while mObject is
    // still held.
    ~Timeline() { RemoveIDFromInstanceIDMap(mID); }

    // A copy would remove the same ID a second time, while the first owner still relied on it.
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    std::int32_t GetID() const { return mID; }

private:
    // Has to stay declared before mID, whose initializer uses it: members are initialized in the
    // order of declaration.
    const KRX::InterfaceRef<TimelineSuiteObject> mObject;
    const std::int32_t mID;
};

/// Settings are shown to the user, so they run in this process even when the importer doesn't.
KRX::InterfaceRef<IImporterModulePrivate>
GetModuleForSettings(const KRX::InterfaceRef<IImporterModulePrivate>& inModule)
{
    if (!Pelorin::GetLoadImportersInSeparateProcess())
        return inModule;
    // A fresh module is loaded from the same plug-in path for each run, and nothing here keeps it
    // beyond that run.
    const auto local = KRX::MakeRef<LocalImporterModule>(KRX::MakeRef<Plugin>(inModule->GetPluginPath()));
    local->LoadPlugin();
    return local;
}

void SetPosition(SettingsRecord& ioRecord, std::int32_t inTimelineID, KRX::Time inTime, KRX::FrameRate inVideoRate)
{
    if (inTimelineID == kNoCallbackInstanceID)
        return;
    // A stream without a positive rate still needs a time base, so the NTSC rate stands in.
    const KRX::FrameRate rate = inVideoRate > KRX::kFrameRate_Zero ? inVideoRate : KRX::kFrameRate_VideoNTSC;
    const TDB_TimeRecord timeBase = ConvertFrameRateToTDB(rate);
    // Bounds the frame number so that its product with the sample size fits 32 bits. With a sample
    // size of 1001 the limit is 2,145,338 frames; frame 100 becomes 100,100, and a later time than
    // the limit stays at the limit.
    const std::int32_t maxFrames = std::numeric_limits<std::int32_t>::max() / timeBase.mSampleSize;
    ioRecord.mTimelineID = inTimelineID;
    ioRecord.mTimeValue = std::clamp(inTime.ToFrame32(rate), -maxFrames, maxFrames) * timeBase.mSampleSize;
    ioRecord.mTimeScale = timeBase.mScale;
    ioRecord.mTimeSampleSize = timeBase.mSampleSize;
}

/// The one or two calls of a settings run. The record comes with its position and its session filled in.
KRX::Result RunSettings(IImporterInstance& ioInstance, const KRX::InterfaceRef<IImporterModulePrivate>& inModule,
                        SettingsRecord inRecord, KWK::BinaryData& ioPrivateData)
{
    // The plug-in works on a copy, so a cancelled dialog leaves the caller's settings as they
    // were.
    KWK::BinaryData settings = ioPrivateData;
    // Decided before the size query below fills the buffer, after which a first run could no
    // longer be told from a later one.
    inRecord.mFirstRun = settings.empty();
    if (settings.empty())
    {
        // Without settings the plug-in is first asked for their size, using a record that has no
        // buffer. It carries the same callback instance ID as the real call.
        SettingsRecord query{};
        query.mFirstRun = 1;
        query.mCallbackInstanceID = inRecord.mCallbackInstanceID;
        if (const KRX::Result result = ioInstance.RelocatePath(query, inModule); KRX::ResultFailed(result))
            return result;
        if (!IsAcceptableBufferSize(query.mSettingsSize))
            return kKRUnsupported;
        settings.resize(static_cast<std::size_t>(query.mSettingsSize));
    }

    inRecord.mSettings = settings.empty() ? nullptr : settings.data();
    inRecord.mSettingsSize = static_cast<std::int32_t>(settings.size());
    const KRX::Result result = ioInstance.RelocatePath(inRecord, inModule);
    if (result == kKRCancelled)
        return result;

    // Keeps as much as the plug-in reports, within the buffer it was given. Of 100 bytes, a report
    // of 40 keeps 40, and one of 200 keeps 100. A failure or a negative size keeps nothing, so the
    // caller's settings end up empty.
    const std::ptrdiff_t keptSize = KRX::ResultSucceeded(result) ? inRecord.mSettingsSize : 0;
    ioPrivateData.assign(settings.begin(),
                         settings.begin() + std::clamp<std::ptrdiff_t>(keptSize, 0, std::ssize(settings)));
    return result;
}
} // namespace

KRX::Result Importer::RunSetup(KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                               std::uint32_t inFileStream, std::int32_t inTimelineID, KRX::Time inTime,
                               KRX::String& ioName)
{
    // While the plug-in shows its settings the host runs on, and may let go of the importer.
    const auto self = GetSelfRef();
    // Taken after self, so it is released before the reference that keeps the importer alive.
    const KRX::AutoLock lock(GetLock());
    const auto instance = GetInstance(inFileStream);
    const auto module = GetModule();
    const AutoSessionID::Scope session(ioDependencies);

    SettingsRecord record{};
    record.mCallbackInstanceID = session.GetCallbackInstanceID();
    SetPosition(record, inTimelineID, inTime, GetVideoRate());
    const KRX::Result result = RunSettings(*instance, GetModuleForSettings(module), record, ioPrivateData);

    // For a plug-in without files, the instance's path is the name of its medium.
    const bool isAbandoned = result == kKRCancelled && ioPrivateData.empty();
    // Cancelling counts as abandoning only when there were no settings before. With earlier
    // settings the medium is still named below.
    if (isAbandoned || !module->HasNoFile())
        return result;
    // When the plug-in declines, the medium's name goes to the caller and the instance keeps its
    // own. Otherwise the instance is renamed, unless the module can create files.
    if (result == kKRDeclined)
        ioName = instance->GetFilePath();
    else if (!module->CanCreate())
        instance->SetName(instance->GetFilePath());
    return result;
}

KRX::Result Importer::RunSetupOnTimeline(KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                                         std::uint32_t inFileStream,
                                         const KRX::InterfaceRef<TWL::ISequence>& inSequence, KRX::Time inTime,
                                         std::uint32_t inTrackIndex, KRX::String& ioName)
{
    // Lives until RunSetup has returned, so the plug-in can use the ID throughout its dialog. A
    // null sequence gives no ID, and SetPosition then leaves the position blank.
    const Timeline timeline(inSequence, inTrackIndex);
    return RunSetup(ioPrivateData, ioDependencies, inFileStream, timeline.GetID(), inTime, ioName);
}

KRX::Result Importer::RunSetupForSequence(KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                                          std::uint32_t inFileStream,
                                          const KRX::InterfaceRef<TWL::ISequence>& inSequence, KRX::Time inTime,
                                          std::uint32_t inTrackIndex, KRX::String& ioName)
{
    const auto self = GetSelfRef();
    const Timeline timeline(inSequence, inTrackIndex);
    // Held from the dialog to the end of the reading, so that no other holder of the lock meets
    // the instance while it is closed. RunSetup enters it again on the same thread.
    const KRX::AutoLock lock(GetLock());
    const KRX::Result result = RunSetup(ioPrivateData, ioDependencies, inFileStream, timeline.GetID(), inTime, ioName);
    if (result == kKRDeclined || KRX::ResultFailed(result))
        return result;

    // The plug-in starts afresh on the file, so that the new settings hold for all of it.
    const auto instance = GetInstance(inFileStream);
    instance->Quiet(QuietReason::kRequested);
    instance->Close();
    if (const KRX::Result reopened = instance->ProbeUnquiet(); KRX::ResultFailed(reopened))
        return reopened;

    // A name set by the caller or by RunSetup may be a path, so only its file part is used.
    // Otherwise the first instance's name stays.
    const KRX::String name = ioName.empty() ? mFirstInstance->GetName() : KRX::PathUtils::GetFullFilePart(ioName);
    return ReadFileStreams(ioPrivateData, ioDependencies, name);
}

void Importer::Refresh()
{
    const KRX::AutoLock lock(GetLock());
    DropDeferredClone();
    QuietInstances(QuietReason::kHousekeeping);

    // The reading starts from empty settings and dependencies, and what it puts in them is
    // discarded.
    KWK::BinaryData privateData;
    TWL::DependencyMap dependencies;
    // Listeners are told only when the reading succeeded, and by a posted message, so they handle
    // it on the UI thread.
    if (KRX::ResultSucceeded(ReadFileStreams(privateData, dependencies, mFirstInstance->GetName())))
        KRX::StationUtils::PostMessageToUIThread(mStationID, TWL::MediaInfoChangedMessage());
}
} // namespace QLN
