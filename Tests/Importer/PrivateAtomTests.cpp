#include "KRXFoundation/FourCC.h"
#include "Src/Importer/PrivateAtoms.h"
#include "Tests/Importer/ScriptedFileTest.h"

#include <cstring>

namespace Testing
{
namespace
{
using namespace QLN;
using Atoms = std::map<std::uint32_t, KWK::BinaryData>;

constexpr std::uint32_t kOtherTag = KRX::FourCC("Othr");

/// A plug-in with video, which keeps the atoms of mAtoms.
class PrivateAtoms : public ScriptedFileTest
{
protected:
    PrivateAtoms()
    {
        mPlugin.MakeVideo();
        mPlugin.On(kImportCallReadPrivateAtom, [this](const PluginCall& inCall) { return Read(inCall); });
        mPlugin.On(kImportCallWritePrivateAtom, [this](const PluginCall& inCall) { return Write(inCall); });
    }

    KRX::InterfaceRef<TWL::IVideoSource> ImportVideo(const Atoms& inAtoms)
    {
        mAtoms = inAtoms;
        return Import().GetVideo<TWL::IVideoSource>();
    }

    Atoms mAtoms;

private:
    std::int32_t Read(const PluginCall& inCall)
    {
        PrivateAtomRecord& record = inCall.Get<PrivateAtomRecord>();
        const auto found = mAtoms.find(static_cast<std::uint32_t>(record.mAtomTag));
        if (found == mAtoms.end())
            return kImportResultGeneralFailure;
        record.mAtomSize = static_cast<std::int32_t>(found->second.size());
        if (record.mAtomData != nullptr)
            std::ranges::copy(found->second, static_cast<std::uint8_t*>(record.mAtomData));
        return kImportResultOk;
    }

    std::int32_t Write(const PluginCall& inCall)
    {
        const PrivateAtomRecord& record = inCall.Get<PrivateAtomRecord>();
        const auto* bytes = static_cast<const std::uint8_t*>(record.mAtomData);
        mAtoms[static_cast<std::uint32_t>(record.mAtomTag)].assign(bytes, bytes + record.mAtomSize);
        return kImportResultOk;
    }
};

TEST_F(PrivateAtoms, AStoredPixelAspectRatioIsBigEndianAndFoundByTheNextImport)
{
    const KWK::BinaryData stored{'P', 'A', 'R', 'f', 0, 0, 0, 20, 0, 1, 0, 0, 0, 0, 0, 5, 0, 0, 0, 2};
    {
        const Imported clip = Import();
        EXPECT_TRUE(KRX::ResultSucceeded(clip.As<FileImporter>()->SetPixelAspectRatio({}, {5, 2})));
        EXPECT_EQ(mAtoms[kPixelAspectRatioAtomTag], stored);
        EXPECT_EQ(mPlugin.GetOpenFileCount(), 0) << "the file is closed after a write";
    }
    const auto video = Import().GetVideo<TWL::IVideoSource>();
    EXPECT_EQ(video->GetPixelAspectRatio(), KWK::PixelAspectRatio(5, 2));
    EXPECT_FALSE(video->IsPixelAspectRatioGuessed());

    // The magic, the major version, the two terms; then one byte too few.
    std::vector<KWK::BinaryData> spoilt;
    for (const std::size_t place : {0U, 9U, 15U, 19U})
        spoilt.emplace_back(stored)[place] = 0;
    spoilt.emplace_back(stored).pop_back();
    for (const KWK::BinaryData& atom : spoilt)
    {
        const auto guessed = ImportVideo({{kPixelAspectRatioAtomTag, atom}});
        EXPECT_EQ(guessed->GetPixelAspectRatio(), KWK::kPixelAspectRatio_Square);
        EXPECT_TRUE(guessed->IsPixelAspectRatioGuessed());
    }
}

TEST_F(PrivateAtoms, TheFirstWholeFieldAtomDecides)
{
    using enum KWK::FieldOrder;
    const auto order = [](std::uint8_t inValue) {
        return Atoms::value_type(kFieldOrderAtomTag, {9, 9, inValue, 0, 0, 0});
    };
    const auto info = [](std::uint8_t inInterlacing, std::uint8_t inLower) {
        return Atoms::value_type(kFieldInfoAtomTag, {9, 9, 9, 9, 9, 9, inInterlacing, 0, 0, 0, inLower, 0, 0, 0});
    };
    const Atoms::value_type progressive(kProgressiveAtomTag, {});
    const std::pair<Atoms, KWK::FieldOrder> cases[] = {
        {{}, kUnknown},
        {{order(0)}, kProgressive},
        {{order(1), info(1, 1), progressive}, kUpperFirst},
        {{order(5)}, kLowerFirst},
        {{info(2, 1)}, kProgressive},
        {{info(1, 0), progressive}, kUpperFirst},
        {{{kFieldOrderAtomTag, {9, 9, 1, 0, 0}}, info(1, 1)}, kLowerFirst},
        {{{kFieldInfoAtomTag, KWK::BinaryData(13, 1)}}, kUnknown},
        {{progressive}, kProgressive},
    };
    for (const auto& [atoms, expected] : cases)
    {
        SCOPED_TRACE(testing::PrintToString(atoms));
        const auto video = ImportVideo(atoms);
        EXPECT_EQ(video->GetFieldType(), expected);
        EXPECT_EQ(video->IsFieldTypeGuessed(), expected == kUnknown);
    }
}

TEST_F(PrivateAtoms, AFieldAtomReplacesOnlyAGuess)
{
    const Atoms lowerFirst{{kFieldOrderAtomTag, {0, 0, 2, 0, 0, 0}}};
    mPlugin.Describe([](FileInfoRecord& ioInfo) { ioInfo.mFieldType = kSDKFieldUpperFirst; });
    EXPECT_EQ(ImportVideo(lowerFirst)->GetFieldType(), KWK::FieldOrder::kUpperFirst);

    mPlugin.Describe([](FileInfoRecord& ioInfo) { ioInfo.mGuessFlags = kGuessFlagFieldOrder; });
    EXPECT_EQ(ImportVideo(lowerFirst)->GetFieldType(), KWK::FieldOrder::kLowerFirst);
    EXPECT_FALSE(ImportVideo(lowerFirst)->IsFieldTypeGuessed());
    EXPECT_EQ(ImportVideo({})->GetFieldType(), KWK::FieldOrder::kUpperFirst);
    EXPECT_TRUE(ImportVideo({})->IsFieldTypeGuessed());
}

TEST_F(PrivateAtoms, TheAlphaAtomHoldsOverThePluginForPicturesThatCanHaveAlpha)
{
    using enum KWK::AlphaType;
    using Alpha = std::tuple<KWK::AlphaType, std::uint32_t, bool, bool>; // Type, matte, inverted, guessed.
    const auto importAlpha = [&](const KWK::BinaryData& inAtom)
    {
        const auto video = ImportVideo({{kAlphaAtomTag, inAtom}});
        return Alpha(video->GetAlphaType(), video->GetMatteColor(), video->IsAlphaInverted(),
                     video->IsAlphaTypeGuessed());
    };
    const std::pair<KWK::BinaryData, Alpha> cases[] = {
        {{0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, {kStraight, 0, true, false}},
        {{0, 0, 1, 0, 0, 0, 0, 0, 0, 1}, {kPremultipliedBlack, 0, false, false}},
        {{0, 0, 0, 0, 0, 0, 255, 255, 255, 1}, {kPremultipliedWhite, 0xFFFFFF, false, false}},
        {{0, 0, 0, 0, 0, 0, 0x10, 0x20, 0x30, 1}, {kPremultipliedColor, 0x302010, false, false}},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 3}, {kNone, 0, false, false}},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, {kNone, 0, false, false}},
        {{0, 0, 2, 0, 0, 0, 0x10, 0x20, 0x30, 9}, {kNone, 0, true, false}}, // An unknown kind is no alpha.
        {{0, 0, 2, 0, 0, 0, 0, 0, 0}, {kIgnored, 0, false, true}},
    };
    mPlugin.Describe([](FileInfoRecord& ioInfo) { ioInfo.mAlphaType = kSDKAlphaIgnored; });
    for (const auto& [atom, expected] : cases)
        EXPECT_EQ(importAlpha(atom), expected) << testing::PrintToString(atom);

    const Alpha untouched(kIgnored, 0, false, false);
    mPlugin.Describe([](FileInfoRecord& ioInfo) { ioInfo.mPixelDepth = 24; });
    EXPECT_EQ(importAlpha(cases[0].first), untouched);
    mPlugin.Describe([](FileInfoRecord& ioInfo) { ioInfo.mPixelDepth = 32; });
    mPlugin.Answer(kImportCallReadPrivateAtom, kImportResultUnsupported);
    EXPECT_EQ(importAlpha({}), untouched);
}

TEST_F(PrivateAtoms, TimeRangesAreWholeFramesOfTheAtomsOwnTimeBase)
{
    // They are read along with the logging information, and not if that fails.
    mPlugin.Answer(kImportCallReadLoggingInfo, kImportResultOk);
    const auto importRanges = [&](const std::vector<std::uint32_t>& inWords)
    {
        mAtoms = {{kTimeRangesAtomTag, KWK::BytesOf(std::span(inWords))}};
        return Import().As<TWL::IMediaMetaData>()->GetTimeRanges();
    };
    const auto frame = [](std::int64_t inFrame) { return KRX::Time::FromFrames(inFrame, KRX::kFrameRate_VideoPAL); };

    EXPECT_THAT(
        importRanges({250, 10, 19, 50, 100, UINT32_MAX, 7}),
        testing::ElementsAre(TWL::TimeRange{frame(1), frame(5)}, TWL::TimeRange{frame(10), frame(429'496'729)}));
    for (const std::vector<std::uint32_t>& words : {std::vector{250U, 10U, 1U}, {0, 10, 1, 2}, {250, 0, 1, 2}})
        EXPECT_THAT(importRanges(words), testing::IsEmpty());
}

TEST_F(PrivateAtoms, APluginThatKeepsNoneIsAskedOnce)
{
    mPlugin.Answer(kImportCallReadPrivateAtom, kImportResultUnsupported);
    const auto importer = Import().As<Importer>();
    KWK::BinaryData atom;
    EXPECT_EQ(importer->GetPrivateDataAtom({}, kOtherTag, atom), kKRPluginCallFailed);
    EXPECT_FALSE(importer->GetRemoteInfoFlag());
    EXPECT_EQ(mPlugin.CountCalls(kImportCallReadPrivateAtom), 1);
}

TEST_F(PrivateAtoms, TheSizesThatAPluginAnswersAreNotTrusted)
{
    const std::tuple<std::int32_t, std::int32_t, KRX::Result, std::size_t> cases[] = {
        {0, 0, kKRSuccess, 0},   {-1, 0, kKRUnsupported, 0}, {INT32_MAX, 0, kKRUnsupported, 0},
        {4, 400, kKRNoError, 4}, {4, 2, kKRNoError, 2},      {4, -1, kKRNoError, 0},
    };
    const auto importer = Import().As<Importer>();
    for (const auto& [firstSize, secondSize, expected, byteCount] : cases)
    {
        mPlugin.On(kImportCallReadPrivateAtom,
                   [first = firstSize, second = secondSize](const PluginCall& inCall)
                   {
                       PrivateAtomRecord& record = inCall.Get<PrivateAtomRecord>();
                       record.mAtomSize = record.mAtomData == nullptr ? first : second;
                       return kImportResultOk;
                   });
        KWK::BinaryData atom{1, 2, 3};
        EXPECT_EQ(importer->GetPrivateDataAtom({}, kOtherTag, atom), expected);
        EXPECT_EQ(atom, KWK::BinaryData(byteCount));
    }
}

TEST_F(PrivateAtoms, AWriteThatThePluginFailsIsAFailure)
{
    mPlugin.Answer(kImportCallWritePrivateAtom, kImportResultOutOfMemory);
    const Imported clip = Import();
    EXPECT_EQ(clip.As<IImporterPrivate>()->SetPrivateDataAtom({}, kOtherTag, {1}), kKROutOfMemory);
    EXPECT_EQ(mPlugin.GetOpenFileCount(), 0);
}

TEST(LoggingInfoRecord, EveryTextMustEndAndHoldNoControlCharacter)
{
    PluginLoggingInfoRecord record{};
    std::strcpy(record.mLogComment, "Zo\xC3\xAB");
    for (const std::span<char> field : std::initializer_list<std::span<char>>{
             record.mTimecode, record.mAltTimecode, record.mReelName, record.mAltReelName, record.mLogComment})
    {
        EXPECT_TRUE(IsValidTimeInfoRecord(record));
        std::ranges::fill(field, 'a');
        EXPECT_FALSE(IsValidTimeInfoRecord(record));
        field.back() = '\0';
        field.front() = '\t';
        EXPECT_FALSE(IsValidTimeInfoRecord(record));
        field.front() = 'a';
    }
}
} // namespace
} // namespace Testing
