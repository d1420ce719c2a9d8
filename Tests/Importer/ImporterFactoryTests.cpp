/*
 * Drives the importer factory and the pool behind it with scripted plug-ins, and checks when a
 * request shares a live importer, when it gets a new one, which module makes it and what a failure
 * reports. Path, private data and the numbered-stills option tell requests apart. An Imported
 * value keeps its importer alive, so where a test keeps or drops one decides what the pool can
 * find later. Unique IDs count up from 1 within a test and thereby show whether an importer is
 * new.
 */
#include "QLN/Inc/Importer/ImporterFactory.h"

#include "KRXFoundation/FourCC.h"
#include "QLN/Inc/Importer/Importer.h"
#include "Socketry/CallbackInstanceID.h"
#include "Socketry/TimelineSuiteObject.h"
#include "Src/Importer/ImporterPool.h"
#include "Src/TextUtils.h"
#include "Tarnwell/InMemory.h"
#include "Tests/Support/ContractRecorder.h"
#include "Tests/Support/StartedLibrary.h"
#include "Tests/Support/Threads.h"

#include <gmock/gmock.h>

#include <cstring>

namespace QLN
{
namespace
{
using testing::Each;
using testing::ElementsAre;
using Testing::Imported;
using testing::IsEmpty;
using Testing::PluginCall;
using Testing::ScriptedPlugin;

class Factory : public testing::Test
{
protected:
    /// The plug-in turns whatever private data it is given into this one byte.
    void RewritePrivateDataTo(std::uint8_t inByte)
    {
        mPlugin.Describe(
            [this, inByte](FileInfoRecord& ioInfo)
            {
                const PluginMemoryFunctions& memory = *mPlugin.GetContext().mSuiteAccess->mMemoryFunctions;
                // The block belongs to the plug-in's memory functions, so it is released and
                // replaced through them. memset returns its first argument, which lets one
                // expression allocate the new byte, fill it and store its address.
                memory.DisposePtr(ioInfo.mPrivateDataBlock);
                ioInfo.mPrivateDataBlock = std::memset(memory.NewPtr(1), inByte, 1);
            });
    }

    void GiveSetupThatAnswers(std::int32_t inAnswer)
    {
        mPlugin.Declare([](ImporterCapabilities& ioCan) { ioCan.ImpHasSetup = true; });
        mPlugin.Answer(kImportCallRunSettings, inAnswer);
    }

    Imported ImportByName(const KRX::String& inPrefix)
    {
        // This road goes straight to the factory and not through the library's Import, so the
        // plug-ins have to be loaded here first.
        mLibrary.LoadPlugins();
        Imported made;
        KRX::String path = mPath;
        made.mResult = mLibrary.GetFactory()->CreateMediaInfoByInstanceString(
            inPrefix, LongToString(mPlugin.GetFileType()), {}, {}, {}, {}, made.mPrivateData, made.mDependencies,
            made.mMediaInfo, path);
        return made;
    }

    // Needs a clip that was imported successfully, because the importer is used without a check
    // for null.
    static std::int32_t GetID(const Imported& inClip) { return inClip.As<Importer>()->GetUniqueID(); }

    // The order of these three members matters: the plug-in is added to the library, and the file
    // is made by the plug-in.
    Testing::StartedLibrary mLibrary;
    ScriptedPlugin& mPlugin = mLibrary.AddPlugin();
    const KRX::String mPath = mPlugin.MakeFile();
};

TEST_F(Factory, ASecondRequestGetsTheLiveImporterWithoutAPluginCall)
{
    mPlugin.Describe([](FileInfoRecord& ioInfo) { ioInfo.mHasMultipleSequences = true; });
    Imported first = mLibrary.Import(mPath, {.mDependencies = {{u"index", u"/a.idx"}}});
    ASSERT_EQ(first.mResult, kKRNoError);
    mPlugin.ClearCalls();

    // Dependencies do not tell requests apart. This one names another file, yet it gets the live
    // importer and the dependencies of the first request.
    Imported second = mLibrary.Import(mPath, {.mDependencies = {{u"other", u"/b"}}});
    EXPECT_EQ(second.mResult, kKRNoError);
    EXPECT_EQ(second.mMediaInfo, first.mMediaInfo);
    EXPECT_EQ(second.mDependencies, first.mDependencies);
    EXPECT_TRUE(second.mHasMultipleSequences);
    EXPECT_THAT(mPlugin.GetSelectors(), IsEmpty());
    EXPECT_EQ(GetID(first), 1);
    // An importer with the unique ID 1 is alive at this point, yet the lookup by importer ID finds
    // nothing under 1. The two kinds of number cannot stand in for each other.
    EXPECT_EQ(FindImporterByImporterID(1), nullptr);

    // Both references have to go before the importer does. The next import then gets 2, so a
    // number is not handed out again.
    first = second = {};
    EXPECT_EQ(mPlugin.GetOpenFileCount(), 0);
    EXPECT_EQ(GetID(mLibrary.Import(mPath)), 2);
}

TEST_F(Factory, CasePrivateDataAndNumberingEachMakeAnImporterOfTheirOwn)
{
    mPlugin.MakeVideo({.mIsStill = true});
    const KRX::String still = mPlugin.MakeFile(u"a1");
    // A second number beside a1 gives the numbered request a series to work with.
    mPlugin.MakeFile(u"a2");
    // Each request after the first differs from it in one respect: the case of the name, the
    // private data, or the reading as numbered stills.
    const std::pair<KRX::String, Testing::ImportOptions> requests[] = {{still, {}},
                                                                       {mPlugin.MakeFile(u"A1"), {}},
                                                                       {still, {.mPrivateData = {1}}},
                                                                       {still, {.mAsNumberedStills = true}}};

    // Keeps the importers of the first round alive. Without it they would go after each request,
    // and the second round would count on from 5 instead of repeating 1 to 4.
    std::vector<Imported> clips;
    std::vector<std::int32_t> ids;
    for (int round = 0; round < 2; ++round)
    {
        for (const auto& [path, options] : requests)
            ids.push_back(GetID(clips.emplace_back(mLibrary.Import(path, options))));
    }
    EXPECT_THAT(ids, ElementsAre(1, 2, 3, 4, 1, 2, 3, 4));
}

TEST_F(Factory, APooledImporterOfTheOtherKindGivesTheNewOneWhatItKnowsOfTheFile)
{
    mPlugin.MakeVideo({.mIsStill = true});
    const KRX::String still = mPlugin.MakeFile(u"a1");
    std::vector<KWK::BinaryData> asked;
    mPlugin.Describe(
        [&](FileInfoRecord& ioInfo)
        {
            const auto* const bytes = static_cast<const std::uint8_t*>(ioInfo.mPrivateDataBlock);
            // A null block gives an empty range and so an empty entry. Otherwise one byte is read,
            // which fits because the blocks in this test hold a single byte.
            asked.emplace_back(bytes, bytes + (bytes != nullptr ? 1 : 0));
        });
    RewritePrivateDataTo(9);
    const Imported single = mLibrary.Import(still, {.mPrivateData = {1}, .mDependencies = {{u"index", u"/a.idx"}}});
    ASSERT_EQ(single.mResult, kKRNoError);

    // Forgets what the first import passed, including the 1 that it was asked with, so that the
    // check below speaks for the second import alone.
    asked.clear();
    // The request again brings 1 and names another dependency. The plug-in must nevertheless be
    // given 9, the data that the pooled importer ended up with, and the dependency must be that
    // importer's too.
    const Imported numbered =
        mLibrary.Import(still, {.mAsNumberedStills = true, .mPrivateData = {1}, .mDependencies = {{u"other", u"/b"}}});
    ASSERT_EQ(numbered.mResult, kKRNoError);
    EXPECT_NE(numbered.mMediaInfo, single.mMediaInfo);
    EXPECT_THAT(asked, Each(ElementsAre(9)));
    // Each also matches an empty container, so the check above would pass if the plug-in had never
    // been asked.
    EXPECT_FALSE(asked.empty());
    EXPECT_EQ(numbered.mDependencies, single.mDependencies);
}

TEST_F(Factory, PrivateDataThatThePluginRewritesLeadsToOneImporter)
{
    RewritePrivateDataTo(9);
    const Imported first = mLibrary.Import(mPath, {.mPrivateData = {1}});

    // The data that it uses and the data that it was asked with are known. Others have to be rewritten first.
    const std::pair<KWK::BinaryData, int> kCases[] = {{{9}, 0}, {{1}, 0}, {{2}, 1}, {{}, 1}};
    for (const auto& [data, openings] : kCases)
    {
        mPlugin.ClearCalls();
        const Imported again = mLibrary.Import(mPath, {.mPrivateData = data});
        EXPECT_EQ(again.mMediaInfo, first.mMediaInfo);
        EXPECT_THAT(again.mPrivateData, ElementsAre(9));
        // For 9 and 1 the pool answers without opening anything. For 2 and for empty data the
        // plug-in has to open the file before its rewritten 9 is known; that importer is then
        // disposed of in favour of the first, which makes one opening and one disposal.
        EXPECT_EQ(mPlugin.CountCalls(kImportCallOpenMedia), openings);
        EXPECT_EQ(mPlugin.CountCalls(kImportCallDisposeFile), openings);
    }
}

TEST_F(Factory, AnImporterThatGoesLeavesItsLiveTwinPooled)
{
    const Imported live = mLibrary.Import(mPath);
    // Three importers for the same path come and go while the first lives: one with other private
    // data, one made by name, and one whose opening fails.
    mLibrary.Import(mPath, {.mPrivateData = {1}});
    ImportByName(u"Scripted");
    mPlugin.Answer(kImportCallOpenMedia, kImportResultOutOfMemory);
    EXPECT_EQ(mLibrary.Import(mPath, {.mPrivateData = {2}}).mResult, kKROutOfMemory);
    // Openings still fail here, so this import can succeed only through the pool. Had a departing
    // importer removed its entry by path alone, the live one could have been lost.
    EXPECT_EQ(mLibrary.Import(mPath).mMediaInfo, live.mMediaInfo);
}

TEST_F(Factory, RemovingAPathTakesItsOldestLiveEntry)
{
    Imported gone = mLibrary.Import(mPath, {.mPrivateData = {3}});
    const Imported older = mLibrary.Import(mPath);
    const Imported newer = mLibrary.Import(mPath, {.mPrivateData = {1}});
    // The oldest entry is now dead. Removal has to pass over it and take the one with empty
    // private data, leaving the newest in place.
    gone = {};

    const auto pool = GetImporterPoolSingleton();
    pool->RemoveImporter(mPath);
    EXPECT_FALSE(pool->FindImporter(mPath, {}));
    EXPECT_EQ(pool->FindImporter(mPath, {1}).value().mImporter, newer.mMediaInfo);
}

TEST_F(Factory, ALookupMayHoldAnImportersLastReference)
{
    Imported clip = mLibrary.Import(mPath);
    const Imported twin = mLibrary.Import(mPath, {.mPrivateData = {1}});
    // Runs in the middle of the lookup and drops the test's own reference, so whatever the lookup
    // holds is the last one. Refusing the candidate then makes the search carry on after that
    // importer.
    const auto releaseAndRefuse = [&](const KRX::InterfaceRef<TWL::IMediaInfo>&)
    {
        clip = {};
        return false;
    };
    EXPECT_FALSE(GetImporterPoolSingleton()->FindImporter(mPath, {}, releaseAndRefuse));
    // The importer has gone by the time the lookup returns, and only that one: its twin is still
    // found in the pool.
    EXPECT_EQ(mPlugin.CountCalls(kImportCallDisposeFile), 1);
    EXPECT_EQ(mLibrary.Import(mPath, {.mPrivateData = {1}}).mMediaInfo, twin.mMediaInfo);
}

TEST_F(Factory, ThreadsImportAndReleaseOneFileAtOnce)
{
    // Loading comes before the threads start, so they compete only over importing and releasing.
    mLibrary.LoadPlugins();
    const auto importOften = [this](std::size_t)
    {
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(mLibrary.Import(mPath)->GetFilePath(), mPath);
    };
    Testing::RunOnThreads(4, importOften);
    // How many importers are made depends on timing, since a thread may find another's still
    // alive. What holds in any run is that each described file is also disposed of.
    EXPECT_EQ(mPlugin.CountCalls(kImportCallDisposeFile), mPlugin.CountCalls(kImportCallDescribeMedia));
    EXPECT_EQ(mPlugin.GetOpenFileCount(), 0);
}

TEST_F(Factory, WithoutPoolingEveryRequestMakesAnImporter)
{
    mLibrary.GetFactory()->DisableImporterPooling();
    const Imported first = mLibrary.Import(mPath);
    // The first importer is still alive and would have been shared with pooling on.
    EXPECT_EQ(GetID(mLibrary.Import(mPath)), GetID(first) + 1);
}

TEST_F(Factory, ModulesAreTriedByPriorityUntilOneTakesTheFileOrStopsTheSearch)
{
    ScriptedPlugin& preferred = mLibrary.AddPlugin();
    // Both plug-ins now take the extension of the test's file, and the higher priority puts this
    // one in front. Each clip below is dropped at once, so no later import is answered from the
    // pool.
    preferred.SetExtension("scr0");
    preferred.Declare([](ImporterCapabilities& ioCan) { ioCan.ImpPriority = 1; });
    EXPECT_EQ(mLibrary.Import(mPath).As<Importer>()->GetFileType(), preferred.GetFileType());

    preferred.Answer(kImportCallOpenMedia, kImportResultStopSearch);
    // This answer ends the search: the second plug-in, which could have opened the file, is never
    // asked.
    EXPECT_EQ(mLibrary.Import(mPath).mResult, kKRImporterResult27);
    EXPECT_EQ(mPlugin.CountCalls(kImportCallOpenMedia), 0);

    preferred.Answer(kImportCallOpenMedia, kImportResultFileNotSupported);
    EXPECT_EQ(mLibrary.Import(mPath).As<Importer>()->GetFileType(), mPlugin.GetFileType());

    // Now both refuse, for different reasons. The caller gets the reason of the module tried last,
    // not the first one's unsupported file.
    mPlugin.Answer(kImportCallOpenMedia, kImportResultImageTooLarge);
    const Imported failed = mLibrary.Import(mPath);
    EXPECT_EQ(failed.mResult, kKRImageTooLarge);
    EXPECT_EQ(failed.mMediaInfo, nullptr);
    EXPECT_EQ(mLibrary.Import(mLibrary / "a.unknown").mResult, kKRNoImporter);
}

TEST_F(Factory, ADeclinedSetupGivesNoImporterOnAnyRoad)
{
    GiveSetupThatAnswers(kImportResultDeclined);
    // Leaving the setup out lets this import succeed although the plug-in would decline. The clip
    // stays alive, so the numbered request below fails even with an importer of the same file in
    // the pool.
    const Imported pooled = mLibrary.Import(mPath, {.mNoSetup = true});
    ASSERT_EQ(pooled.mResult, kKRNoError);

    const std::pair<Imported, KRX::Result> outcomes[] = {
        {mLibrary.Import(mPath, {.mAsNumberedStills = true}), kKRDeclined},
        {ImportByName(u"Scr"), kKRDeclined},
        {mLibrary.ImportSynthetic(mPlugin), kKRUnsupported}};
    for (const auto& [made, result] : outcomes)
    {
        EXPECT_EQ(made.mResult, result);
        EXPECT_EQ(made.mMediaInfo, nullptr);
    }
    // Private data comes with the request, so the declining setup does not get in the way. The
    // number 2 shows that the failed attempts used none up.
    EXPECT_EQ(GetID(mLibrary.Import(mPath, {.mPrivateData = {1}})), 2);
}

TEST_F(Factory, ASetupSeesThePathAndItsSettingsReachTheCaller)
{
    GiveSetupThatAnswers(kImportResultOk);
    mPlugin.On(kImportCallRunSettings,
               [&](const PluginCall& inCall)
               {
                   EXPECT_EQ(static_cast<FileAccessRecord*>(inCall.mParam1)->mPath, mPath);
                   // The plug-in only states a size and writes no settings; the caller receives
                   // that many zero bytes.
                   inCall.Get<SettingsRecord>().mSettingsSize = 2;
                   return kImportResultOk;
               });
    EXPECT_THAT(mLibrary.Import(mPath).mPrivateData, ElementsAre(0, 0));

    mPlugin.Answer(kImportCallRunSettings, kImportResultCancelled);
    EXPECT_EQ(mLibrary.Import(mPath).mResult, kKRCancelled);
}

TEST_F(Factory, AFirstSetupIsShownWhereTheUserIsWorking)
{
    const auto sequence = TWL::InMemory::MakeSequence(KRX::kFrameRate_Audio48000, SNW::ChannelType::kStereo);
    mLibrary.GetApplication().SetActivePosition({sequence, KRX::Time(2.0)});
    GiveSetupThatAnswers(kImportResultOk);
    SettingsRecord seen{};
    KRX::InterfaceRef<TimelineSuiteObject> timeline;
    mPlugin.On(kImportCallRunSettings,
               [&](const PluginCall& inCall)
               {
                   seen = inCall.Get<SettingsRecord>();
                   // The ID is resolved while the setup is running. The reference then keeps the
                   // timeline object for the checks after the import.
                   timeline = GetRefFromCallbackInstanceID(seen.mTimelineID).Query<TimelineSuiteObject>();
                   return kImportResultOk;
               });
    mLibrary.Import(mPath);

    EXPECT_EQ(timeline->GetSequence(), sequence);
    EXPECT_EQ(timeline->GetCallingContext(), CallingContext::kImporterSetup);
    // The position reaches the plug-in as a fraction: 50 / 25 is the 2.0 seconds set above.
    EXPECT_EQ(std::pair(seen.mTimeValue, seen.mTimeScale), std::pair(50, 25));
}

TEST_F(Factory, AFileLessModuleMakesAFileImporterOnlyForAPath)
{
    mPlugin.Declare([](ImporterCapabilities& ioCan) { ioCan.ImpNoFile = true; });
    const Imported synthetic = ImportByName(u"Scripted0");
    EXPECT_EQ(synthetic->GetImplementationID(), GetSyntheticImporterImplementationID());
    EXPECT_EQ(GetID(synthetic), 1);
    EXPECT_EQ(mLibrary.Import(mPath)->GetFilePath(), mPath);
    // A name has to match from its beginning. The same letters without the leading S find no
    // module.
    EXPECT_EQ(ImportByName(u"cripted").mResult, kKRNoImporter);
}

TEST_F(Factory, ListsAndFindsItsModules)
{
    ScriptedPlugin& stills = mLibrary.AddPlugin();
    stills.MakeVideo({.mIsStill = true});
    ScriptedPlugin& bars = mLibrary.AddPlugin();
    bars.MakeVideo();
    // This module has pictures and is synthetic as well, so it is expected in two of the lists
    // below.
    bars.MakeSynthetic();
    mLibrary.LoadPlugins();

    const auto factory = ImporterFactory::Create();
    MediaModules all, sorted;
    factory->GetModules(all);
    factory->GetSyntheticModules(sorted);
    // The four calls share one list to show that each appends and leaves earlier entries alone.
    // The order is the synthetic module, the still one, the sound one, and then the synthetic one
    // again as a movie module.
    factory->GetStillModules(sorted);
    factory->GetAudioModules(sorted);
    factory->GetMovieModules(sorted);
    ASSERT_EQ(all.size(), 3U);
    EXPECT_THAT(sorted, ElementsAre(all[2], all[1], all[0], all[2]));

    // A module is found by its draw type, by the same code with its bytes reversed, and by its
    // file type.
    for (const std::int32_t id : {stills.GetDrawType(), KRX::ReverseFourCC(stills.GetDrawType()), stills.GetFileType()})
        EXPECT_EQ(factory->FindModule(LongToString(id)), all[1]);
    EXPECT_EQ(factory->FindModule(u"no number"), nullptr);
    // The extension is reported with its dot and in capitals, while the file check below accepts
    // it in small letters.
    EXPECT_EQ(factory->FindExtensionFromFileType(stills.GetFileType()), u".SCR1");
    EXPECT_TRUE(factory->IsStillFile(u"/a.scr1"));
    EXPECT_FALSE(factory->IsStillFile(u"/a.scr0") || factory->IsStillFile(u"/a"));
    EXPECT_TRUE(factory->IsSyntheticImporter(LongToString(bars.GetDrawType())));
    EXPECT_TRUE(factory->IsSyntheticImporter(LongToString(bars.GetFileType())));
    EXPECT_FALSE(factory->IsSyntheticImporter(LongToString(stills.GetDrawType())));
}

TEST_F(Factory, AMissingModuleIsReportedAndThrows)
{
    const Testing::ContractRecorder contracts;
    Imported made;
    EXPECT_THROW(mLibrary.GetFactory()->CreateImporter(nullptr, {}, mPath, {}, {}, {}, {}, made.mPrivateData,
                                                       made.mDependencies, made.mMediaInfo),
                 KRX::NullInterfaceException);
    // The null module and the empty instance string are both reported, in this order, so the first
    // report does not end the call; the exception does.
    EXPECT_THAT(contracts.GetExpressions(), ElementsAre("inMediaModule != NULL", "inInstanceString.empty() == false"));
}
} // namespace
} // namespace QLN
