#include "QLNFoundation/PulldownUtils.h"

#include "Tarnwell/VideoSource.h"

namespace QLN::PulldownUtils
{
namespace
{
using Cycle = std::array<PulldownFrame, kVideoFramesPerCycle>;

// With the film frames A to D, the pairs of fields are AA BB BC CD DD, then AA BB BC CC DD, then AA BB BB CC DD.
constexpr Cycle kTwoThree{{{0, false}, {1, false}, {2, true}, {3, true}, {3, false}}};
constexpr Cycle kTwoThreeThreeTwo{{{0, false}, {1, false}, {2, true}, {2, false}, {3, false}}};
constexpr Cycle kWholeFrames{{{0, false}, {1, false}, {1, false}, {2, false}, {3, false}}};

/// A cycle, and the video frame of it at which a clip starts.
struct Phase
{
    const Cycle& mCycle;
    std::size_t mStart;
};

Phase PhaseOf(TWL::PulldownCadence inCadence)
{
    switch (inCadence)
    {
        using enum TWL::PulldownCadence;
    case kWWSSW:
        return {kTwoThree, 0};
    case kWSSWW:
        return {kTwoThree, 1};
    case kSSWWW:
        return {kTwoThree, 2};
    case kSWWWS:
        return {kTwoThree, 3};
    case kWWWSS:
        return {kTwoThree, 4};
    case kWWSWW:
        return {kTwoThreeThreeTwo, 0};
    case kWSWWW:
        return {kTwoThreeThreeTwo, 1};
    case kSWWWW:
        return {kTwoThreeThreeTwo, 2};
    case kWWWWS:
        return {kTwoThreeThreeTwo, 3};
    case kWWWSW:
        return {kTwoThreeThreeTwo, 4};
    default:
        return {kWholeFrames, 0};
    }
}
} // namespace

PulldownFrame MapPulldownFrameTo2997Frame(std::int64_t inVideoFrame, TWL::PulldownCadence inCadence)
{
    const Phase phase = PhaseOf(inCadence);
    const std::int64_t position = std::max<std::int64_t>(inVideoFrame, 0);
    const std::size_t step = position % kVideoFramesPerCycle + phase.mStart;
    const std::int64_t cycles = position / kVideoFramesPerCycle + (step >= phase.mCycle.size() ? 1 : 0);
    const PulldownFrame shown = phase.mCycle[step % phase.mCycle.size()];
    return {cycles * kFilmFramesPerCycle + shown.mFrame - phase.mCycle[phase.mStart].mFrame, shown.mSplit};
}
} // namespace QLN::PulldownUtils
