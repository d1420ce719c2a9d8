/*
 * Checks that audio buffers start silent and aligned, and that views and copies cut a range that
 * is too long down to what exists. Numbered samples, such as 11 to 16 in channel 1, show exactly
 * which frames an operation touched.
 */
#include "Sonwright/AudioBuffer.h"

#include <gmock/gmock.h>

#include <numeric>

namespace SNW
{
namespace
{
using testing::ElementsAre;

/// Channel c counts up from 10 * c + 1.
void Number(AudioBuffer& ioBuffer)
{
    for (std::uint32_t channel = 0; channel < ioBuffer.GetChannelCount(); ++channel)
        std::iota(ioBuffer.GetChannel(channel).begin(), ioBuffer.GetChannel(channel).end(), 10.0F * channel + 1);
}

std::vector<float> Read(const AudioBuffer& inBuffer, std::uint32_t inChannel)
{
    return {inBuffer.GetChannel(inChannel).begin(), inBuffer.GetChannel(inChannel).end()};
}

TEST(AudioBuffer, ChannelsStartSilentAndAligned)
{
    AudioBuffer buffer(20, 3);
    for (std::uint32_t channel = 0; channel < 20; ++channel)
    {
        EXPECT_THAT(Read(buffer, channel), ElementsAre(0, 0, 0));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.GetChannels()[channel]) % AudioBuffer::kAlignment, 0U);
    }
    EXPECT_TRUE(buffer.GetChannel(20).empty());
}

TEST(AudioBuffer, ViewsWriteThroughAndNeverPassTheirEnd)
{
    AudioBuffer buffer(2, 6);
    Number(buffer);

    AudioSubBuffer middle(buffer, 1, 4);
    // Starts at frame 1 + 2 = 3 of the buffer, and the 100 frames are cut to the two that middle
    // still has.
    AudioSubBuffer inner(middle, 2, 100);
    inner.Zero();
    EXPECT_THAT(Read(buffer, 1), ElementsAre(11, 12, 13, 0, 0, 16));
    EXPECT_EQ(AudioSubBuffer(buffer, 7).GetFrameCount(), 0U);
}

TEST(AudioBuffer, CopiesBetweenShapesStayInBounds)
{
    AudioBuffer stereo(2, 4);
    Number(stereo);

    AudioBuffer wider(3, 4);
    Number(wider);
    // Reads from source frame 2, so only two of the 100 frames exist. Channel 2 has no source and
    // goes silent for those two, while the frames after them are kept.
    wider.CopyFrom(stereo, 100, 2);
    EXPECT_THAT(Read(wider, 1), ElementsAre(13, 14, 13, 14));
    EXPECT_THAT(Read(wider, 2), ElementsAre(0, 0, 23, 24));

    // The shell knows of two frames, so the third value shows a write past its end.
    std::array<float, 3> guarded{-1, -1, -1};
    AudioBufferShell narrower(std::array{guarded.data()}, 2);
    narrower.CopyFrom(stereo, 4);
    narrower.CopyFrom(stereo, 4, 5);
    EXPECT_THAT(guarded, ElementsAre(1, 2, -1));
}
} // namespace
} // namespace SNW
