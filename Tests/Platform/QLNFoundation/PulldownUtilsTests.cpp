/*
 * Checks how frames of pulled-down video map to film frames, for ten cadences and for none. Five
 * video frames carry four film frames, and an S in a cadence's name marks a frame whose two fields
 * come from different film frames. The first test lays out the fields that the mapping implies and
 * counts them.
 */
#include "QLNFoundation/PulldownUtils.h"

#include "Tarnwell/VideoSource.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using QLN::PulldownUtils::MapPulldownFrameTo2997Frame;
using enum TWL::PulldownCadence;

TEST(Pulldown, EachCadenceSplitsWhereItsNameSaysAndShowsEveryFilmFrameForTwoOrThreeFields)
{
    const std::pair<TWL::PulldownCadence, std::string_view> cadences[] = {
        {kWSSWW, "WSSWW"}, {kSSWWW, "SSWWW"}, {kSWWWS, "SWWWS"}, {kWWWSS, "WWWSS"}, {kWWSSW, "WWSSW"},
        {kWWWSW, "WWWSW"}, {kWWSWW, "WWSWW"}, {kWSWWW, "WSWWW"}, {kSWWWW, "SWWWW"}, {kWWWWS, "WWWWS"}};
    for (const auto& [cadence, name] : cadences)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(MapPulldownFrameTo2997Frame(0, cadence).mFrame, 0);
        EXPECT_EQ(MapPulldownFrameTo2997Frame(5'000'000'000, cadence).mFrame, 4'000'000'000);

        std::vector<std::int64_t> fields;
        for (std::int64_t frame = 0; frame < 15; ++frame)
        {
            const auto film = MapPulldownFrameTo2997Frame(frame, cadence);
            EXPECT_EQ(film.mSplit, name[frame % 5] == 'S') << frame;
            // A split frame shows one field of the film frame before and one of its own: WSSWW
            // gives 00 01 12 22 33.
            fields.insert(fields.end(), {film.mFrame - (film.mSplit ? 1 : 0), film.mFrame});
        }
        EXPECT_TRUE(std::ranges::is_sorted(fields));
        // Film frames 0 and 11 may have fields outside the fifteen frames, so they aren't counted.
        for (std::int64_t film = 1; film < 11; ++film)
        {
            const auto count = std::ranges::count(fields, film);
            EXPECT_TRUE(count == 2 || count == 3) << film;
        }
    }
}

TEST(Pulldown, WithoutACadenceFramesAreRepeatedWhole)
{
    std::vector<QLN::PulldownUtils::PulldownFrame> shown;
    for (std::int64_t frame = -1; frame < 6; ++frame)
        shown.push_back(MapPulldownFrameTo2997Frame(frame, kNone));
    // Frame -1 is held at 0, and frame 2 repeats film frame 1.
    EXPECT_EQ(shown, (decltype(shown){{0}, {0}, {1}, {1}, {2}, {3}, {4}}));
}
} // namespace
