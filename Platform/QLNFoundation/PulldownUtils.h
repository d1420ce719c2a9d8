#pragma once

#include "KRXFoundation/Export.h"

#include <cstdint>

namespace TWL
{
enum class PulldownCadence : std::int32_t;
}

namespace QLN::PulldownUtils
{
inline constexpr std::int64_t kFilmFramesPerCycle = 4;
inline constexpr std::int64_t kVideoFramesPerCycle = 5;

/// What one video frame shows of the film.
struct PulldownFrame
{
    std::int64_t mFrame = 0;
    bool mSplit = false; ///< The field that is shown first comes from the film frame before.

    friend constexpr bool operator==(PulldownFrame, PulldownFrame) = default;
};

/// The film frame for a frame of the video, which has five for every four. Frame 0 gives frame 0 in every cadence.
/// Without a cadence no frame is split, and one in four is shown twice.
KRX_EXPORT PulldownFrame MapPulldownFrameTo2997Frame(std::int64_t inVideoFrame, TWL::PulldownCadence inCadence);
} // namespace QLN::PulldownUtils
