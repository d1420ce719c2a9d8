/*
 * Checks what reads of a source give when its blocks come from the cache file, from rendering on
 * demand, from memory or from nowhere. ReadSamples may load or render what it needs, while
 * ReadCached and the GetCachedAudio calls answer kKRBlockNotCached for a block that would have to
 * be loaded first. RunSteps does the given number of blocks on the calling thread, or the whole
 * pass when given none. Loaded blocks count against the budget of a shared media manager, so a
 * test that lowers the budget puts it back.
 */
#include "Kestwick/FileManager.h"
#include "Src/Source/NullAudioSource.h"
#include "Tarnwell/FileService.h"
#include "Tests/Source/SourceTest.h"

#include <future>

namespace Testing
{
namespace
{
using namespace QLN;
using BlockReads = SourceTest;

TEST_F(BlockReads, GiveWhatIsWrittenAndSilenceBeyond)
{
    const Clip clip({.mFrameCount = 3 * kBlock});
    const SourceRef source = Conformed(clip);
    RunSteps(*source, 2);

    // Crosses a block boundary: 36 frames of the first block and 64 of the second.
    EXPECT_TRUE(AreSame(ReadSamples(*source, kBlock - 36, 100), clip.mStream->GetExpectedSamples(kBlock - 36, 100)));
    // A start before zero counts as zero.
    EXPECT_TRUE(AreSame(ReadSamples(*source, -500, 100), clip.mStream->GetExpectedSamples(0, 100)));
    EXPECT_THAT(ReadSamples(*source, 2 * kBlock - 1, 2)[1], testing::ElementsAre(NoiseSample(1, 2 * kBlock - 1), 0));
    EXPECT_TRUE(AreSame(ReadSamples(*source, std::int64_t{1} << 40, 100), Silence(2, 100)));
    // The third block isn't written yet, so there is nothing to load: silence is the answer and
    // not a miss.
    EXPECT_EQ(ReadCached(*source, 2 * kBlock), kKRNoError);
    EXPECT_EQ(clip.mStream->GetReadCount(), 2);
}

TEST_F(BlockReads, CacheOnlyReadIsSilentExactlyWhereBlocksAreMissing)
{
    const Clip clip({.mFrameCount = 3 * kBlock});
    const SourceRef source = Conformed(clip);
    RunSteps(*source);
    source->PrefetchAudio(KRX::Time::FromFrames(kBlock, clip.mRate), kBlock);

    // The buffer spans the last frame of block 0, all of block 1 and the first frame of block 2,
    // while just block 1 was fetched. It is filled with 9 below, so a missing frame has to be
    // silenced and not merely skipped.
    SNW::AudioBuffer buffer(2, kBlock + 2);
    const std::span<float> samples = buffer.GetChannel(1);
    std::ranges::fill(samples, 9.0f);
    const KRX::Time start = KRX::Time::FromFrames(kBlock - 1, clip.mRate);
    EXPECT_EQ(source->GetCachedAudioConcurrent(start, buffer), kKRBlockNotCached);
    EXPECT_EQ(samples.front(), 0);
    EXPECT_EQ(samples.back(), 0);
    EXPECT_TRUE(std::ranges::equal(samples.subspan(1, kBlock), clip.mStream->GetExpectedSamples(kBlock, kBlock)[1]));

    source->PrefetchAudio(start, kBlock + 2);
    EXPECT_EQ(source->GetCachedAudio(start, buffer), kKRNoError);
    EXPECT_EQ(samples.back(), NoiseSample(1, 2 * kBlock));
}

TEST_F(BlockReads, BlockThatCannotBeReadIsSilentThisTimeOnly)
{
    const Clip clip({.mAccess = Access::kEither});
    const Samples expected = clip.mStream->GetExpectedSamples(0, 100);
    for (const SourceRef& source : {Conformed(clip), Imported(clip)})
    {
        // No pass has run, so both sources render from the stream. The failure must not stay in
        // memory as a silent block, or the read after the recovery would be silent too.
        clip.mStream->FailFrom(0);
        EXPECT_TRUE(AreSame(ReadSamples(*source, 0, 100), Silence(2, 100)));
        EXPECT_EQ(ReadCached(*source, 0), kKRBlockNotCached);
        clip.mStream->FailFrom(std::nullopt);
        EXPECT_TRUE(AreSame(ReadSamples(*source, 0, 100), expected));
    }

    const SourceRef fromFile = Conformed(Clip());
    RunSteps(*fromFile);
    const std::string bytes = ReadFile(fromFile->GetCacheFilePath());
    // Leaves the first channel's plane whole and one byte of the second's; the block then reads as
    // silence in both channels.
    std::filesystem::resize_file(fromFile->GetCacheFilePath(), kPlaneBytes + 1);
    EXPECT_TRUE(AreSame(ReadSamples(*fromFile, 0, 100), Silence(2, 100)));
    WriteFile(fromFile->GetCacheFilePath(), bytes);
    EXPECT_TRUE(AreSame(ReadSamples(*fromFile, 0, 100), expected));
}

TEST_F(BlockReads, ResampledBlocksAreExactAndTheSameInAnyOrder)
{
    constexpr std::uint32_t kFrames = 3 * kBlock - 5000;
    for (const double from : {44'100.0, 96'000.0})
    {
        // Picks the length that comes out as kFrames at 48'000 Hz: 191'608 frames need 176'040 at
        // 44'100 Hz (176'039.85, rounded) and 383'216 at 96'000 Hz.
        const Clip clip({std::llround(kFrames * from / 48'000), KRX::FrameRate(from), SNW::ChannelType::kMono,
                         Access::kEither, Tone(1000, from)});
        for (const bool isConformed : {true, false})
        {
            const SourceRef forwards = isConformed ? Conformed(clip) : Imported(clip);
            const SourceRef backwards = isConformed ? Conformed(clip) : Imported(clip);
            EXPECT_TRUE(forwards->IsComplete(true));
            // Asks for the last block first. If rendering a block depended on the block rendered
            // before it, the samples would differ from those read forwards.
            for (const std::uint32_t block : {2, 1, 0})
                ReadSamples(*backwards, block * kBlock, 1);

            const Samples samples = ReadSamples(*forwards, 0, kFrames);
            EXPECT_LT(GetToneError(samples, clip.mRate, kFrames), kMaxToneError) << from;
            EXPECT_TRUE(AreSame(samples, ReadSamples(*backwards, 0, kFrames)));
        }
    }
}

TEST_F(BlockReads, RenderedBlocksOutlastThoseFromTheFileUntilThePassEnds)
{
    const Clip clip({.mFrameCount = 2 * kBlock, .mAccess = Access::kEither});
    const SourceRef source = Conformed(clip);
    RunSteps(*source, 1);
    // Block 1 isn't in the file yet and is rendered, while block 0 comes from the file. Block 0 is
    // read last, so age alone would make block 1 the first to go.
    ReadSamples(*source, kBlock, 1);
    ReadSamples(*source, 0, 1);

    const auto manager = KWK::GetMediaManager();
    const std::size_t budget = manager->GetBudget();
    EXPECT_EQ(manager->GetBytesInUse(), 4 * kPlaneBytes);
    // There is room for two of the four planes in use, so one block has to go, and it is the one
    // that can be read back from the file.
    manager->SetBudget(2 * kPlaneBytes);
    manager->SetBudget(budget);
    EXPECT_EQ(ReadCached(*source, 0), kKRBlockNotCached);
    EXPECT_EQ(ReadCached(*source, kBlock), kKRNoError);

    RunSteps(*source);
    EXPECT_EQ(manager->GetBytesInUse(), 0U);
}

TEST_F(BlockReads, StayRightWhileThePassRunsAndBlocksAndHandlesAreTakenAway)
{
    constexpr std::uint32_t kBlocks = 4;
    const Clip clip(
        {.mFrameCount = kBlocks * kBlock, .mChannelType = SNW::ChannelType::kMono, .mAccess = Access::kEither});
    const SourceRef source = Conformed(clip);
    const auto manager = KWK::GetMediaManager();
    const std::size_t budget = manager->GetBudget();
    // Room for two of the four mono blocks, so the readers keep pushing out blocks that others
    // need.
    manager->SetBudget(2 * kPlaneBytes);

    const auto read = [&](std::uint32_t inSeed)
    {
        for (std::uint32_t turn = 0; turn < 25; ++turn)
        {
            // Starts four frames before the end of a block, so the read takes four frames from
            // either side. Seed 1 and turn 2 give block 3, where the last four frames are followed
            // by four past the end.
            const std::int64_t frame = (inSeed + turn) % kBlocks * kBlock + kBlock - 4;
            source->PrefetchAudio(KRX::Time::FromFrames(frame, clip.mRate), 1);
            EXPECT_EQ(ReadSamples(*source, frame, 8), clip.mStream->GetExpectedSamples(frame, 8));
            // Seeds 0 to 3 release at different turns, five times each.
            if (turn % 5 == inSeed)
                source.Query<TWL::IFileOwner>()->ReleaseFiles({});
            KWK::FileManager::TryToCloseFileWithoutBlocking(source->GetCacheFilePath());
        }
    };
    std::vector<std::future<void>> readers;
    for (std::uint32_t seed = 0; seed < 4; ++seed)
        readers.push_back(std::async(std::launch::async, read, seed));
    EXPECT_EQ(source->ProcessNow(nullptr, {}), kKRNoError);
    // A future from std::async waits for its thread when it is destroyed, so no reader is left
    // when the memory in use is checked.
    readers.clear();

    source.Query<TWL::IFileOwner>()->ReleaseFiles({});
    EXPECT_EQ(manager->GetBytesInUse(), 0U);
    manager->SetBudget(budget);
}

TEST_F(BlockReads, SilentSourceHasTheFormatOfItsStreamAndNeverReadsIt)
{
    const Clip clip({.mChannelType = SNW::ChannelType::k6Channel});
    // The channels and the duration come from the stream, but the rate is the one passed in.
    const auto source = NullAudioSource::Create(clip.mStream, KRX::kFrameRate_Audio44100).Query<AudioSourceImpl>();
    EXPECT_EQ(source->GetFrameRate(), KRX::kFrameRate_Audio44100);
    EXPECT_EQ(source->GetProcessedDuration(), clip.mStream->GetDuration());
    EXPECT_TRUE(source->IsComplete(false));

    source->StartProcessing();
    WaitForWorkers();
    EXPECT_TRUE(AreSame(ReadSamples(*source, 0, 100), Silence(6, 100)));
    EXPECT_EQ(ReadCached(*source, 0), kKRNoError);
    // Starting from a value other than zero shows that the call leaves the variable alone.
    std::uint64_t size = 7;
    EXPECT_EQ(source->GetCacheSizeOnDisk(size), kKRSuccess);
    EXPECT_EQ(size, 7U);
    EXPECT_EQ(clip.mStream->GetReadCount(), 0);
    EXPECT_THAT(mMessages.GetIDs(), testing::IsEmpty());
}
} // namespace
} // namespace Testing
