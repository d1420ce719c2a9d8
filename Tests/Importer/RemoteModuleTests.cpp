#include "QLN/Inc/Importer/ImporterModule.h"

#include "HoneywortSupport/SDKErrors.h"
#include "Kestwick/FileManager.h"
#include "QLN/Inc/Importer/Importer.h"
#include "QLN/Inc/Pelorin.h"
#include "Tarnwell/MediaMetaData.h"
#include "Tests/Support/OwnProcess.h"
#include "Tests/Support/StartedLibrary.h"

#include <gmock/gmock.h>

namespace QLN
{
namespace
{
constexpr std::int32_t kRemoteID = 42;

/// A host's own module, whose other process has a second of audio in every file, and one ID for them all.
class RemoteModule final : public ImporterModule
{
public:
    RemoteModule() { SetFileDescs({{1, u"Far", u"*.FAR", kFileDescFlagAudioOnly}}); }

    std::int32_t Open(const KWK::BinaryData&, const ImportSettings&, bool, OpenMediaRecord& ioRecord,
                      std::intptr_t& ioFileHandle, std::int32_t& outRemoteID) override
    {
        outRemoteID = kRemoteID;
        return ReopenInstance(kRemoteID, ioRecord, ioFileHandle);
    }

    std::int32_t ReopenInstance(std::int32_t, OpenMediaRecord&, std::intptr_t& ioFileHandle) override
    {
        ioFileHandle = 1;
        return kImportResultOk;
    }

    std::int32_t GetInfo(std::int32_t, const KWK::BinaryData&, FileAccessRecord&, FileInfoRecord& ioInfo, std::int32_t&,
                         bool&, bool&) override
    {
        ioInfo.mHasAudio = true;
        ioInfo.mChannelCount = 1;
        ioInfo.mAudioFrames = static_cast<std::int64_t>(ioInfo.mRate);
        return kImportResultOk;
    }

    KRX::String GetMatchName() const override { return u"Far"; }
    KRX::String GetTitle() const override { return u"Far"; }
    KRX::String GetPluginPath() const override { return {}; }
    KRX::String GetAcceleratorHandlerName() const override { return {}; }
    ProtocolVersion GetProtocolVersion() override { return ProtocolVersion::kVersion8; }
    bool InitializationFailed() const override { return false; }
    std::int32_t CallStatic(std::int32_t, void*, void*) override { return kImportResultUnsupported; }
    std::int32_t CallInstance(std::int32_t, const KWK::BinaryData&, std::int32_t, void*, void*) override { return 0; }
    std::int32_t OpenSynthetic(const KWK::BinaryData&, const ImportSettings&, std::int32_t&) override { return 0; }
    KRX::Result GetRemoteStatus(std::int32_t) override { return kKRNoError; }
    KRX::Result CancelRemote(std::int32_t) override { return kKRNoError; }
    KRX::Guid GetRemoteRequestGuid(std::int32_t, const KWK::BinaryData&, void*) override { return {}; }

    KRX::Result GetRemoteValue(std::int32_t inRemoteID, std::string_view inPacket) override
    {
        mPackets.emplace_back(inRemoteID, inPacket);
        return mWriteResult;
    }

    std::vector<std::pair<std::int32_t, std::string>> mPackets;
    KRX::Result mWriteResult = kKRNoError;
};

TEST(RemoteModule, ItsImporterIsFoundByItsRemoteIDForAsLongAsItLives)
{
    SKIP_WITHOUT_OWN_PROCESS();
    Pelorin::SetLoadImportersInSeparateProcess();
    Testing::StartedLibrary library;
    library.GetFactory()->RegisterModule(KRX::MakeRef<RemoteModule>());

    Testing::Imported first = library.Import(library / "a.far");
    ASSERT_EQ(first.mResult, kKRNoError);
    EXPECT_EQ(KWK::FileManager::GetOpenFileCount(), 0U);

    // A later importer with the same ID neither takes the entry over, nor takes it along when it goes.
    EXPECT_EQ(library.Import(library / "b.far").mResult, kKRNoError);
    EXPECT_EQ(FindImporterByImporterID(kRemoteID), first.As<IImporterPrivate>());
    first = {};
    EXPECT_EQ(FindImporterByImporterID(kRemoteID), nullptr);
}

TEST(RemoteModule, ItGetsTheEditedPacketAndTheFileIsLeftToIt)
{
    SKIP_WITHOUT_OWN_PROCESS();
    using namespace testing;
    Pelorin::SetLoadImportersInSeparateProcess();
    Testing::StartedLibrary library;
    const auto module = KRX::MakeRef<RemoteModule>();
    library.GetFactory()->RegisterModule(module);
    const KRX::String path = Testing::WriteWav(library / "a.far", {.mFrames = 10});
    const std::string before = Testing::ReadFile(path);
    {
        const auto metaData = library.Import(path).As<TWL::IMediaMetaData>();
        const auto setTape = [&](const KRX::String& inName)
        { return metaData->SetLoggingInfo({}, {}, inName, u"", u"", KRX::kFrameRate_VideoPAL, false); };
        EXPECT_EQ(setTape(u"Taken"), kKRNoError);
        module->mWriteResult = kKRDiskFull;
        EXPECT_EQ(setTape(u"Refused"), kKRDiskFull);
    }
    EXPECT_EQ(SDKErrors::TakeSDKErrorString(), u"The file is busy, and couldn't be updated.");
    EXPECT_THAT(module->mPackets,
                ElementsAre(Pair(kRemoteID, HasSubstr("Taken")), Pair(kRemoteID, HasSubstr("Refused"))));

    library.Restart();
    EXPECT_TRUE(Testing::ReadFile(path) == before);
}
} // namespace
} // namespace QLN
