#include "Src/Importer/LocalImporterModule.h"

#include "Heapward/Heapward.h"
#include "KRXFoundation/FourCC.h"
#include "KRXFoundation/RegistryKey.h"
#include "QLN/Inc/Importer/Importer.h"
#include "Socketry/ModuleStressTester.h"
#include "Src/ManualResetEvent.h"
#include "Src/TextUtils.h"
#include "Tests/Support/ContractRecorder.h"
#include "Tests/Support/StartedLibrary.h"
#include "Tests/Support/Threads.h"

#include <gmock/gmock.h>

#include <cstring>

namespace QLN
{
namespace
{
using testing::ElementsAre;
using testing::IsEmpty;
using Testing::PluginCall;

TEST(ImporterResults, MapBothWaysExceptForAnUnsupportedRequest)
{
    const std::map<std::int32_t, std::uint32_t> kBothWays{
        {0, 0},           {1, 0xA0070065},  {2, 0xA0070066},  {4, 0xA00F0006},  {5, 0xA0070068},  {6, 0xA0070069},
        {7, 0xA007006A},  {8, 0xA007006B},  {9, 0xA007006C},  {10, 0xA007006D}, {11, 0xA007006E}, {12, 0x20070002},
        {13, 0xA007006F}, {14, 0xA0070070}, {15, 0xA0070071}, {17, 0x20070003}, {18, 0x20070004}, {19, 0xA0070079},
        {23, 0xA0070074}, {25, 0xA0070078}, {26, 0xA007007A}, {27, 0xA0070010}, {28, 0xA0070075}, {300, 0xA00F0007}};
    for (const auto& [number, code] : kBothWays)
    {
        EXPECT_EQ(Importer::ImporterErrorToKRXResult(number), KRX::MakeResult(code));
        EXPECT_EQ(Importer::ImporterErrorFromKRXResult(KRX::MakeResult(code)), number);
    }
    for (const std::int32_t other : {-1, 16, 20, 24, 100, 301, 400})
        EXPECT_EQ(Importer::ImporterErrorToKRXResult(other), kKRUnsupported);
    EXPECT_EQ(Importer::ImporterErrorToKRXResult(kImportResultUnsupported), kKRPluginCallFailed);
    for (const KRX::Result other : {kKRPluginCallFailed, kKRSuccess})
        EXPECT_EQ(Importer::ImporterErrorFromKRXResult(other), kImportResultGeneralFailure);
}

class LocalModule : public testing::Test
{
protected:
    KRX::InterfaceRef<LocalImporterModule> MakeModule() const
    {
        return KRX::MakeRef<LocalImporterModule>(KRX::MakeRef<PluginImpl>(mPlugin.GetPath()));
    }

    KRX::InterfaceRef<LocalImporterModule> Probe()
    {
        const auto module = MakeModule();
        EXPECT_TRUE(KRX::ResultSucceeded(module->WriteRegistryCache(mKey, mStartupFlagged)));
        return module;
    }

    KRX::InterfaceRef<LocalImporterModule> ReadCache() const
    {
        const auto module = MakeModule();
        EXPECT_EQ(module->ReadRegistryCache(mKey), kKRNoError);
        return module;
    }

    void OfferFormats(std::vector<FileFormatRecord> inFormats)
    {
        mPlugin.On(kImportCallEnumerateFormat,
                   [inFormats](const PluginCall& inCall)
                   {
                       if (inCall.GetNumber() >= std::ssize(inFormats))
                           return kImportResultNoMoreFormats;
                       inCall.Get<FileFormatRecord>() = inFormats[inCall.GetNumber()];
                       return kImportResultOk;
                   });
    }

    static FileFormatRecord MakeFormat(std::int32_t inType, std::string_view inName, std::string inExtensions)
    {
        FileFormatRecord format{};
        format.mFileType = inType;
        inName.copy(format.mName, sizeof format.mName);
        std::ranges::replace(inExtensions, ' ', '\0');
        inExtensions.copy(format.mExtensions, sizeof format.mExtensions);
        return format;
    }

    Testing::StartedLibrary mLibrary;
    Testing::ScriptedPlugin& mPlugin = mLibrary.AddPlugin();
    KRX::RegistryKey mKey{u"Module"};
    bool mStartupFlagged = false;
};

TEST_F(LocalModule, APluginIsStartedAndShutDownOnce)
{
    mPlugin.On(kImportCallStartup,
               [&](const PluginCall& inCall)
               {
                   EXPECT_EQ(inCall.Get<ImporterCapabilities>().mTypeCode, mPlugin.GetDrawType());
                   EXPECT_EQ(inCall.Get<ImporterCapabilities>().ImpKeepLoaded, 1);
                   return kImportResultStartupFlagged;
               });
    MakeModule()->CallStatic(kImportCallShutdown, nullptr, nullptr);
    EXPECT_EQ(mPlugin.GetLoadCount(), 0);

    EXPECT_EQ(Probe()->CallStatic(kImportCallStartup, nullptr, nullptr), kImportResultOk);
    EXPECT_TRUE(mStartupFlagged);
    EXPECT_EQ(mPlugin.GetContext().mInterfaceVersion, 9);
    mLibrary.Stop();
    EXPECT_THAT(mPlugin.GetSelectors(),
                ElementsAre(kImportCallStartup, kImportCallProbeVersion8, kImportCallEnumerateFormat,
                            kImportCallListCodecSubtypes, kImportCallEnumerateFormat, kImportCallShutdown));
}

TEST_F(LocalModule, APluginThatIsTooOldOrDoesNotStartIsNotUsed)
{
    mPlugin.Answer(kImportCallProbeVersion8, kImportResultUnsupported);
    {
        const auto version7 = MakeModule();
        EXPECT_EQ(version7->LoadPlugin(), kKRNoError);
        EXPECT_FALSE(version7->GetSupportsVersion8());
    }

    mPlugin.Answer(kImportCallProbeVersion7, kImportResultUnsupported);
    mPlugin.ClearCalls();
    EXPECT_TRUE(Probe()->InitializationFailed());
    EXPECT_THAT(mPlugin.GetSelectors(), ElementsAre(kImportCallStartup, kImportCallProbeVersion8,
                                                    kImportCallProbeVersion7, kImportCallShutdown));

    mPlugin.Answer(kImportCallStartup, kImportResultGeneralFailure);
    mPlugin.ClearCalls();
    EXPECT_EQ(mLibrary.Import(mPlugin.MakeFile()).mResult, kKRNoImporter);
    EXPECT_THAT(mPlugin.GetSelectors(), ElementsAre(kImportCallStartup));
}

TEST_F(LocalModule, TheDrawTypeMustLieWithinTheResource)
{
    for (const std::size_t size : {0, 3, 5})
    {
        mPlugin.SetResource(std::vector<std::uint8_t>(size, 1));
        EXPECT_THROW(MakeModule()->LoadPlugin(), ImporterPluginFailure) << size;
    }
    mPlugin.SetResource({0xFF, 0xFF, 'D', 'C', 'B', 'A'});
    EXPECT_EQ(Probe()->GetDrawType(), KRX::FourCC("ABCD"));
}

TEST_F(LocalModule, FormatsAreDescribedAndComeBackFromTheCache)
{
    std::vector formats{MakeFormat(-1, "Sound", "aif aiff"), MakeFormat(0, "Gap", "gap"), MakeFormat(2, "Bars", ""),
                        MakeFormat(3, "Two\nlines", "x"), MakeFormat(4, std::string(256, 'n'), std::string(256, 'e'))};
    formats[0].mFlags = kFormatFlagAudioOnly;
    formats[0].mMetadataWriteFlagA = formats[3].mMetadataWriteFlagB = 1;
    std::memset(formats[4].mShortName, 's', sizeof formats[4].mShortName);
    formats[4].mHasAlternateTypes = -1;
    OfferFormats(formats);

    const KRX::String unterminated = KRX::String(256, u'n') + u" (*." + KRX::String(256, u'e') + u")";
    const std::vector<FileDesc> expected{{-1, u"Sound (*.aif,*.aiff)", u"*.AIF;*.AIFF", 0x204},
                                         {2, u"Scripted0", u"", 0},
                                         {3, u"Two lines (*.x)", u"*.X", 0x400},
                                         {4, unterminated, u"*." + KRX::String(256, u'E'), 0}};
    EXPECT_EQ(GetFormats(*Probe()), expected);
    EXPECT_EQ(GetFormats(*ReadCache()), expected);

    std::vector<KRX::String> instanceStrings;
    ReadCache()->GetSupportedInstanceStrings(instanceStrings);
    EXPECT_THAT(instanceStrings, ElementsAre(u"-1", u"2", u"3", u"4"));
}

TEST_F(LocalModule, AnEnumerationWithoutEndIsCutOff)
{
    mPlugin.Answer(kImportCallEnumerateFormat, kImportResultUnsupported);
    EXPECT_THAT(GetFormats(*Probe()), IsEmpty());
    EXPECT_THAT(GetFormats(*ReadCache()), IsEmpty());
}

TEST_F(LocalModule, OnlyAnAcceptedListOfSeveralSubtypesCountsAndEveryListIsFreed)
{
    // A format's type says how many entries its list has.
    OfferFormats({MakeFormat(1, "One", "a"), MakeFormat(2, "Two", "b"), MakeFormat(3, "Refused", "c")});
    std::vector<void*> blocks;
    mPlugin.On(kImportCallListCodecSubtypes,
               [&](const PluginCall& inCall)
               {
                   const auto size = static_cast<std::uint32_t>(inCall.GetNumber() * sizeof(CodecSubtypeEntry));
                   inCall.Get<void*>() = blocks.emplace_back(std::memset(TsNewPtr(size), 1, size));
                   return inCall.GetNumber() == 3 ? kImportResultGeneralFailure : kImportResultOk;
               });

    const std::vector<FileDesc> formats = GetFormats(*Probe());
    const FileDescSubtype unterminated{0x01010101, KRX::String(kSDKNameCapacity, u'\x0101')};
    EXPECT_THAT(formats.at(0).mSubtypes, IsEmpty());
    EXPECT_THAT(formats.at(1).mSubtypes, ElementsAre(unterminated, unterminated));
    EXPECT_THAT(formats.at(2).mSubtypes, IsEmpty());
    for (const void* block : blocks)
        EXPECT_EQ(TsGetPtrSize(block), 0U);
}

TEST_F(LocalModule, EachCapabilityComesBackFromTheCacheAsItself)
{
    using Can = ImporterCapabilities;
    const std::pair<SDKBool Can::*, bool (ImporterModule::*)() const> kCapabilities[] = {
        {&Can::ImpHasSetup, &ImporterModule::HasSetup},
        {&Can::ImpNoFile, &ImporterModule::IsSynthetic},
        {&Can::ImpCanSetupOnDblClick, &ImporterModule::CanSetupOnDblClick},
        {&Can::ImpCanCreate, &ImporterModule::CanCreate},
        {&Can::ImpCanCopy, &ImporterModule::CanCopy},
        {&Can::ImpCanCalcSizes, &ImporterModule::CanCalcSizes},
        {&Can::ImpCanSave, &ImporterModule::CanSave},
        {&Can::ImpCanDelete, &ImporterModule::CanDelete},
        {&Can::ImpCanTrim, &ImporterModule::CanTrim},
        {&Can::ImpAvoidAudioConform, &ImporterModule::AvoidAudioConform},
        {&Can::ImpCanDoContinuousTime, &ImporterModule::CanDoContinuousTime}};
    for (const auto& declared : kCapabilities)
    {
        mPlugin.ForgetScript();
        mPlugin.Declare([&](Can& ioCan) { ioCan.*declared.first = ioCan.ImpPriority = -7; });
        Probe();
        const auto cached = ReadCache();
        EXPECT_EQ(cached->GetPriority(), -7);
        for (const auto& [field, getter] : kCapabilities)
            EXPECT_EQ(((*cached).*getter)(), field == declared.first);
    }
}

TEST_F(LocalModule, AModuleFromTheCacheStartsItsPluginWithTheFirstImport)
{
    std::vector<std::int32_t> typeCodes;
    mPlugin.Declare(
        [&](ImporterCapabilities& ioCan)
        {
            typeCodes.push_back(ioCan.mTypeCode);
            std::fill_n(ioCan.mAcceleratorHandlerBuffer, kSDKNameCapacity, u'a');
        });
    mLibrary.LoadPlugins();
    const KRX::String handlerName(kSDKNameCapacity - 1, u'a');
    mLibrary.Restart();
    EXPECT_EQ(mPlugin.CountCalls(kImportCallShutdown), 1);
    mPlugin.ClearCalls();
    mLibrary.LoadPlugins();
    EXPECT_NE(MediaAcceleratorDatabase::FindAcceleratorHandler(handlerName), nullptr);
    EXPECT_THAT(mPlugin.GetSelectors(), IsEmpty());

    EXPECT_EQ(mLibrary.Import(mPlugin.MakeFile()).mResult, kKRNoError);
    EXPECT_THAT(typeCodes, ElementsAre(mPlugin.GetDrawType(), KRX::ReverseFourCC(mPlugin.GetDrawType())));

    mPlugin.On(kImportCallRelinkAccelerator,
               [](const PluginCall& inCall)
               {
                   const AcceleratorPathsRecord& paths = inCall.Get<AcceleratorPathsRecord>();
                   EXPECT_EQ(KRX::String(paths.mFirstPath) + paths.mSecondPath, u"/a/b");
                   return kImportResultCancelled;
               });
    EXPECT_EQ(MediaAcceleratorDatabase::FindAcceleratorHandler(handlerName)->ReattachAccelerator(u"/a", u"/b"),
              kKRCancelled);
}

TEST_F(LocalModule, ADamagedCacheRegistersNothing)
{
    Probe();
    mLibrary.Restart();
    const KRX::RegistryKey::Bytes whole = mKey.GetBytes("ImpDesc").value();
    for (const int lost : {1, 2, 8})
    {
        KRX::RegistryKey key = mKey;
        key.SetBytes("ImpDesc", {whole.begin(), whole.end() - lost});
        EXPECT_EQ(MakeModule()->ReadRegistryCache(key), kKRFailed);
    }
    for (const char* name : {"ImpDrawType", "ImpPriority", "ImpCanCopy", "ImpHasDescription", "ImpDesc"})
    {
        KRX::RegistryKey key = mKey;
        key.SetString(name, u"of another type");
        EXPECT_EQ(MakeModule()->ReadRegistryCache(key), kKRFailed) << name;
    }
    EXPECT_EQ(mLibrary.GetFactory()->FindModule(LongToString(mPlugin.GetFileType())), nullptr);
}

TEST_F(LocalModule, NoThreadSeesThePluginLoadedBeforeItsVersionIsKnown)
{
    ManualResetEvent answer(false);
    mPlugin.On(kImportCallProbeVersion8,
               [&](const PluginCall& inCall)
               {
                   answer.Wait();
                   return mPlugin.CallDefault(inCall);
               });
    const auto module = MakeModule();
    const auto ask = [&] { return module->GetSupportsVersion8(); };
    auto first = std::async(std::launch::async, ask);
    ASSERT_TRUE(mPlugin.WaitForCalls(kImportCallProbeVersion8));
    auto second = Testing::RunUntilBlocked(ask);
    answer.Set();
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_EQ(mPlugin.CountCalls(kImportCallStartup), 1);
}

TEST_F(LocalModule, AFailedLoadIsAnsweredAndTriedAgain)
{
    const auto module = MakeModule();
    const auto call = [&] { return module->CallStatic(kImportCallProbeVersion7, nullptr, nullptr); };
    std::filesystem::rename(mPlugin.GetPath(), mLibrary / "away");
    EXPECT_EQ(call(), kImportResultOutOfMemory);
    std::filesystem::rename(mLibrary / "away", mPlugin.GetPath());
    mPlugin.Answer(kImportCallStartup, kImportResultCancelled);
    EXPECT_EQ(call(), kImportResultCancelled);
    mPlugin.ForgetScript();
    EXPECT_EQ(call(), kImportResultSupportsVersion7);
}

TEST_F(LocalModule, TheStressTesterAnswersInThePluginsPlaceExceptAtStartup)
{
    ModuleStressTester::SetStressTest([](std::int32_t) -> std::int32_t { return kImportResultCancelled; });
    EXPECT_EQ(MakeModule()->CallStatic(kImportCallRemoveMediaFile, nullptr, nullptr), kImportResultCancelled);
    ModuleStressTester::SetStressTest(nullptr);
    EXPECT_THAT(mPlugin.GetSelectors(), ElementsAre(kImportCallStartup));
}

TEST_F(LocalModule, ASelectorOnTheWrongRoadIsReportedAndSent)
{
    const Testing::ContractRecorder contracts;
    const auto module = MakeModule();
    EXPECT_EQ(module->CallInstance(0, {}, kImportCallProbeVersion7, nullptr, nullptr), kImportResultSupportsVersion7);
    module->CallStatic(kImportCallReadPeakData, nullptr, nullptr);
    EXPECT_EQ(mPlugin.CountCalls(kImportCallReadPeakData), 1);
    EXPECT_THAT(contracts.GetExpressions(),
                ElementsAre("!SelectorIsStatic(inSelector)", "SelectorIsStatic(inSelector)"));
}
} // namespace
} // namespace QLN
