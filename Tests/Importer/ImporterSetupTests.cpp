#include "QLN/Inc/Importer/ImporterMessages.h"
#include "QLN/Inc/Stations.h"
#include "Socketry/CallbackInstanceID.h"
#include "Socketry/TimelineSuiteObject.h"
#include "Tarnwell/InMemory.h"
#include "Tests/Importer/ScriptedFileTest.h"
#include "Tests/Support/OwnProcess.h"

#include <cstring>

namespace Testing
{
namespace
{
using ImporterSetup = ScriptedFileTest;
using ImporterRefresh = ScriptedFileTest;

TEST_F(ImporterSetup, SettingsFollowThePluginsAnswer)
{
    struct Case
    {
        const char* mName;
        KWK::BinaryData mBefore;
        std::int32_t mAskedSize; ///< In a first run.
        std::int32_t mLeftSize;
        std::int32_t mAnswer;
        KRX::Result mResult;
        KWK::BinaryData mAfter;
    };
    const Case cases[] = {
        {"a first run", {}, 3, 3, kImportResultOk, kKRNoError, {7, 0, 0}},
        {"fewer bytes", {1, 2, 3}, 0, 2, kImportResultOk, kKRNoError, {7, 2}},
        {"more than there are", {1, 2}, 0, 900, kImportResultOk, kKRNoError, {7, 2}},
        {"a negative size left", {1, 2}, 0, -5, kImportResultOk, kKRNoError, {}},
        {"a negative size asked", {}, -1, 0, kImportResultOk, kKRUnsupported, {}},
        {"an absurd size asked", {}, INT32_MAX, 0, kImportResultOk, kKRUnsupported, {}},
        {"a first run cancelled", {}, 3, 3, kImportResultCancelled, kKRCancelled, {}},
        {"a later run cancelled", {1, 2}, 0, 2, kImportResultCancelled, kKRCancelled, {1, 2}},
        {"a failure", {1, 2}, 0, 2, kImportResultOutOfMemory, kKROutOfMemory, {}},
    };
    Imported clip = Import();
    for (const Case& run : cases)
    {
        SCOPED_TRACE(run.mName);
        mPlugin.On(kImportCallRunSettings,
                   [&](const PluginCall& inCall) -> std::int32_t
                   {
                       SettingsRecord& record = inCall.Get<SettingsRecord>();
                       EXPECT_EQ(record.mFirstRun, run.mBefore.empty());
                       record.mSettingsSize = record.mSettings == nullptr ? run.mAskedSize : run.mLeftSize;
                       if (record.mSettings == nullptr)
                           return kImportResultOk;
                       std::memset(record.mSettings, 7, 1);
                       return run.mAnswer;
                   });
        KWK::BinaryData settings = run.mBefore;
        KRX::String name;
        EXPECT_EQ(clip.As<QLN::Importer>()->RunSetup(settings, clip.mDependencies, 0, 0, {}, name), run.mResult);
        EXPECT_EQ(settings, run.mAfter);
    }
}

TEST_F(ImporterSetup, ForASequenceThePluginSeesTheTimelineAndTheStreamsAreReadAnew)
{
    const KRX::InterfaceRef<TWL::ISequence> sequence =
        TWL::InMemory::MakeSequence(KRX::kFrameRate_Audio48000, SNW::ChannelType::kStereo);
    SettingsRecord seen{};
    KRX::InterfaceRef<QLN::TimelineSuiteObject> timeline;
    mPlugin.On(kImportCallRunSettings,
               [&](const PluginCall& inCall)
               {
                   seen = inCall.Get<SettingsRecord>();
                   timeline = QLN::GetRefFromCallbackInstanceID(seen.mTimelineID).Query<QLN::TimelineSuiteObject>();
                   mPlugin.GetSuite<FileRegistrationSuite>(kFileRegistrationSuiteName)
                       .RegisterDependentFile(seen.mCallbackInstanceID, "font", "/f");
                   SetFileStreamCount(2);
                   return kImportResultOk;
               });
    ImportOptions options{.mPrivateData = {1}};
    options.mSettings.mVideoRate = KRX::kFrameRate_Zero;
    Imported clip = Import(options);
    const auto before = clip.GetAudio<KWK::ISource>();

    KRX::String name;
    const KRX::Time time = KRX::Time::FromFrames(60, KRX::kFrameRate_VideoNTSC);
    EXPECT_EQ(clip->RunSetupForSequence(clip.mPrivateData, clip.mDependencies, 0, sequence, time, 4, name), kKRSuccess);

    EXPECT_EQ(std::tuple(seen.mTimeValue, seen.mTimeScale, seen.mTimeSampleSize), std::tuple(60'060, 30'000, 1001));
    EXPECT_EQ(timeline->GetSequence(), sequence);
    EXPECT_EQ(timeline->GetImporterTrackIndex(), 4U);
    EXPECT_EQ(QLN::GetRefFromCallbackInstanceID(seen.mTimelineID), nullptr);
    EXPECT_EQ(clip.mDependencies, (TWL::DependencyMap{{u"font", u"/f"}}));
    EXPECT_EQ(mPlugin.CountCalls(kImportCallDisposeFile), 1);
    EXPECT_EQ(clip->GetStreamCount(TWL::kMediaType_Audio), 2);
    EXPECT_EQ(clip->GetFileStreamName(1), u"Clip.scr0");
    EXPECT_NE(clip.GetAudio<KWK::ISource>(), before);
}

TEST_F(ImporterSetup, ForASequenceARunThatGivesNothingKeepsTheStreams)
{
    Imported clip = Import({.mPrivateData = {1}});
    const auto before = clip.GetAudio<KWK::ISource>();
    for (const auto& [answer, expected] :
         {std::pair(kImportResultDeclined, kKRDeclined), {kImportResultCancelled, kKRCancelled}})
    {
        mPlugin.Answer(kImportCallRunSettings, answer);
        KRX::String name;
        EXPECT_EQ(clip->RunSetupForSequence(clip.mPrivateData, clip.mDependencies, 0, nullptr, {}, 0, name), expected);
        EXPECT_EQ(clip.GetAudio<KWK::ISource>(), before);
    }
}

/// A module that was loaded beforehand stands in for one that reaches another process.
TEST(RemoteImporterSetup, SettingsRunInThisProcessWhenImportersDoNot)
{
    SKIP_WITHOUT_OWN_PROCESS();
    StartedLibrary library;
    ScriptedPlugin& plugin = library.AddPlugin();
    plugin.Answer(kImportCallRunSettings, kImportResultOk);
    plugin.Describe([](FileInfoRecord& ioInfo) { EXPECT_EQ(ioInfo.mPrivateDataBlock, nullptr); });
    library.LoadPlugins();
    QLN::Pelorin::SetLoadImportersInSeparateProcess();
    Imported clip = library.Import(plugin.MakeFile(), {.mPrivateData = {1}});

    plugin.ClearCalls();
    KRX::String name;
    EXPECT_EQ(clip.As<QLN::Importer>()->RunSetup(clip.mPrivateData, clip.mDependencies, 0, 0, {}, name), kKRNoError);
    std::vector<std::int32_t> selectors = plugin.GetSelectors();
    EXPECT_EQ(selectors.front(), kImportCallStartup);
    EXPECT_THAT(std::vector(selectors.end() - 2, selectors.end()),
                testing::ElementsAre(kImportCallRunSettings, kImportCallShutdown));
}

TEST_F(ImporterRefresh, ARequestEndsThePendingStateAndReadsTheStreamsOnTheMainThread)
{
    const Imported clip = Import();
    const auto importer = clip.As<QLN::Importer>();
    MessageRecorder own(clip->GetStationID());
    MessageRecorder notifications(QLN::kImporterProcessNotificationStation);
    importer->SetIsPending(false);
    importer->SetIsPending(true);
    importer->SetIsPending(true);
    EXPECT_THAT(own.GetIDs(), MessagesAre<TWL::MediaInfoChangedMessage>());
    EXPECT_THAT(notifications.GetIDs(), testing::IsEmpty());

    SetFileStreamCount(2);
    importer->RequestRefresh();
    EXPECT_EQ(clip->GetFileStreamCount(), 1);
    ASSERT_TRUE(own.WaitFor<TWL::MediaInfoChangedMessage>(2));
    EXPECT_FALSE(clip->IsPending());
    EXPECT_EQ(clip->GetFileStreamCount(), 2);
    EXPECT_EQ(notifications.WaitFor<QLN::ImporterIndexingComplete>().value().mImporter,
              clip.As<QLN::IImporterPrivate>());
}

TEST_F(ImporterRefresh, AFailureClosesTheFileAndSaysNothingAndTheNextRefreshRecovers)
{
    SetFileStreamCount(2);
    const Imported clip = Import();
    MessageRecorder messages(clip->GetStationID());
    mPlugin.Answer(kImportCallDescribeMedia, kImportResultGeneralFailure);
    clip.As<QLN::Importer>()->Refresh();
    EXPECT_EQ(clip->GetFileStreamCount(), 0);
    EXPECT_EQ(mPlugin.GetOpenFileCount(), 0);
    EXPECT_THAT(messages.GetIDs(), testing::IsEmpty());

    mPlugin.ForgetScript();
    clip.As<QLN::Importer>()->Refresh();
    EXPECT_EQ(clip->GetFileStreamCount(), 1);
    EXPECT_THAT(messages.GetIDs(), MessagesAre<TWL::MediaInfoChangedMessage>());
}

TEST_F(ImporterRefresh, ARequestDoesNotKeepItsImporterAlive)
{
    Import().As<QLN::IImporterPrivate>()->RequestRefresh();
    EXPECT_EQ(mPlugin.CountCalls(kImportCallDisposeFile), 1);
    KRX::MainThread::Pump();
    EXPECT_EQ(mPlugin.CountCalls(kImportCallDescribeMedia), 1);
}

TEST(TimecodeFormatForRate, DropFrameCountsOnlyAtTheNTSCRates)
{
    const std::tuple<double, int, int> cases[] = {
        {24'000.0 / 1001, 110, 110}, {24, 100, 100}, {25, 101, 101},
        {30'000.0 / 1001, 103, 102}, {30, 104, 104}, {50, 105, 105},
        {60'000.0 / 1001, 107, 106}, {60, 108, 108}, {48, 102, 102},
    };
    for (const auto& [rate, nonDrop, drop] : cases)
    {
        EXPECT_EQ(static_cast<int>(QLN::Importer::GetTimecodeFormatForRate(KRX::FrameRate(rate), false)), nonDrop);
        EXPECT_EQ(static_cast<int>(QLN::Importer::GetTimecodeFormatForRate(KRX::FrameRate(rate), true)), drop);
    }
}
} // namespace
} // namespace Testing
