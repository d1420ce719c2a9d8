/*
 * Tests how a SyntheticAudioSource keeps the blocks that it renders from another source. The
 * fixture puts it over a fake stream of three blocks, whose read count shows whether a block was
 * rendered again and whose expected samples are the truth to compare with.
 */
#include "Kestwick/MediaManager.h"
#include "Src/Source/SyntheticAudioSource.h"
#include "Tests/Support/FakeAudioSource.h"

#include <gtest/gtest.h>

namespace QLN
{
namespace
{
using Testing::FakeAudioSource;
using Testing::ReadSamples;

constexpr std::uint32_t kBlockFrames = kAudioBlockFrameCount;
constexpr KRX::FrameRate kRate{22'254, 1};

class SyntheticAudioSourceTest : public testing::Test
{
protected:
    const KRX::InterfaceRef<FakeAudioSource> mStream =
        FakeAudioSource::Make({.mFrameCount = 3 * kBlockFrames, .mRate = kRate});
    KRX::InterfaceRef<SyntheticAudioSource> mSource =
        SyntheticAudioSource::Create(mStream, {4, 2}, kRate).Query<SyntheticAudioSource>();
};

TEST_F(SyntheticAudioSourceTest, RendersEachBlockOnceWithItsOwnContextAndGivesTheMemoryBack)
{
    // The second turn must be answered from memory: the read count checked below is two for three
    // reads.
    for (int time = 0; time < 2; ++time)
        EXPECT_EQ(ReadSamples(*mSource, 65'500, 100), mStream->GetExpectedSamples(65'500, 100));
    // A read that starts before frame 0 is expected to begin with frame 0, not with five frames of
    // silence.
    EXPECT_EQ(ReadSamples(*mSource, -5, 10), mStream->GetExpectedSamples(0, 10));
    EXPECT_EQ(mStream->GetReadCount(), 2);
    EXPECT_EQ(mStream->GetLastContext(), (KWK::BinaryData{4, 2}));
    EXPECT_EQ(mSource->GetDuration(), mStream->GetDuration());

    EXPECT_EQ(KWK::GetMediaManager()->GetBytesInUse(), 2 * 2 * kBlockFrames * sizeof(float));
    mSource = nullptr;
    EXPECT_EQ(KWK::GetMediaManager()->GetBytesInUse(), 0U);
}

TEST_F(SyntheticAudioSourceTest, CachedReadIsSilentExactlyWhereBlocksAreMissing)
{
    // A duration of 0 still fetches the block that holds the start, here the middle one.
    mSource->PrefetchAudio(KRX::Time::FromFrames(kBlockFrames, kRate), 0);

    // Spans the last frame of block 0, all of block 1 and the first frame of block 2, so only the
    // two outer frames are missing.
    SNW::AudioBuffer buffer(2, kBlockFrames + 2);
    // Ones, so that silence at the edges must have been written by the read.
    std::ranges::fill(buffer.GetChannel(1), 1.0F);
    const KRX::Time start = KRX::Time::FromFrames(kBlockFrames - 1, kRate);
    EXPECT_EQ(mSource->GetCachedAudio(start, buffer), kKRBlockNotCached);
    EXPECT_EQ(buffer.GetChannel(1).front(), 0);
    EXPECT_EQ(buffer.GetChannel(1).back(), 0);
    EXPECT_TRUE(std::ranges::equal(buffer.GetChannel(1).subspan(1, kBlockFrames),
                                   mStream->GetExpectedSamples(kBlockFrames, kBlockFrames)[1]));
    EXPECT_EQ(mStream->GetReadCount(), 1);

    mSource->PrefetchAudio(start, buffer.GetFrameCount());
    EXPECT_EQ(mSource->GetCachedAudioConcurrent(start, buffer), kKRNoError);
}

TEST_F(SyntheticAudioSourceTest, FailedBlockIsSilentForThatCallOnly)
{
    mStream->FailFrom(0);
    EXPECT_EQ(ReadSamples(*mSource, 0, 4), Testing::Samples(2, std::vector<float>(4)));
    // The silence must not have been kept as the block's content, or the same read would give it
    // again.
    mStream->FailFrom(std::nullopt);
    EXPECT_EQ(ReadSamples(*mSource, 0, 4), mStream->GetExpectedSamples(0, 4));
}
} // namespace
} // namespace QLN
