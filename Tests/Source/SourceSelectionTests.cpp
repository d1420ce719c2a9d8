/*
 * Checks which source an imported clip gives for a request, and when two requests share one. The
 * tests build a scripted plug-in, import a file from it and call GetSource on the clip; audio
 * requests mostly go through the helper here, which also turns the result into an AudioSourceImpl.
 * The pool behind them is a singleton, so its entry counts come out right only while no source
 * from elsewhere is still alive.
 */
#include "QLN/Inc/Importer/Importer.h"
#include "Src/Source/AudioSourceFileImpl.h"
#include "Src/Source/AudioSourcePool.h"
#include "Src/Source/NullAudioSource.h"
#include "Tests/Source/SourceTest.h"
#include "Tests/Support/ContractRecorder.h"

#include <future>

namespace Testing
{
namespace
{
using namespace QLN;

// Callers set only what they vary; otherwise they ask for 48 kHz with an empty context and no
// path.
struct Request
{
    KRX::FrameRate mRate = KRX::kFrameRate_Audio48000;
    KWK::BinaryData mContext{};
    KRX::String mCachePath{};
};

SourceRef GetSource(const Imported& inClip, const Request& inRequest = {})
{
    KRX::InterfaceRef<KWK::ISource> source;
    EXPECT_EQ(
        inClip->GetSource(TWL::kMediaType_Audio, 0, inRequest.mContext, inRequest.mRate, inRequest.mCachePath, source),
        kKRSuccess);
    return source.Query<AudioSourceImpl>();
}

using SourceSelection = SourceTest;

TEST_F(SourceSelection, ConformsUnlessThePluginAvoidsItAndTheStreamCanBeReadAnywhere)
{
    // The second and third rows alone escape conforming: the plug-in avoids it, the rate is whole
    // and the stream is not sequential only. The fourth is conformed for its rate of 44100.001
    // frames a second, the fifth for its flag.
    const struct
    {
        bool mAvoidsConform;
        std::uint32_t mAudioFlags;
        KRX::FrameRate mRate;
        bool mIsConformed;
    } cases[] = {
        {false, 0, {48'000, 1}, true},
        {true, 0, {48'000, 1}, false},
        {true, kAudioFlagSequentialReads, {44'100, 1}, false},
        {true, 0, {44'100'001, 1000}, true},
        {true, kAudioFlagSequentialOnly, {48'000, 1}, true},
    };
    for (const auto& row : cases)
    {
        ScriptedPlugin& plugin = mLibrary.AddPlugin();
        plugin.Declare([row](ImporterCapabilities& ioCan) { ioCan.ImpAvoidAudioConform = row.mAvoidsConform; });
        plugin.Describe([row](FileInfoRecord& ioInfo) { ioInfo.mAudioFlags = row.mAudioFlags; });
        const auto clip = mLibrary.Import(plugin.MakeFile());

        const SourceRef source = GetSource(clip, {row.mRate});
        // The pointer difference prints the index of the row that failed, counted from 0.
        EXPECT_EQ(source.Query<AudioSourceFileImpl>() != nullptr, row.mIsConformed) << &row - cases;
        EXPECT_EQ(source->GetFrameRate(), row.mRate);
        EXPECT_EQ(RunSteps(*source), StepResult::kDone);

        // A source that finds its files by the path given needs no database.
        const KRX::String copyPath = mLibrary / (row.mIsConformed ? "Copy.cfa" : "Copy.pek");
        source->CopyCacheFiles({}, copyPath);
        // The context {1} differs from the empty one of the live source, so the pool cannot answer
        // with that source and a new one has to come from the path.
        EXPECT_EQ(GetSource(clip, {row.mRate, {1}, copyPath})->GetCacheFilePath(), copyPath);
    }
}

TEST_F(SourceSelection, PendingImporterGivesSilenceEvenIfThePoolHasASource)
{
    const auto clip = mLibrary.Import(mLibrary.AddPlugin().MakeFile());
    // Held to the end, because the pool forgets a source that nobody holds, and the last check
    // needs this very one.
    const SourceRef pooled = GetSource(clip);
    clip.As<Importer>()->SetIsPending(true);
    EXPECT_NE(GetSource(clip).Query<NullAudioSource>(), nullptr);
    clip.As<Importer>()->SetIsPending(false);
    EXPECT_EQ(GetSource(clip), pooled);
}

TEST_F(SourceSelection, GivesVideoAsItIsAndRefusesStreamsThatDoNotExist)
{
    ScriptedPlugin& plugin = mLibrary.AddPlugin();
    plugin.MakeVideo();
    plugin.MakeAudio();
    const auto clip = mLibrary.Import(plugin.MakeFile());
    const ContractRecorder contracts;
    KRX::InterfaceRef<KWK::ISource> source;

    // Each type has stream 0 alone, so index 1 is one past the end. These two refusals and the
    // zero rate below make the three recorded violations.
    for (const KRX::Guid& type : {TWL::kMediaType_Video, TWL::kMediaType_Audio})
        EXPECT_EQ(clip->GetSource(type, 1, {}, KRX::kFrameRate_Audio48000, {}, source), kKRUnsupported);
    EXPECT_EQ(clip->GetSource(TWL::kMediaType_Audio, 0, {}, KRX::kFrameRate_Zero, {}, source), kKRUnsupported);
    EXPECT_EQ(source, nullptr);
    EXPECT_THAT(contracts.GetExpressions(), testing::SizeIs(3));

    EXPECT_EQ(clip->GetSource(TWL::kMediaType_Video, 0, {}, {}, {}, source), kKRSuccess);
    EXPECT_EQ(source, clip.GetVideo<KWK::ISource>());
}

TEST_F(SourceSelection, PoolSharesLiveSourcesOfOneIdentityAndForgetsTheDead)
{
    const auto clip = mLibrary.Import(mLibrary.AddPlugin().MakeFile());
    const auto pool = GetAudioSourcePoolSingleton();
    const SourceRef source = GetSource(clip, {.mContext = {1, 2}});
    EXPECT_EQ(GetSource(clip, {.mContext = {1, 2}}), source);
    EXPECT_NE(GetSource(clip, {.mContext = {1, 3}}), source);
    EXPECT_NE(GetSource(clip, {.mRate = KRX::kFrameRate_Audio44100, .mContext = {1, 2}}), source);

    // Made by path, this one doesn't know the context under which it is pooled.
    GetSource(clip, {.mContext = {4}, .mCachePath = mLibrary / "Gone.cfa"});
    // The sources made above for other requests were temporaries that died with their statements,
    // which leaves the one held in source. The end of the last must not take that entry along.
    EXPECT_EQ(pool->GetEntryCount(), 1U);
    EXPECT_EQ(GetSource(clip, {.mContext = {1, 2}}), source);
}

TEST_F(SourceSelection, SourcesComeAndGoOnManyThreads)
{
    const auto clip = mLibrary.Import(mLibrary.AddPlugin().MakeFile());
    // The temporary source is gone after this statement, so the threads do not start with a pooled
    // one.
    RunSteps(*GetSource(clip));

    const auto play = [&]
    {
        // A turn may make the source or share one that another thread holds, and lets go of it at
        // once, so creation and removal overlap. Turn 7 checks frame 7 of channel 1.
        for (int turn = 0; turn < 30; ++turn)
            EXPECT_EQ(ReadSamples(*GetSource(clip), turn, 1)[1][0], NoiseSample(1, turn));
    };
    std::vector<std::future<void>> players;
    for (int thread = 0; thread < 4; ++thread)
        players.push_back(std::async(std::launch::async, play));
    // The destructor of a future from std::async waits for its thread, so all four are done before
    // the entries are counted.
    players.clear();
    EXPECT_EQ(GetAudioSourcePoolSingleton()->GetEntryCount(), 0U);
}
} // namespace
} // namespace Testing
