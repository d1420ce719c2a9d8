#pragma once

#include "KRXFoundation/Result.h"
#include "KRXFoundation/Time.h"
#include "Kestwick/MediaManager.h"
#include "Sonwright/AudioBuffer.h"

#include <algorithm>

namespace QLN
{
/// Audio is read, cached and stored in blocks of this many frames.
inline constexpr std::uint32_t kAudioBlockFrameCount = 65'536;

/// A block in memory. Nobody changes it once it is shared.
using SharedAudioBufferRef = std::shared_ptr<const SNW::AudioBuffer>;

/// What the media manager is told about a cached block: those of low priority are purged first.
inline constexpr auto kBlockPriorityFromFile = KWK::CachePriority::kAudioBlock;
inline constexpr auto kBlockPriorityRendered = KWK::CachePriority::kRenderedAudioBlock;

constexpr std::int64_t GetFirstFrameOfBlock(std::uint32_t inBlock)
{
    return std::int64_t{inBlock} * kAudioBlockFrameCount;
}

/// The frames that begin before the end of that duration.
constexpr std::int64_t CountFrames(KRX::Time inDuration, KRX::FrameRate inRate)
{
    return inDuration > KRX::kTime_Zero ? (inDuration - KRX::Time::FromTicks(1)).ToFrame64(inRate) + 1 : 0;
}

/// Keeps that many frames of the buffer, which may be none or more than it has, and silences the rest.
inline void SilenceAfter(std::int64_t inFrameCount, SNW::AudioBuffer& ioBuffer)
{
    ioBuffer.Zero(static_cast<std::uint32_t>(std::clamp<std::int64_t>(inFrameCount, 0, ioBuffer.GetFrameCount())));
}

/// The blocks that a range of frames touches, and the three things that sources do with them. A range of no frames
/// touches the block that it starts in. The walk allocates nothing.
///
/// Blocks come from a function `SharedAudioBufferRef(std::uint32_t inBlock)`. The frames of a block for which it gives
/// null are silence, and so are those past the blocks that are available.
class AudioBlockWalk
{
public:
    static constexpr std::uint32_t kEndless = UINT32_MAX;

    /// A start before zero counts as zero. Only the first inAvailableBlocks blocks are ever asked for.
    AudioBlockWalk(KRX::Time inStart, KRX::FrameRate inRate, std::uint32_t inAvailableBlocks = kEndless)
        : mFirstFrame(std::max<std::int64_t>(inStart.ToFrame64(inRate), 0)), mAvailableBlocks(inAvailableBlocks)
    {
    }

    /// Fills the buffer from a function that loads what isn't cached.
    template <class LoadBlock>
    KRX::Result Get(SNW::AudioBuffer& outBuffer, LoadBlock inLoad) const
    {
        Copy(outBuffer, inLoad);
        return kKRSuccess;
    }

    /// Fills the buffer from a function that only looks into the cache; kKRBlockNotCached if it missed a block.
    template <class FindBlock>
    KRX::Result GetCached(SNW::AudioBuffer& outBuffer, FindBlock inFind) const
    {
        return Copy(outBuffer, inFind) ? kKRNoError : kKRBlockNotCached;
    }

    /// Loads the blocks of that many frames, and copies nothing.
    template <class LoadBlock>
    void Prefetch(std::uint32_t inFrameCount, LoadBlock inLoad) const
    {
        Walk(inFrameCount, [&](const Piece& inPiece) { inLoad(inPiece.mBlock); });
    }

private:
    /// What one block contributes to the range.
    struct Piece
    {
        std::uint32_t mBlock;
        std::uint32_t mOffsetInBlock;
        std::uint32_t mOffsetInRange;
        std::uint32_t mFrameCount;
    };

    /// Gives the number of frames that the available blocks covered.
    template <class Visit>
    std::uint32_t Walk(std::uint32_t inFrameCount, Visit inVisit) const
    {
        std::uint32_t covered = 0;
        auto offset = static_cast<std::uint32_t>(mFirstFrame % kAudioBlockFrameCount);
        for (std::int64_t block = mFirstFrame / kAudioBlockFrameCount; block < mAvailableBlocks; ++block)
        {
            const std::uint32_t count = std::min(kAudioBlockFrameCount - offset, inFrameCount - covered);
            inVisit(Piece{static_cast<std::uint32_t>(block), offset, covered, count});
            covered += count;
            if (covered == inFrameCount)
                break;
            offset = 0;
        }
        return covered;
    }

    /// Answers whether every block that was asked for came.
    template <class GetBlock>
    bool Copy(SNW::AudioBuffer& outBuffer, GetBlock& inGet) const
    {
        bool gotAll = true;
        const auto copyPiece = [&](const Piece& inPiece)
        {
            SNW::AudioSubBuffer target(outBuffer, inPiece.mOffsetInRange, inPiece.mFrameCount);
            if (const SharedAudioBufferRef block = inGet(inPiece.mBlock))
                return target.CopyFrom(*block, inPiece.mFrameCount, inPiece.mOffsetInBlock);
            target.Zero();
            gotAll = false;
        };
        outBuffer.Zero(Walk(outBuffer.GetFrameCount(), copyPiece));
        return gotAll;
    }

    const std::int64_t mFirstFrame;
    const std::uint32_t mAvailableBlocks;
};
} // namespace QLN
