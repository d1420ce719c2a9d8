/*
 * Tests importing in the mode where importers live in a separate process and a host's module
 * answers for them by remote ID. RemoteModule gives fixed answers and records the IDs and packets
 * it gets; a test sets its public fields, imports a .far file, and then checks the records and the
 * clip. SetUp skips a test that has no process of its own, then switches the mode on and registers
 * the module, in this order.
 */
#include "QLN/Inc/Importer/ImporterModule.h"

#include "HoneywortSupport/SDKErrors.h"
#include "Kestwick/FileManager.h"
#include "QLN/Inc/Importer/IImporterInstance.h"
#include "QLN/Inc/Importer/Importer.h"
#include "QLN/Inc/Pelorin.h"
#include "Tarnwell/MediaMetaData.h"
#include "Tarnwell/VideoSource.h"
#include "Tests/Support/OwnProcess.h"
#include "Tests/Support/StartedLibrary.h"

#include <gmock/gmock.h>

#include <future>

namespace QLN
{
namespace
{
// Open hands out the first ID for the importer, GetInfo the second for the instance. They differ
// so that a test can tell which of the two a call was made with.
constexpr std::int32_t kRemoteID = 42;
constexpr std::int32_t kRemoteInstanceID = 43;
constexpr KRX::Guid kRequestID{"0D6B1C52-7E34-4A98-B1F0-5C2E9A7D3B64"};

/// A host's own module, whose other process has a still in every file, and one ID for them all.
class RemoteModule final : public ImporterModule
{
public:
    RemoteModule() { SetFileDescs({{1, u"Far", u"*.FAR", kFileDescFlagStill}}); }

    bool mIsPending = false;
    bool mKeepsAtoms = true;
    // Does nothing by default, because CallInstance calls it unconditionally and an empty function
    // would throw. It can only observe a call, not change its result.
    std::function<void(std::int32_t inRemoteID, std::int32_t inSelector)> mOnCall = [](auto, auto) {};
    std::vector<std::int32_t> mReturnedIDs;
    std::vector<std::pair<std::int32_t, std::string>> mPackets;
    KRX::Result mWriteResult = kKRNoError;

    std::int32_t Open(const KWK::BinaryData&, const ImportSettings&, bool, OpenMediaRecord& ioRecord,
                      std::intptr_t& ioFileHandle, std::int32_t& outRemoteID) override
    {
        outRemoteID = kRemoteID;
        return ReopenInstance(kRemoteID, ioRecord, ioFileHandle);
    }

    std::int32_t ReopenInstance(std::int32_t, OpenMediaRecord&, std::intptr_t& ioFileHandle) override
    {
        // Just a number that isn't zero. No file is opened for it, so the library's count of open
        // files must stay at 0.
        ioFileHandle = 1;
        return kImportResultOk;
    }

    std::int32_t GetInfo(std::int32_t, const KWK::BinaryData&, FileAccessRecord&, FileInfoRecord& ioInfo,
                         std::int32_t& outRemoteID, bool& outPending, bool& outRemoteInfoFlag) override
    {
        // A still needs neither a duration nor a sample size, so these flags are enough for a
        // description.
        ioInfo.mHasVideo = ioInfo.mIsStill = ioInfo.mCanFetchFrames = true;
        outRemoteID = kRemoteInstanceID;
        outPending = mIsPending;
        outRemoteInfoFlag = mKeepsAtoms;
        return kImportResultOk;
    }

    std::int32_t CallInstance(std::int32_t inRemoteID, const KWK::BinaryData&, std::int32_t inSelector, void*,
                              void*) override
    {
        mOnCall(inRemoteID, inSelector);
        return kImportResultOk;
    }

    // Keeps a list of the IDs it is called with. The tests take a call here as the handing back of
    // an ID, and the order of the list matters to them.
    KRX::Result GetRemoteStatus(std::int32_t inRemoteID) override
    {
        mReturnedIDs.push_back(inRemoteID);
        return kKRNoError;
    }

    KRX::String GetMatchName() const override { return u"Far"; }
    KRX::String GetTitle() const override { return u"Far"; }
    KRX::String GetPluginPath() const override { return {}; }
    KRX::String GetAcceleratorHandlerName() const override { return {}; }
    ProtocolVersion GetProtocolVersion() override { return ProtocolVersion::kVersion8; }
    bool InitializationFailed() const override { return false; }
    std::int32_t CallStatic(std::int32_t, void*, void*) override { return kImportResultUnsupported; }
    std::int32_t OpenSynthetic(const KWK::BinaryData&, const ImportSettings&, std::int32_t&) override { return 0; }
    KRX::Result CancelRemote(std::int32_t) override { return kKRNoError; }
    KRX::Guid GetRemoteRequestGuid(std::int32_t, const KWK::BinaryData&, void*) override { return kRequestID; }

    // Receives the packet that is to be written. It is copied, as the view need not outlive the
    // call, and recorded before the result is returned, so a refused packet is in the list as
    // well.
    KRX::Result GetRemoteValue(std::int32_t inRemoteID, std::string_view inPacket) override
    {
        mPackets.emplace_back(inRemoteID, inPacket);
        return mWriteResult;
    }
};

class SeparateProcess : public testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_OWN_PROCESS();
        Pelorin::SetLoadImportersInSeparateProcess();
        mLibrary.GetFactory()->RegisterModule(mModule);
    }

    Testing::StartedLibrary mLibrary;
    // The fixture holds a reference of its own, so a test can still read the records after its
    // clips are gone.
    const KRX::InterfaceRef<RemoteModule> mModule = KRX::MakeRef<RemoteModule>();
};

TEST_F(SeparateProcess, AnImporterIsFoundByItsRemoteIDForAsLongAsItLives)
{
    // No such file is ever written. The import succeeds because the module answers without looking
    // at the disk.
    Testing::Imported first = mLibrary.Import(mLibrary / "a.far");
    ASSERT_EQ(first.mResult, kKRNoError);
    EXPECT_EQ(KWK::FileManager::GetOpenFileCount(), 0U);

    // A later importer with the same ID neither takes the entry over, nor takes it along when it goes.
    EXPECT_EQ(mLibrary.Import(mLibrary / "b.far").mResult, kKRNoError);
    EXPECT_EQ(FindImporterByImporterID(kRemoteID), first.As<IImporterPrivate>());
    // Drops the clip, and its entry must vanish with it. The importer of b.far is already gone by
    // now, so it can't be found in its place.
    first = {};
    EXPECT_EQ(FindImporterByImporterID(kRemoteID), nullptr);
}

TEST_F(SeparateProcess, TheModuleGetsTheEditedPacketAndTheFileIsLeftToIt)
{
    using namespace testing;
    const KRX::String path = Testing::WriteWav(mLibrary / "a.far", {.mFrames = 10});
    const std::string before = Testing::ReadFile(path);
    {
        const auto metaData = mLibrary.Import(path).As<TWL::IMediaMetaData>();
        const auto setTape = [&](const KRX::String& inName)
        { return metaData->SetLoggingInfo({}, {}, inName, u"", u"", KRX::kFrameRate_VideoPAL, false); };
        EXPECT_EQ(setTape(u"Taken"), kKRNoError);
        // The module's failure has to come back through SetLoggingInfo, and to leave a message for
        // the user.
        mModule->mWriteResult = kKRDiskFull;
        EXPECT_EQ(setTape(u"Refused"), kKRDiskFull);
    }
    EXPECT_EQ(SDKErrors::TakeSDKErrorString(), u"The disk is full, and the file couldn't be updated.");
    EXPECT_THAT(mModule->mPackets,
                ElementsAre(Pair(kRemoteID, HasSubstr("Taken")), Pair(kRemoteID, HasSubstr("Refused"))));

    // Restarting first means that a write put off until shutdown would show in the comparison too.
    mLibrary.Restart();
    EXPECT_TRUE(Testing::ReadFile(path) == before);
}

TEST_F(SeparateProcess, TheRemoteIDIsHandedBackBeforeAReopeningAndAtTheEnd)
{
    const KRX::String path = mLibrary / "a.far";
    Testing::WriteFile(path, "one take");
    Testing::Imported clip = mLibrary.Import(path);
    EXPECT_THAT(mModule->mReturnedIDs, testing::IsEmpty());

    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(1));
    EXPECT_EQ(clip.As<TWL::IMediaFile>()->Refresh(path, clip.mPrivateData, clip.mDependencies), kKRSuccess);
    // Refreshing hands back the ID of the first opening. Open then gives out 42 again, which is
    // why the same number appears a second time once the clip is gone.
    EXPECT_THAT(mModule->mReturnedIDs, testing::ElementsAre(kRemoteID));
    clip = {};
    EXPECT_THAT(mModule->mReturnedIDs, testing::ElementsAre(kRemoteID, kRemoteID));
}

TEST_F(SeparateProcess, TheDescriptionTellsWhetherTheMediumIsPendingAndHasAtoms)
{
    for (const bool flag : {false, true})
    {
        bool askedForAtoms = false;
        mModule->mIsPending = mModule->mKeepsAtoms = flag;
        // The variable is captured by reference. The clip is declared after it and therefore
        // destroyed first, so calls made while it closes still find the variable.
        mModule->mOnCall = [&](auto, std::int32_t inSelector)
        { askedForAtoms |= inSelector == kImportCallReadPrivateAtom; };
        const Testing::Imported clip = mLibrary.Import(mLibrary / "a.far");
        EXPECT_EQ(clip->IsPending(), flag);
        EXPECT_EQ(askedForAtoms, flag);
    }
}

TEST_F(SeparateProcess, AFrameIsFetchedWithTheFileHeldAndTheLockFree)
{
    int fetchCount = 0;
    const Testing::Imported clip = mLibrary.Import(mLibrary / "a.far");
    const auto instance = clip.As<IImporterPrivate>()->GetInstance(0);
    const auto isLockFree = [&] { return std::unique_lock(instance->GetLock(), std::try_to_lock).owns_lock(); };
    mModule->mOnCall = [&](std::int32_t inRemoteID, std::int32_t inSelector)
    {
        if (inSelector != kImportCallFetchFrame)
            return;
        ++fetchCount;
        EXPECT_EQ(inRemoteID, kRemoteInstanceID);
        // The attempt is made on another thread, since trying a lock that the calling thread
        // already holds proves nothing: it is undefined for a plain mutex and succeeds for a
        // recursive one.
        EXPECT_TRUE(std::async(std::launch::async, isLockFree).get());
        // While the frame is being fetched the instance must refuse to let go of its file.
        EXPECT_EQ(instance->RequestQuiet(QuietReason::kRequested), kKRInstanceBusy);
    };

    KWK::VideoFrameRef frame;
    // The module fills in no picture, so the result is ignored and only the number of fetches
    // counts.
    clip.GetVideo<TWL::IVideoSource>()->GetFrame({}, {}, KWK::FieldOrder::kUnknown, {}, false, frame);
    EXPECT_EQ(fetchCount, 1);
    EXPECT_EQ(clip.GetVideo<TWL::IAsyncVideoSource>()->GetAsyncRequestID({}, {}, KWK::FieldOrder::kUnknown, {}),
              kRequestID);
}
} // namespace
} // namespace QLN
