/*
 * Imports clips that a plug-in makes up rather than reads, and checks their names, their sources
 * and their setup call. The fixture turns the scripted plug-in into a synthetic one with audio and
 * a still video before a test imports anything through mLibrary. Tests then ask the clip directly
 * or go through GetSource, which ties the result code to the reference. The setup test replaces a
 * plug-in handler between two calls on the same clip, so its steps depend on their order.
 */
#include "Heapward/Heapward.h"
#include "Sonwright/AudioBuffer.h"
#include "Sonwright/AudioSource.h"
#include "Tests/Importer/ScriptedFileTest.h"
#include "Tests/Support/ContractRecorder.h"

namespace Testing
{
namespace
{
using testing::ElementsAre;

class SyntheticMedia : public ScriptedFileTest
{
protected:
    SyntheticMedia()
    {
        mPlugin.MakeSynthetic();
        mPlugin.MakeAudio();
        mPlugin.MakeVideo({.mIsStill = true});
    }

    static KRX::InterfaceRef<KWK::ISource> GetSource(const Imported& inClip, const KRX::Guid& inType,
                                                     std::uint32_t inIndex = 0,
                                                     KRX::FrameRate inRate = KRX::kFrameRate_Audio48000)
    {
        KRX::InterfaceRef<KWK::ISource> source;
        const KRX::Result result = inClip->GetSource(inType, inIndex, {}, inRate, {}, source);
        // Ties the two outputs together: a reference must come with kKRSuccess and a null one with
        // kKRUnsupported. Callers can therefore test the reference alone.
        EXPECT_EQ(result, source ? kKRSuccess : kKRUnsupported);
        return source;
    }
};

TEST_F(SyntheticMedia, ItIsNamedAfterItsPluginAndOpensNoFile)
{
    ImportOptions options;
    options.mSettings.mPixelAspectRatio = {2, 1};
    const Imported clip = mLibrary.ImportSynthetic(mPlugin, options);

    EXPECT_EQ(clip->GetImplementationID(), QLN::GetSyntheticImporterImplementationID());
    EXPECT_EQ(clip.As<TWL::IMediaFile>(), nullptr);
    EXPECT_EQ(clip->GetFilePath(), u"1399026224");
    EXPECT_EQ(clip->GetFileStreamName(0), u"Scripted0");
    EXPECT_THAT(clip->GetMediaIdentityData(), testing::ElementsAreArray(std::string_view("Scripted0")));
    EXPECT_EQ(mPlugin.CountCalls(kImportCallOpenMedia), 0);

    const auto video = clip.GetVideo<TWL::IVideoSource>();
    EXPECT_EQ(video->GetPixelAspectRatio(), options.mSettings.mPixelAspectRatio);
    EXPECT_TRUE(video->IsFieldTypeGuessed() && video->IsAlphaTypeGuessed());
    EXPECT_EQ(mPlugin.CountCalls(kImportCallReadPrivateAtom), 0);

    std::vector<KRX::String> lines;
    EXPECT_EQ(clip.As<TWL::IMediaAnalysis>()->GetAnalysisText({}, 0, {}, lines), kKRSuccess);
    EXPECT_EQ(lines.at(0), u"File Path: Scripted0");
    EXPECT_EQ(lines.back(), u"Pixel Aspect Ratio: 2.0");
}

TEST_F(SyntheticMedia, EvenAStillPlaysItsAudioThroughANewSourceEachTime)
{
    const Imported clip = mLibrary.ImportSynthetic(mPlugin);
    const auto audio = GetSource(clip, TWL::kMediaType_Audio);
    EXPECT_NE(GetSource(clip, TWL::kMediaType_Audio), audio);
    EXPECT_EQ(GetSource(clip, TWL::kMediaType_Video), clip.GetVideo<KWK::ISource>());
    // A still has no length of its own, yet its audio reports 43'200 seconds, which is twelve
    // hours.
    EXPECT_EQ(audio->GetDuration(), KRX::Time(43'200.0));

    SNW::AudioBuffer buffer(2, 1);
    audio.Query<SNW::IAudioSource>()->GetAudio({}, buffer, KRX::Time(0.5), false);
    // Half a second at 48'000 samples a second is sample 24'000, so the read must start there and
    // not at the head of the sound.
    EXPECT_EQ(buffer.GetChannel(1)[0], NoiseSample(1, 24'000));
}

TEST_F(SyntheticMedia, ABadRequestForASourceBreaksAContractAndGivesNone)
{
    const Imported clip = mLibrary.ImportSynthetic(mPlugin);
    // Created after the import, so that the list below holds just what the three requests break,
    // in the order they are made.
    const ContractRecorder contracts;
    EXPECT_EQ(GetSource(clip, TWL::kMediaType_Video, 1), nullptr);
    EXPECT_EQ(GetSource(clip, TWL::kMediaType_Audio, 1), nullptr);
    EXPECT_EQ(GetSource(clip, TWL::kMediaType_Audio, 0, KRX::kFrameRate_Zero), nullptr);
    EXPECT_THAT(contracts.GetExpressions(),
                ElementsAre("inIndex < mVideoStreams.size()", "inIndex < mAudioStreams.size()",
                            "inFrameRate > KRX::kFrameRate_Zero"));
}

TEST_F(SyntheticMedia, APathFromTheSettingsNamesTheMediumAndADeclineHandsItBack)
{
    Imported clip = mLibrary.ImportSynthetic(mPlugin, {.mPrivateData = {1}});
    const auto runSetup = [&](KRX::StringView inPath, std::int32_t inAnswer)
    {
        // The handler stays installed after runSetup returns, hence the capture by value. The
        // captured view stays valid because the callers pass string literals.
        mPlugin.On(kImportCallRunSettings,
                   [=](const PluginCall& inCall)
                   {
                       auto* block = static_cast<SDKChar16*>(TsNewPtr(64));
                       inPath.copy(block, inPath.size());
                       static_cast<FileAccessRecord*>(inCall.mParam1)->mNewPath = block;
                       return inAnswer;
                   });
        KRX::String name;
        clip->RunSetupForSequence(clip.mPrivateData, clip.mDependencies, 0, nullptr, {}, 0, name);
        return name;
    };
    EXPECT_EQ(runSetup(u"Red Matte", kImportResultOk), u"");
    EXPECT_EQ(clip->GetFileStreamName(0), u"Red Matte");
    EXPECT_EQ(clip->GetStreamCount(TWL::kMediaType_Video), 1);
    // The declined call offers Blue Matte, but the name that comes back is Red Matte, which the
    // accepted call before it had set. Swapping the two calls would change the result.
    EXPECT_EQ(runSetup(u"Blue Matte", kImportResultDeclined), u"Red Matte");
}
} // namespace
} // namespace Testing
