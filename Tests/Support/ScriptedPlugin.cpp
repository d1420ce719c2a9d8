#include "Tests/Support/ScriptedPlugin.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/SharedObject.h"
#include "KRXFoundation/Time.h"
#include "Socketry/SDKConversions.h"
#include "Tests/Support/Folders.h"
#include "Tests/Support/MessageRecorder.h"
#include "Tests/Support/ScriptedPlugin/Link.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <optional>
#include <set>

#include <unistd.h>

namespace Testing
{
namespace
{
void Paint(const TestVideo& inVideo, std::int64_t inFrame, void* outPixels, std::int32_t inRowBytes,
           std::int32_t inWidth, std::int32_t inHeight)
{
    for (std::int32_t y = 0; y < inHeight; ++y)
    {
        auto* const row =
            reinterpret_cast<std::uint32_t*>(static_cast<char*>(outPixels) + (inHeight - 1 - y) * inRowBytes);
        for (std::int32_t x = 0; x < inWidth; ++x)
            row[x] = inVideo.mPixel(inFrame, x, y);
    }
}

void DescribeAudio(const TestAudio& inAudio, FileInfoRecord& ioInfo)
{
    ioInfo.mHasAudio = true;
    ioInfo.mChannelCount = inAudio.mChannels;
    ioInfo.mRate = static_cast<float>(inAudio.mRate);
    ioInfo.mSampleType = kSDKSampleInt16;
    ioInfo.mAudioFrames = inAudio.mFrames;
}

void DescribeVideo(const TestVideo& inVideo, FileInfoRecord& ioInfo)
{
    ioInfo.mHasVideo = true;
    ioInfo.mWidth = inVideo.mWidth;
    ioInfo.mHeight = inVideo.mHeight;
    ioInfo.mPixelDepth = 32;
    ioInfo.mIsStill = inVideo.mIsStill;
    ioInfo.mCanFetchFrames = inVideo.mCanFetchFrames;
    ioInfo.mTimeScale = inVideo.mScale;
    ioInfo.mSampleSize = inVideo.mSampleSize;
    ioInfo.mDuration = inVideo.mFrames * inVideo.mSampleSize;
}
} // namespace

void* PluginCall::FindRecord() const
{
    switch (mSelector)
    {
    case kImportCallStartup:
    case kImportCallQueryRollCrawl:
    case kImportCallDrawRollCrawlPage:
    case kImportCallSaveMediaAs:
    case kImportCallRemoveMediaFile:
    case kImportCallEstimateSize:
    case kImportCallValidateTrim:
    case kImportCallEnumerateFrameSize:
    case kImportCallObtainAsyncCallback:
    case kImportCallDeferredStep:
    case kImportCallRelinkAccelerator:
    case kImportCallDuplicateMediaFile:
    case kImportCallReadCreationDate:
        return mParam1;
    default:
        return mParam2;
    }
}

std::uint32_t PatternPixel(std::int64_t inFrame, std::int32_t inX, std::int32_t inY)
{
    return static_cast<std::uint32_t>(0xFF000000 | (inFrame & 0xFF) << 16 | (inY & 0xFF) << 8 | (inX & 0xFF));
}

/// What the test has asked for.
struct ScriptedPlugin::Script
{
    std::string mExtension;
    std::optional<TestAudio> mAudio;
    std::optional<TestVideo> mVideo;
    bool mIsSynthetic = false;
    std::vector<std::function<void(ImporterCapabilities&)>> mDeclarations;
    std::vector<std::function<void(FileInfoRecord&)>> mDescriptions;
    std::map<std::int32_t, std::shared_ptr<Handler>> mHandlers;

    std::optional<TestAudio> GetAudio() const { return mAudio || mVideo ? mAudio : TestAudio(); }
};

class ScriptedPlugin::Driver
{
public:
    /// What the host has done.
    struct Observed
    {
        const ImporterEntryContext* mContext = nullptr;
        std::vector<std::int32_t> mSelectors;
        int mLoadCount = 0;
        std::int32_t mCallbackInstanceID = 0;
        std::intptr_t mLastToken = 0; ///< Handles and private data are just numbers that differ.
        std::set<ImporterFileHandle> mOpenFiles;
        std::map<ImporterPrivateData, std::int64_t> mAudioPositions;
    };

    Driver(const KRX::String& inFolder, int inNumber)
        : mFolder(inFolder), mPath(mFolder / ("Scripted" + std::to_string(inNumber) + ".so")),
          mDrawType(SDK_FOURCC('D', 'r', 'w', '0' + inNumber)), mFileType(SDK_FOURCC('S', 'c', 'r', '0' + inNumber))
    {
        mScripts.emplace_back().mExtension = "scr" + std::to_string(inNumber);
        mResource.resize(sizeof mDrawType);
        std::memcpy(mResource.data(), &mDrawType, sizeof mDrawType);
    }

    ~Driver() { (*GetDrivers().Write())[mPlace] = nullptr; }

    /// Writes the copy of the library that calls this driver.
    void WriteLibrary() const;

    template <class Action>
    auto Observe(const Action& inAction)
    {
        const std::lock_guard lock(mMutex);
        return inAction(mObserved);
    }

    template <class Change>
    void Edit(const Change& inChange)
    {
        const std::lock_guard lock(mMutex);
        inChange(mScripts.emplace_back(mScripts.back()));
    }

    const Script& GetScript()
    {
        const std::lock_guard lock(mMutex);
        return mScripts.back();
    }

    bool WaitForCalls(std::int32_t inSelector, int inCount)
    {
        std::unique_lock lock(mMutex);
        return mCalled.wait_for(lock, kPatience,
                                [&] { return std::ranges::count(mObserved.mSelectors, inSelector) >= inCount; });
    }

    const void* AcquireSuite(const char* inName);
    const ImporterEntryContext& GetContext();
    RastelHand MakeRastel(std::int64_t inFrame);
    std::int32_t CallDefault(const PluginCall& inCall);

    const std::filesystem::path mFolder;
    const std::filesystem::path mPath;
    const std::int32_t mDrawType;
    const std::int32_t mFileType;
    std::vector<std::uint8_t> mResource;
    StartAction mStartAction = StartAction::kFinish;
    std::int32_t mStartValue = 0;

private:
    std::int32_t Start(ImporterCapabilities& ioCapabilities);
    std::int32_t EnumerateFormat(std::intptr_t inIndex, FileFormatRecord& outFormat);
    std::int32_t Open(ImporterFileHandle& outHandle, OpenMediaRecord& ioRecord);
    std::int32_t Close(ImporterFileHandle& ioHandle);
    std::int32_t Describe(FileInfoRecord& ioInfo);
    std::int32_t ReadAudio(const AudioReadRecord& inRecord, std::int64_t inFirstFrame);
    std::int32_t Fetch(const FrameRequestRecord& inRecord);
    std::int32_t Draw(const ImageRequestRecord& inRecord);

    /// A library may outlive its test, so it knows its driver by a place in this list.
    using Drivers = KRX::SharedObject<std::vector<Driver*>>;
    static Drivers& GetDrivers();
    std::size_t Enlist();

    static void Loaded(std::size_t inDriver, PluginResource* outResource);
    static std::int32_t Called(std::size_t inDriver, std::int32_t inSelector, ImporterEntryContext* inContext,
                               void* ioParam1, void* ioParam2);
    void Record(const PluginCall& inCall, const ImporterEntryContext* inContext);

    const std::size_t mPlace = Enlist();
    std::mutex mMutex;
    std::condition_variable mCalled;
    Observed mObserved; ///< Guarded by mMutex.
    /// The last is in force. Earlier ones stay, so that a call owns nothing that a fault would leak. Guarded by mMutex.
    std::list<Script> mScripts;
};

ScriptedPlugin::Driver::Drivers& ScriptedPlugin::Driver::GetDrivers()
{
    static KRX::Immortal<Drivers> sDrivers;
    return *sDrivers;
}

std::size_t ScriptedPlugin::Driver::Enlist()
{
    const auto drivers = GetDrivers().Write();
    drivers->push_back(this);
    return drivers->size() - 1;
}

void ScriptedPlugin::Driver::WriteLibrary() const
{
    const ScriptedPluginLink link{.mDriverProcess = getpid(),
                                  .mStartAction = mStartAction,
                                  .mStartValue = mStartValue,
                                  .mDriver = mPlace,
                                  .mLoaded = Loaded,
                                  .mCalled = Called};
    std::string library = ReadFile(BuildFolder() / "Tests/Support/ScriptedPlugin.so");
    const std::size_t place = library.find(std::string_view(link.mMark, sizeof link.mMark));
    if (place == std::string::npos)
        throw std::runtime_error("The scripted plug-in has not been built.");
    std::memcpy(&library[place], &link, sizeof link);
    WriteFile(mPath, library);
}

void ScriptedPlugin::Driver::Loaded(std::size_t inDriver, PluginResource* outResource)
{
    Driver* const driver = GetDrivers().Read()->at(inDriver);
    if (driver == nullptr)
        return;
    driver->Observe([](Observed& ioObserved) { ++ioObserved.mLoadCount; });
    if (!driver->mResource.empty())
        *outResource = {driver->mResource.data(), static_cast<std::uint32_t>(driver->mResource.size())};
}

std::int32_t ScriptedPlugin::Driver::Called(std::size_t inDriver, std::int32_t inSelector,
                                            ImporterEntryContext* inContext, void* ioParam1, void* ioParam2)
{
    Driver* const driver = GetDrivers().Read()->at(inDriver);
    if (driver == nullptr)
        return kImportResultUnsupported;
    const PluginCall call{inSelector, ioParam1, ioParam2};
    driver->Record(call, inContext);
    const auto& handlers = driver->GetScript().mHandlers;
    const auto found = handlers.find(inSelector);
    return found != handlers.end() ? (*found->second)(call) : driver->CallDefault(call);
}

void ScriptedPlugin::Driver::Record(const PluginCall& inCall, const ImporterEntryContext* inContext)
{
    const std::lock_guard lock(mMutex);
    mObserved.mContext = inContext;
    mObserved.mSelectors.push_back(inCall.mSelector);
    if (inCall.mSelector == kImportCallOpenMedia && inCall.mParam2 != nullptr)
        mObserved.mCallbackInstanceID = inCall.Get<OpenMediaRecord>().mCallbackInstanceID;
    if (inCall.mSelector == kImportCallDescribeMedia && inCall.mParam2 != nullptr)
        mObserved.mCallbackInstanceID = inCall.Get<FileInfoRecord>().mCallbackInstanceID;
    mCalled.notify_all();
}

const ImporterEntryContext& ScriptedPlugin::Driver::GetContext()
{
    const ImporterEntryContext* const context = Observe([](const Observed& inObserved) { return inObserved.mContext; });
    if (context == nullptr)
        throw std::logic_error("The scripted plug-in has not been called yet.");
    return *context;
}

const void* ScriptedPlugin::Driver::AcquireSuite(const char* inName)
{
    const void* const suite = GetContext().mSuiteAccess->AcquireSuite(inName, kSuiteVersion);
    if (suite == nullptr)
        throw std::runtime_error(std::string("The host has no ") + inName);
    return suite;
}

RastelHand ScriptedPlugin::Driver::MakeRastel(std::int64_t inFrame)
{
    const TestVideo video = GetScript().mVideo.value_or(TestVideo());
    const auto& rastels = *static_cast<const RastelSuite*>(AcquireSuite(kRastelSuiteName));
    RastelHand rastel = nullptr;
    if (rastels.NewRastel(video.mWidth, video.mHeight, kSDKPixelFormatBGRA, &rastel) == kSuiteResultOk)
        Paint(video, inFrame, rastels.GetPixels(rastel), rastels.GetRowBytes(rastel), video.mWidth, video.mHeight);
    return rastel;
}

std::int32_t ScriptedPlugin::Driver::CallDefault(const PluginCall& inCall)
{
    switch (inCall.mSelector)
    {
    case kImportCallStartup:
        return Start(inCall.Get<ImporterCapabilities>());
    case kImportCallShutdown:
        return kImportResultOk;
    case kImportCallProbeVersion7:
        return kImportResultSupportsVersion7;
    case kImportCallProbeVersion8:
        return kImportResultSupportsVersion8;
    case kImportCallEnumerateFormat:
        return EnumerateFormat(inCall.GetNumber(), inCall.Get<FileFormatRecord>());
    case kImportCallOpenMedia:
        return Open(*static_cast<ImporterFileHandle*>(inCall.mParam1), inCall.Get<OpenMediaRecord>());
    case kImportCallSuspendFileHandle:
    case kImportCallDisposeFile:
        return Close(*static_cast<ImporterFileHandle*>(inCall.mParam1));
    case kImportCallDescribeMedia:
        return Describe(inCall.Get<FileInfoRecord>());
    case kImportCallReadAudioRange:
        return ReadAudio(inCall.Get<AudioReadRecord>(), inCall.Get<AudioReadRecord>().mFirstFrame);
    case kImportCallRewindAudioStream:
        return ReadAudio({0, 0, nullptr, inCall.Get<AudioReadRecord>().mPrivateData, nullptr}, 0);
    case kImportCallReadAudioStream:
        return ReadAudio(inCall.Get<AudioReadRecord>(), kAudioReadContinue);
    case kImportCallFetchFrame:
        return Fetch(inCall.Get<FrameRequestRecord>());
    case kImportCallDrawFrameIntoBuffer:
        return Draw(inCall.Get<ImageRequestRecord>());
    default:
        return kImportResultUnsupported;
    }
}

std::int32_t ScriptedPlugin::Driver::Start(ImporterCapabilities& ioCapabilities)
{
    const Script& script = GetScript();
    ioCapabilities.ImpNoFile = script.mIsSynthetic;
    for (const auto& declare : script.mDeclarations)
        declare(ioCapabilities);
    return kImportResultOk;
}

std::int32_t ScriptedPlugin::Driver::EnumerateFormat(std::intptr_t inIndex, FileFormatRecord& outFormat)
{
    if (inIndex > 0)
        return kImportResultNoMoreFormats;
    const Script& script = GetScript();
    outFormat.mFileType = mFileType;
    outFormat.mFlags = kFormatFlagAudioOnly;
    if (script.mVideo)
        outFormat.mFlags = script.mVideo->mIsStill ? kFormatFlagStill : kFormatFlagAudioVideo;
    std::strcpy(outFormat.mName, "Scripted Media");
    script.mExtension.copy(outFormat.mExtensions, sizeof outFormat.mExtensions);
    return kImportResultOk;
}

std::int32_t ScriptedPlugin::Driver::Open(ImporterFileHandle& outHandle, OpenMediaRecord& ioRecord)
{
    const std::lock_guard lock(mMutex);
    outHandle = ++mObserved.mLastToken;
    mObserved.mOpenFiles.insert(outHandle);
    if (ioRecord.mPrivateData == nullptr)
        ioRecord.mPrivateData = reinterpret_cast<ImporterPrivateData>(++mObserved.mLastToken);
    return kImportResultOk;
}

std::int32_t ScriptedPlugin::Driver::Close(ImporterFileHandle& ioHandle)
{
    const std::lock_guard lock(mMutex);
    mObserved.mOpenFiles.erase(std::exchange(ioHandle, kImporterFileClosed));
    return kImportResultOk;
}

std::int32_t ScriptedPlugin::Driver::Describe(FileInfoRecord& ioInfo)
{
    if (ioInfo.mPrivateData == nullptr)
        ioInfo.mPrivateData = Observe([](Observed& ioObserved)
                                      { return reinterpret_cast<ImporterPrivateData>(++ioObserved.mLastToken); });
    const Script& script = GetScript();
    if (const auto audio = script.GetAudio())
        DescribeAudio(*audio, ioInfo);
    if (script.mVideo)
        DescribeVideo(*script.mVideo, ioInfo);
    for (const auto& describe : script.mDescriptions)
        describe(ioInfo);
    return kImportResultOk;
}

std::int32_t ScriptedPlugin::Driver::ReadAudio(const AudioReadRecord& inRecord, std::int64_t inFirstFrame)
{
    const auto audio = GetScript().GetAudio();
    if (!audio)
        return kImportResultUnsupported;
    const std::int64_t first = Observe(
        [&](Observed& ioObserved)
        {
            std::int64_t& position = ioObserved.mAudioPositions[inRecord.mPrivateData];
            const std::int64_t start = inFirstFrame == kAudioReadContinue ? position : inFirstFrame;
            position = start + inRecord.mFrameCount;
            return start;
        });
    for (std::int32_t channel = 0; channel < audio->mChannels; ++channel)
    {
        for (std::int64_t frame = first; frame < first + inRecord.mFrameCount; ++frame)
            inRecord.mChannels[channel][frame - first] =
                frame >= 0 && frame < audio->mFrames ? audio->mSample(channel, frame) : 0;
    }
    return kImportResultOk;
}

std::int32_t ScriptedPlugin::Driver::Fetch(const FrameRequestRecord& inRecord)
{
    const auto& video = GetScript().mVideo;
    if (!video || !video->mCanFetchFrames)
        return kImportResultUnsupported;
    const KRX::FrameRate rate = QLN::ConvertTDBToFrameRate({0, video->mScale, video->mSampleSize});
    *inRecord.mRastelOut = MakeRastel(video->mIsStill ? 0 : KRX::Time::FromTicks(inRecord.mTime).ToFrame64(rate));
    return kImportResultOk;
}

std::int32_t ScriptedPlugin::Driver::Draw(const ImageRequestRecord& inRecord)
{
    const auto& video = GetScript().mVideo;
    if (!video)
        return kImportResultUnsupported;
    // With one field at a time the position counts fields, and so the pixel function is told the field's number.
    Paint(*video, inRecord.mPosition / video->mSampleSize, inRecord.mPixels, inRecord.mRowBytes, inRecord.mWidth,
          inRecord.mHeight);
    return kImportResultOk;
}

ScriptedPlugin::ScriptedPlugin(const KRX::String& inFolder, int inNumber)
    : mDriver(std::make_unique<Driver>(inFolder, inNumber))
{
    mDriver->WriteLibrary();
}

ScriptedPlugin::~ScriptedPlugin() = default;

KRX::String ScriptedPlugin::GetPath() const
{
    return mDriver->mPath.u16string();
}

std::int32_t ScriptedPlugin::GetDrawType() const
{
    return mDriver->mDrawType;
}

std::int32_t ScriptedPlugin::GetFileType() const
{
    return mDriver->mFileType;
}

void ScriptedPlugin::SetExtension(std::string inExtension)
{
    mDriver->Edit([&](Script& ioScript) { ioScript.mExtension = std::move(inExtension); });
}

KRX::String ScriptedPlugin::MakeFile(KRX::StringView inName) const
{
    const std::filesystem::path path = (mDriver->mFolder / inName).concat("." + mDriver->GetScript().mExtension);
    WriteFile(path, "Scripted media");
    return path.u16string();
}

void ScriptedPlugin::SetResource(std::vector<std::uint8_t> inBytes)
{
    mDriver->mResource = std::move(inBytes);
}

void ScriptedPlugin::StartBy(StartAction inAction, std::int32_t inValue)
{
    mDriver->mStartAction = inAction;
    mDriver->mStartValue = inValue;
    mDriver->WriteLibrary();
}

std::vector<ScriptedPlugin::TrialStart> ScriptedPlugin::GetTrialStarts() const
{
    std::vector<TrialStart> starts;
    std::ifstream lines(std::filesystem::path(mDriver->mPath).concat(".trials"));
    for (TrialStart start; lines >> start.mProcess >> start.mOpenDescriptors >> start.mVariables;)
        starts.push_back(start);
    return starts;
}

void ScriptedPlugin::MakeAudio(TestAudio inAudio)
{
    mDriver->Edit([&](Script& ioScript) { ioScript.mAudio = std::move(inAudio); });
}

void ScriptedPlugin::MakeVideo(TestVideo inVideo)
{
    mDriver->Edit([&](Script& ioScript) { ioScript.mVideo = std::move(inVideo); });
}

void ScriptedPlugin::MakeSynthetic()
{
    mDriver->Edit([](Script& ioScript) { ioScript.mIsSynthetic = true; });
    SetExtension({});
}

void ScriptedPlugin::Declare(std::function<void(ImporterCapabilities&)> inChange)
{
    mDriver->Edit([&](Script& ioScript) { ioScript.mDeclarations.push_back(std::move(inChange)); });
}

void ScriptedPlugin::Describe(std::function<void(FileInfoRecord&)> inChange)
{
    mDriver->Edit([&](Script& ioScript) { ioScript.mDescriptions.push_back(std::move(inChange)); });
}

void ScriptedPlugin::On(std::int32_t inSelector, Handler inHandler)
{
    mDriver->Edit(
        [&](Script& ioScript)
        {
            if (inHandler)
                ioScript.mHandlers[inSelector] = std::make_shared<Handler>(std::move(inHandler));
            else
                ioScript.mHandlers.erase(inSelector);
        });
}

void ScriptedPlugin::Answer(std::int32_t inSelector, std::int32_t inResult)
{
    On(inSelector, [inResult](const PluginCall&) { return inResult; });
}

std::int32_t ScriptedPlugin::CallDefault(const PluginCall& inCall)
{
    return mDriver->CallDefault(inCall);
}

void ScriptedPlugin::ForgetScript()
{
    mDriver->Edit(
        [](Script& ioScript)
        {
            ioScript.mHandlers.clear();
            ioScript.mDeclarations.clear();
            ioScript.mDescriptions.clear();
        });
}

std::vector<std::int32_t> ScriptedPlugin::GetSelectors() const
{
    return mDriver->Observe([](const Driver::Observed& inObserved) { return inObserved.mSelectors; });
}

int ScriptedPlugin::CountCalls(std::int32_t inSelector) const
{
    return static_cast<int>(std::ranges::count(GetSelectors(), inSelector));
}

void ScriptedPlugin::ClearCalls()
{
    mDriver->Observe([](Driver::Observed& ioObserved) { ioObserved.mSelectors.clear(); });
}

bool ScriptedPlugin::WaitForCalls(std::int32_t inSelector, int inCount) const
{
    return mDriver->WaitForCalls(inSelector, inCount);
}

int ScriptedPlugin::GetLoadCount() const
{
    return mDriver->Observe([](const Driver::Observed& inObserved) { return inObserved.mLoadCount; });
}

int ScriptedPlugin::GetOpenFileCount() const
{
    return mDriver->Observe([](const Driver::Observed& inObserved)
                            { return static_cast<int>(inObserved.mOpenFiles.size()); });
}

std::int32_t ScriptedPlugin::GetCallbackInstanceID() const
{
    return mDriver->Observe([](const Driver::Observed& inObserved) { return inObserved.mCallbackInstanceID; });
}

const ImporterEntryContext& ScriptedPlugin::GetContext() const
{
    return mDriver->GetContext();
}

const void* ScriptedPlugin::AcquireSuite(const char* inName) const
{
    return mDriver->AcquireSuite(inName);
}

RastelHand ScriptedPlugin::MakeRastel(std::int64_t inFrame) const
{
    return mDriver->MakeRastel(inFrame);
}
} // namespace Testing
