/*
 * Checks how a sequence or other renderable is mixed into a cache file with a peak file beside it,
 * and played from there. The tests go in by two ways: a generator made from a sequence, which
 * renders in Prepare, and a source made by the factory, which renders in ProcessNow or
 * StartProcessing. Both draw on a fake source with known samples that can be made to fail from a
 * given frame. Results are judged by the samples played, the files in the cache folder and the
 * messages recorded.
 */
#include "QLN/Inc/RenderedAudio.h"

#include "KRXFoundation/ClassFactory.h"
#include "KRXFoundation/Directory.h"
#include "QLN/Inc/AudioMessages.h"
#include "QLN/Inc/Stations.h"
#include "Sonwright/AudioBuffer.h"
#include "Sonwright/AudioWaveform.h"
#include "Src/Source/SyntheticAudioSource.h"
#include "Tarnwell/FileService.h"
#include "Tests/Support/ContractRecorder.h"
#include "Tests/Support/FakeAudioSource.h"
#include "Tests/Support/MessageRecorder.h"
#include "Tests/Support/Sequences.h"
#include "Tests/Support/StartedLibrary.h"

#include <gmock/gmock.h>

namespace QLN
{
namespace
{
using namespace Testing;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr KRX::FrameRate kRate = KRX::kFrameRate_Audio48000;
// Rendering goes in blocks of this many frames. One block makes 65,536 / 256 = 256 peak entries a
// channel.
constexpr std::int64_t kBlock = 65'536;

KRX::Time At(std::int64_t inFrame)
{
    return KRX::Time::FromFrames(inFrame, kRate);
}

// Renders two channels from frame 0 and copies them out. An exception from a renderable with
// nothing to play passes through to the caller.
Samples Play(TWL::IAudioRenderable& ioRenderable, std::uint32_t inFrames, KRX::FrameRate inRate = kRate)
{
    KRX::InterfaceRef<SNW::IAudioGenerator> generator;
    EXPECT_EQ(ioRenderable.CreateAudioGenerator(SNW::SonwrightFactory::CreateRenderContext(inRate), generator), 0);
    SNW::AudioBuffer buffer(2, inFrames);
    EXPECT_TRUE(KRX::ResultSucceeded(generator->Render(0, buffer)));
    return {{buffer.GetChannel(0).begin(), buffer.GetChannel(0).end()},
            {buffer.GetChannel(1).begin(), buffer.GetChannel(1).end()}};
}

class RenderedAudio : public testing::Test
{
protected:
    // The name is the same for every source, so two of them differ at most in their start.
    KRX::InterfaceRef<SNW::IAudioSourceFile> MakeSource(KRX::Time inStart = {}) const
    {
        return mFactory->CreateAudioSourceFile(mRenderable, At(2 * kBlock), inStart, kRate, u"Mix");
    }

    std::vector<KRX::String> GetCacheFiles() const
    {
        return KRX::Directory::GetContainedFilePaths(mLibrary.GetCacheFolder());
    }

    // The order of these members matters: each sequence or renderable is made from the ones above
    // it, and on destruction the interfaces are let go of before the recorder and the library.
    StartedLibrary mLibrary;
    MessageRecorder mMessages{kRenderedAudioSourceStation};
    const KRX::InterfaceRef<TWL::ISourceFactory> mFactory =
        KRX::CreateClassInstanceRef(kAudioSourceFactoryClassID).Query<TWL::ISourceFactory>();
    // Three blocks long, because a run of exactly two blocks' duration also renders a third.
    const KRX::InterfaceRef<FakeAudioSource> mAudio = FakeAudioSource::Make({.mFrameCount = 3 * kBlock});
    const KRX::InterfaceRef<TWL::InMemory::IEditableSequence> mSequence =
        MakeSequence({{MakeAudioClip(mAudio), {}, At(3 * kBlock), {}}});
    const KRX::InterfaceRef<TWL::IAudioRenderable> mRenderable =
        mSequence->GetTrackGroup(TWL::kMediaType_Audio).Query<TWL::IAudioRenderable>();
};

TEST_F(RenderedAudio, ASequenceIsTheSumOfItsClips)
{
    const auto mono = FakeAudioSource::Make({.mChannelType = SNW::ChannelType::kMono});
    const auto nested = MakeSequence({{MakeAudioClip(mono), At(100), At(40'000), At(7)}});
    const auto generator = CreateAudioSequenceSourceGenerator(MakeSequence(
        {{MakeAudioClip(mAudio), At(1000), At(70'000), At(500)},
         {TWL::InMemory::MakeClip(KRX::InterfaceRef<TWL::ISequence>(nested)), At(60'000), At(30'000), At(50)}}));
    ASSERT_EQ(generator->Prepare(2, 1024, nullptr), kKRNoError);

    constexpr std::uint32_t kLength = 100'000;
    Samples expected(2, std::vector<float>(kLength));
    for (std::uint32_t channel = 0; channel < 2; ++channel)
    {
        // The clip starts at 1000, lasts 70,000 frames and skips 500, so frame 1000 plays sample
        // 500.
        for (std::int64_t frame = 1000; frame < 71'000; ++frame)
            expected[channel][frame] += NoiseSample(channel, frame - 500);
        // The outer clip enters the nested sequence at 50, and the mono clip begins there at 100,
        // so its sample 7 sounds at 60,050. The outer length of 30,000 ends it at 90,000. Until
        // 71,000 both clips sound and are added, and the mono channel goes to both sides.
        for (std::int64_t frame = 60'050; frame < 90'000; ++frame)
            expected[channel][frame] += NoiseSample(0, frame - 60'050 + 7);
    }
    // Prepare has already rendered everything, so playing must not read the source again.
    const int reads = mAudio->GetReadCount();
    EXPECT_TRUE(Play(*generator, kLength) == expected);
    EXPECT_EQ(mAudio->GetReadCount(), reads) << "it plays the file, not the clips";
}

TEST_F(RenderedAudio, AClipAtAnotherRateIsResampledInPlace)
{
    constexpr KRX::FrameRate kClipRate = KRX::kFrameRate_Audio44100;
    const auto tone = [](double inRate) -> SampleFunction
    {
        // The tone depends on time alone, so at 48,000 it gives what the resampled clip should
        // sound like. The rate is captured by value because the returned function outlives this
        // call.
        return [=](std::uint32_t, std::int64_t inFrame)
        { return static_cast<float>(std::sin(6000.0 * inFrame / inRate)); };
    };
    const auto clip = FakeAudioSource::Make({.mFrameCount = 100'000, .mRate = kClipRate, .mSamples = tone(44'100)});
    const auto generator =
        CreateAudioSequenceSourceGenerator(MakeSequence({{MakeAudioClip(clip), {}, At(80'000), {}}}));
    generator->Prepare(2, 1024, nullptr);

    const Samples played = Play(*generator, 80'000);
    // Only the frames around the seam of the first two blocks are compared, where a resampler that
    // started afresh with each block would show.
    for (std::int64_t frame = kBlock - 500; frame < kBlock + 500; ++frame)
        ASSERT_NEAR(played[1][frame], tone(48'000)(1, frame), 1e-5);
}

TEST_F(RenderedAudio, OnlyAChangedSequenceIsRenderedAgainAndTheFileGoesWithItsGenerator)
{
    auto generator = CreateAudioSequenceSourceGenerator(mSequence);
    EXPECT_EQ(generator->GetRenderableCount(), mRenderable->GetRenderableCount() + 1);
    generator->Prepare(2, 1024, nullptr);
    const std::vector<KRX::String> firstPair = GetCacheFiles();
    EXPECT_THAT(firstPair,
                ElementsAre(mLibrary / "Cache/Export to Tape 48000.cfa", mLibrary / "Cache/Export to Tape 48000.pek"));

    // The sequence is unchanged, so no second run starts and the same files stay in use.
    generator->Prepare(2, 1024, nullptr);
    EXPECT_EQ(mMessages.Get<RenderedAudioSourceProcessingStarted>().size(), 1U);
    EXPECT_EQ(GetCacheFiles(), firstPair);

    // The second track plays the same audio from the same sample, so frame 0 is twice as loud.
    mSequence->AddTrack(TWL::kMediaType_Audio, {{MakeAudioClip(mAudio), {}, At(10), {}}});
    generator->Prepare(2, 1024, nullptr);
    EXPECT_EQ(mMessages.Get<RenderedAudioSourceProcessingStarted>().size(), 2U);
    EXPECT_EQ(Play(*generator, 1)[0][0], 2 * NoiseSample(0, 0));

    generator = nullptr;
    EXPECT_EQ(GetCacheFiles(), firstPair);
}

TEST_F(RenderedAudio, GeneratorsOfTheSameAudioShareFilesUntilTheLastGoes)
{
    auto first = CreateAudioSequenceSourceGenerator(mSequence);
    auto second = CreateAudioSequenceSourceGenerator(mSequence);
    first->Prepare(2, 1024, nullptr);
    second->Prepare(2, 1024, nullptr);

    // The second generator still needs the files, so they may go only when it does.
    first = nullptr;
    EXPECT_EQ(GetCacheFiles().size(), 2U);
    EXPECT_EQ(Play(*second, 8), mAudio->GetExpectedSamples(0, 8));
    second = nullptr;
    EXPECT_THAT(GetCacheFiles(), IsEmpty());
}

TEST_F(RenderedAudio, AClipThatHidesAFailedReadStillFailsTheRender)
{
    const auto clip = SyntheticAudioSource::Create(mAudio, {}, kRate).Query<KWK::ISource>();
    const auto generator =
        CreateAudioSequenceSourceGenerator(MakeSequence({{MakeAudioClip(clip), {}, At(2 * kBlock), {}}}));
    // The failure lies in the second block, after a first one that succeeds. The synthetic source
    // doesn't pass it on, so the render has to learn of it in another way.
    mAudio->FailFrom(kBlock + 1);
    EXPECT_EQ(generator->Prepare(2, 1024, nullptr), kKRFailed);

    mAudio->FailFrom(std::nullopt);
    // The failure isn't held against the next attempt, and nothing of the failed run may remain in
    // what is played.
    EXPECT_EQ(generator->Prepare(2, 1024, nullptr), kKRNoError);
    EXPECT_TRUE(Play(*generator, 2 * kBlock) == mAudio->GetExpectedSamples(0, 2 * kBlock));
}

TEST_F(RenderedAudio, AGeneratorThatWasNotPreparedHasNothingToPlay)
{
    const auto generator = CreateAudioSequenceSourceGenerator(mSequence);
    EXPECT_EQ(generator->Prepare(2, 1024, MakeAbort([] { return true; })), kKRCancelled);
    EXPECT_THAT(GetCacheFiles(), IsEmpty());
    EXPECT_THROW(Play(*generator, 1), KRX::NullInterfaceException);

    // Has to exist before the call whose broken contract it records.
    const ContractRecorder contracts;
    EXPECT_THROW(CreateAudioSequenceSourceGenerator(nullptr), KRX::NullInterfaceException);
    EXPECT_THAT(contracts.GetExpressions(), ElementsAre("inSequence != NULL"));
}

TEST_F(RenderedAudio, ARunTellsOfEachBlockAndCanBeFoundAgainByItsPath)
{
    const auto source = MakeSource();
    const auto waveform =
        source.Query<SNW::IAudioSource>()->CreateAudioWaveform().Query<SNW::IAudioWaveformGenerator>();
    const auto points = waveform->CreateWaveformBuffer(10, 0);
    // Nothing is rendered yet, so the waveform is refused and the points are marked invalid.
    EXPECT_EQ(waveform->FillWaveform({}, At(kBlock), 10, points, false, nullptr, nullptr), kKRWaveformPastEnd);
    EXPECT_TRUE(points->IsInvalid());

    source->StartProcessing();
    ASSERT_EQ(mMessages.WaitFor<RenderedAudioSourceProcessingFinished>()->mGenerator, mRenderable);
    const auto progress = mMessages.Get<RenderedAudioSourceProcessingProgress>();
    // Three blocks are rendered but only two messages come, the second at 2 of 3.
    ASSERT_EQ(progress.size(), 2U);
    EXPECT_FLOAT_EQ(progress[1].mProgress, 2.0F / 3);

    const KRX::String path = source->GetCacheFilePath();
    // The file is bare samples with no header: 3 blocks * 2 channels * 65,536 frames * 4 bytes =
    // 1,572,864 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 3 * 2 * kBlock * sizeof(float));
    mLibrary.Restart();
    // After a restart, the same name and times no longer lead to the finished files. Only the path
    // does.
    EXPECT_FALSE(MakeSource()->IsComplete(false));
    EXPECT_TRUE(
        mFactory->CreateAudioSourceFileAtPath(path, u"Mix", mRenderable, At(2 * kBlock), kRate)->IsComplete(false));
}

TEST_F(RenderedAudio, SourcesOfOneNameNeverShareFiles)
{
    const auto early = MakeSource();
    const auto late = MakeSource(At(1000));
    EXPECT_NE(early->GetCacheFilePath(), late->GetCacheFilePath());

    early->ProcessNow(nullptr, {});
    late->ProcessNow(nullptr, {});
    EXPECT_EQ(ReadSamples(*early.Query<SNW::IAudioSource>(), 0, 8), mAudio->GetExpectedSamples(0, 8));
    // This source starts at frame 1000 of the renderable, so its own frame 0 is sample 1000.
    EXPECT_EQ(ReadSamples(*late.Query<SNW::IAudioSource>(), 0, 8), mAudio->GetExpectedSamples(1000, 8));
}

TEST_F(RenderedAudio, ARunAfterAnAbortStartsOverWithoutTheEarlierPeaks)
{
    const auto source = MakeSource();
    // Stops the run after two of its three blocks.
    EXPECT_EQ(source->ProcessNow(MakeAbort([&] { return source->GetProcessedDuration() >= At(2 * kBlock); }), {}),
              kKRCancelled);
    EXPECT_FALSE(source->IsComplete(false));
    EXPECT_EQ(source->GetProcessedDuration(), KRX::kTime_Zero);

    EXPECT_EQ(source->ProcessNow(nullptr, {}), kKRNoError);
    EXPECT_EQ(mMessages.Get<RenderedAudioSourceProcessingStarted>().size(), 2U);
    // 3 blocks of 256 entries for 2 channels make 68 + 6144 = 6212 bytes. Peaks kept from the
    // aborted run would add two more blocks' worth.
    EXPECT_EQ(std::filesystem::file_size(source->GetPeakFilePath()), 68U + 2 * 3 * 256 * 4);
}

TEST_F(RenderedAudio, AFailedRunLeavesNoReusablePair)
{
    const auto source = MakeSource();
    // Has to be played before the failure is set, as the reference for the one block that the run
    // completes.
    const Samples played = Play(*mRenderable, kBlock);
    mAudio->FailFrom(kBlock);
    EXPECT_TRUE(KRX::ResultFailed(source->ProcessNow(nullptr, {})));
    EXPECT_EQ(mMessages.Get<AudioSourceError>().size(), 1U);
    EXPECT_FALSE(std::filesystem::exists(source->GetCacheFilePath()));
    EXPECT_FALSE(std::filesystem::exists(source->GetPeakFilePath()));

    // The block that the run did is still played, also once the files have been let go of.
    source.Query<TWL::IFileOwner>()->ReleaseFiles({});
    EXPECT_TRUE(ReadSamples(*source.Query<SNW::IAudioSource>(), 0, kBlock) == played);

    // A new source at the failed run's path must not take anything there for a finished file.
    const auto next =
        mFactory->CreateAudioSourceFileAtPath(source->GetCacheFilePath(), u"Mix", mRenderable, At(2 * kBlock), kRate);
    EXPECT_FALSE(next->IsComplete(false));
}

TEST_F(RenderedAudio, AnExceptionFailsTheRunAsAWriteUnlessMemoryRanOut)
{
    const std::vector<std::pair<std::function<void()>, KRX::Result>> cases{
        {[] { throw std::bad_alloc(); }, kKROutOfMemory},
        {[] { throw KRX::NullInterfaceException(); }, kKRCacheFileWriteFailed},
        {[] { throw std::runtime_error("no"); }, kKRCacheFileWriteFailed},
    };
    for (const auto& [doThrow, expected] : cases)
    {
        // Throws from inside the render, while the clip is being read. The function refers to
        // doThrow, so the clip must not be used after this pass of the loop.
        const auto clip = FakeAudioSource::Make({.mSamples = [&](auto, auto) -> float
                                                 {
                                                     doThrow();
                                                     return 0;
                                                 }});
        const auto sequence = MakeSequence({{MakeAudioClip(clip), {}, At(kBlock), {}}});
        const auto source = mFactory->CreateAudioSourceFile(
            sequence->GetTrackGroup(TWL::kMediaType_Audio).Query<TWL::IAudioRenderable>(), At(kBlock), {}, kRate,
            u"Mix");
        // The exception must not leave ProcessNow; it comes back as a result, and the message
        // carries the same one.
        EXPECT_EQ(source->ProcessNow(nullptr, {}), expected);
        EXPECT_EQ(mMessages.WaitFor<AudioSourceError>()->mResult, expected);
        // Otherwise the next pass could be given this pass's error.
        mMessages.Clear();
    }
}

TEST_F(RenderedAudio, WithoutACacheFolderThereIsNoSource)
{
    WriteFile(mLibrary.GetCacheFolder(), "a file in the folder's place");
    // The factory answers with null when there is no folder, while Prepare reports the same
    // trouble as a result.
    EXPECT_EQ(MakeSource(), nullptr);
    EXPECT_EQ(CreateAudioSequenceSourceGenerator(mSequence)->Prepare(2, 1024, nullptr), kKRCacheFileCreateFailed);
}
} // namespace
} // namespace QLN
