#include "KDM/Application.h"
#include "KRXFoundation/RegistryKey.h"
#include "KRXFoundation/StringUtils.h"
#include "QLN/Inc/EmbeddedMetadata.h"
#include "Tests/Importer/ScriptedFileTest.h"

#include <cstring>

namespace Testing
{
namespace
{
using testing::ElementsAre;
using Lines = std::vector<std::string>;

class MediaAnalysis : public ScriptedFileTest
{
protected:
    MediaAnalysis() { WriteFile(mPath, std::string(4096, 'x')); }

    /// The lines that follow the three about the file itself.
    Lines Analyze(const TWL::AnalysisOptions& inOptions = {})
    {
        std::vector<KRX::String> wide{u"An earlier line"};
        EXPECT_EQ(Import().As<TWL::IMediaAnalysis>()->GetAnalysisText({}, 0, inOptions, wide), kKRSuccess);
        Lines lines;
        std::ranges::transform(wide, std::back_inserter(lines), KRX::StringUtils::ToMultiByte);

        const Lines file{"File Path: " + KRX::StringUtils::ToMultiByte(mPath), "Type: Scripted Media ",
                         "File Size: 4.00 KB"};
        const auto [rest, missing] = std::ranges::mismatch(lines, file);
        EXPECT_EQ(missing, file.end()) << testing::PrintToString(lines);
        return {rest, lines.end()};
    }

    /// The host then has nothing to say beyond the file.
    void DescribeNoStreams()
    {
        mPlugin.Describe([](FileInfoRecord& ioInfo) { ioInfo.mHasAudio = 0; });
    }
};

TEST_F(MediaAnalysis, SoundIsTimedInSamples)
{
    mPlugin.MakeAudio({.mChannels = 6, .mRate = 44'100, .mFrames = 88'200});
    EXPECT_THAT(Analyze(), ElementsAre("Source Audio Format: 44100 Hz - 16 bit - 6 channels",
                                       "Project Audio Format: 48000 Hz - 32 bit floating point - 6 channels",
                                       "Total Duration: 00:00:02:00000", "Average Data Rate: 2.00 KB / second"));
}

TEST_F(MediaAnalysis, AMovieIsTimedInFrames)
{
    mPlugin.MakeAudio({.mChannels = 1});
    mPlugin.MakeVideo({.mFrames = 200});
    EXPECT_THAT(
        Analyze({.mShowSecondAspect = true, .mSecondAspect = {2, 1}, .mVideoTimeFormat = KRX::TimecodeFormat::k25}),
        ElementsAre("Image Size: 16 x 8", "Pixel Depth: 32", "Frame Rate: 25.00",
                    "Source Audio Format: 48000 Hz - 16 bit - Mono",
                    "Project Audio Format: 48000 Hz - 32 bit floating point - Mono", "Total Duration: 00:00:08:00",
                    "Average Data Rate: 512 bytes / second", "Pixel Aspect Ratio: 1.0 (2.0)"));

    mPlugin.MakeVideo({.mScale = 24'000, .mSampleSize = 1001});
    EXPECT_THAT(Analyze({.mSecondAspect = {}, .mHasPulldown = true}), testing::Contains("Frame Rate: 23.976 (24p)"));
}

TEST_F(MediaAnalysis, AStillHasNeitherRateNorDuration)
{
    mPlugin.MakeAudio();
    mPlugin.MakeVideo({.mIsStill = true});
    EXPECT_THAT(Analyze(), ElementsAre("Image Size: 16 x 8", "Pixel Depth: 32", "Pixel Aspect Ratio: 1.0"));
}

TEST_F(MediaAnalysis, TheProjectIsNamedOnlyAfterACreatorThatIsInstalled)
{
    XMP::Meta meta = XMP::Meta::Create();
    meta.SetText({XMP::Schema::kBasic, "CreatorTool"}, "Cutter");
    KDM::SetApplicationInfo({.mType = KDM::ApplicationType::kTessaly});
    QLN::EmbedCreatorAtom(meta);
    KDM::SetApplicationInfo({});
    QLN::EmbedProjectPath(meta, u"/projects/Film.tslx");
    SetXMP(meta);
    DescribeNoStreams();
    EXPECT_EQ(Analyze(), Lines());

    KRX::RegistryKey extension = KRX::RegistryKey::InClassesRoot(u".tslx");
    extension.SetString(KRX::RegistryKey::kDefaultValue, u"Project");
    extension.Save();
    KRX::RegistryKey verb = KRX::RegistryKey::InClassesRoot(u"Project\\shell\\open");
    verb.SetString("command", u"/bin/true %1");
    verb.Save();
    EXPECT_THAT(Analyze(), ElementsAre("", "Created with: Cutter", "Project: /projects/Film.tslx"));
}

TEST_F(MediaAnalysis, ThePluginsTextIsCutIntoCleanLinesEvenIfItFails)
{
    const std::pair<const char*, Lines> cases[] = {
        {"", {}},
        {"one\r\r\ntwo", {"one", "two"}},
        {"a\tb\rc\x7F\xC3\xA9", {"a b c \xC3\xA9"}},
        {"one\n\r\n", {"one", "", ""}},
    };
    DescribeNoStreams();
    for (const auto& [text, expected] : cases)
    {
        mPlugin.On(kImportCallDescribeForAnalysis,
                   [written = text](const PluginCall& inCall)
                   {
                       std::strcpy(inCall.Get<AnalysisTextRecord>().mBuffer, written);
                       return kImportResultGeneralFailure;
                   });
        EXPECT_EQ(Analyze(), expected);
    }
}

TEST_F(MediaAnalysis, ThePluginGetsOneOtherBufferIfItsSizeIsSensible)
{
    const std::string first(32'767, 'a');
    const std::pair<std::int32_t, Lines> cases[] = {
        {40'000, {first + std::string(7233, 'b')}}, {3, {"aaa"}}, {0, {}}, {-1, {first}}, {INT32_MAX, {first}},
    };
    DescribeNoStreams();
    for (const auto& [size, expected] : cases)
    {
        // It fills each buffer to its very end, and claims still more after the second.
        mPlugin.On(kImportCallDescribeForAnalysis,
                   [wanted = size](const PluginCall& inCall)
                   {
                       AnalysisTextRecord& record = inCall.Get<AnalysisTextRecord>();
                       const bool isSecond = record.mBufferSize == wanted;
                       std::replace(record.mBuffer, record.mBuffer + record.mBufferSize, '\0', isSecond ? 'b' : 'a');
                       record.mBufferSize = isSecond ? 1'000'000 : wanted;
                       return kImportResultOk;
                   });
        EXPECT_TRUE(Analyze() == expected) << size;
    }
}

TEST_F(MediaAnalysis, AFileThatCannotBeOpenedGivesNoLines)
{
    const Imported clip = Import();
    clip.As<TWL::IMediaFile>()->Quiet();
    mPlugin.Answer(kImportCallOpenMedia, kImportResultFileNotSupported);
    std::vector<KRX::String> lines{u"An earlier line"};
    EXPECT_EQ(clip.As<TWL::IMediaAnalysis>()->GetAnalysisText({}, 0, {}, lines), kKRFileNotSupported);
    EXPECT_TRUE(lines.empty());
}

TEST_F(MediaAnalysis, DataRateSamplesAreTimedAndReadWithinTheBuffer)
{
    std::uint32_t wanted = 2 * sizeof(DataRateSample) + 3;
    mPlugin.Describe([](FileInfoRecord& ioInfo) { ioInfo.mHasDataRateAnalysis = 1; });
    mPlugin.On(
        kImportCallMeasureDataRate,
        [&](const PluginCall& inCall)
        {
            DataRateRecord& record = inCall.Get<DataRateRecord>();
            if (record.mBuffer != nullptr)
                std::ranges::copy(std::array<DataRateSample, 2>{{{10, 5}, {20 | kDataRateFlag, 6}}}, record.mBuffer);
            record.mBufferSize = record.mBuffer == nullptr ? wanted : UINT32_MAX;
            record.mValue = 77;
            return kImportResultOk;
        });
    std::vector<TWL::DataRateEntry> entries(1);
    std::int32_t value = 0;
    EXPECT_FALSE(Import().As<TWL::IMediaAnalysis>()->HasDataRateAnalysis()) << "without video";
    EXPECT_EQ(Import().As<TWL::IMediaAnalysis>()->GetDataRateAnalysis({}, 0, entries, value), kKRUnsupported);

    mPlugin.MakeVideo({.mScale = 250, .mSampleSize = 10});
    const auto analysis = Import().As<TWL::IMediaAnalysis>();
    const auto frames = [](std::int64_t inCount) { return KRX::Time::FromFrames(inCount, KRX::kFrameRate_VideoPAL); };
    EXPECT_TRUE(analysis->HasDataRateAnalysis());
    EXPECT_EQ(analysis->GetDataRateAnalysis({}, 0, entries, value), kKRNoError);
    EXPECT_EQ(entries, (decltype(entries){{}, {frames(0), frames(1), 5, false}, {frames(1), frames(2), 6, true}}));
    EXPECT_EQ(value, 77);

    wanted = UINT32_MAX;
    EXPECT_EQ(analysis->GetDataRateAnalysis({}, 0, entries, value), kKRUnsupported);
    EXPECT_EQ(value, 0);
}
} // namespace
} // namespace Testing
