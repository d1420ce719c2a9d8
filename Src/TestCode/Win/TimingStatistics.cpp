/*
 * Keeps durations in three lists, the samples and the low and high outliers, and turns them into
 * averages, extremes and counts. A sample is in just one list at a time. SplitOutliers deals all
 * of them out again, so it may run after more have been added. Sums stay in whole clock ticks, and
 * seconds appear only in the results.
 */
#include "Src/TestCode/Win/TimingStatistics.h"

#include "zefkit/Contract.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <ostream>
#include <span>

namespace QLN
{
namespace
{
using Duration = TimingStatistics::Clock::duration;

double ToSeconds(Duration inDuration)
{
    return std::chrono::duration<double>(inDuration).count();
}

Duration GetAverage(std::span<const Duration> inSamples)
{
    // Whole ticks, so a fraction is dropped. The divisor is at least 1, which makes the average of
    // no samples zero.
    return std::reduce(inSamples.begin(), inSamples.end()) / std::max<Duration::rep>(std::ssize(inSamples), 1);
}

/// The lowest and the highest of the outliers or, with none, of the samples.
std::ranges::minmax_result<Duration> GetExtremes(std::span<const Duration> inOutliers,
                                                 std::span<const Duration> inSamples)
{
    const std::span candidates = inOutliers.empty() ? inSamples : inOutliers;
    // minmax must not get an empty range.
    return candidates.empty() ? std::ranges::minmax_result<Duration>{} : std::ranges::minmax(candidates);
}
} // namespace

void TimingStatistics::Reset()
{
    mSamples.clear();
    mLowOutliers.clear();
    mHighOutliers.clear();
}

double TimingStatistics::GetAverageSeconds() const
{
    return ToSeconds(GetAverage(mSamples));
}

void TimingStatistics::SplitOutliers(double inRatio)
{
    zefkit::Require(inRatio > 0, "inRatio > 0");
    zefkit::Require(inRatio <= 1, "inRatio <= 1");

    // The copy has to be made before Reset empties the lists.
    Samples all = mSamples;
    all.insert(all.end(), mLowOutliers.begin(), mLowOutliers.end());
    all.insert(all.end(), mHighOutliers.begin(), mHighOutliers.end());
    Reset();

    // The bounds are whole ticks but stay floating, since a ratio near zero puts the upper one beyond any integer.
    const auto average = static_cast<double>(GetAverage(all).count());
    // Samples of 2, 10, 10 and 58 ticks average 20. A ratio of 0.5 gives the bounds 10 and 40, so
    // 2 is low, 58 is high, and both tens stay, since a sample on a bound is no outlier.
    const double low = std::trunc(average * inRatio);
    const double high = std::trunc(average / inRatio);
    for (const Duration sample : all)
    {
        if (const auto ticks = static_cast<double>(sample.count()); ticks < low)
            mLowOutliers.push_back(sample);
        else if (ticks > high)
            mHighOutliers.push_back(sample);
        else
            mSamples.push_back(sample);
    }
}

std::ostream& WriteTimingStatistics(std::ostream& ioOut, const TimingStatistics& inStatistics)
{
    // These names bind to the private fields in the order of their declaration, so reordering the
    // fields would swap the lists.
    const auto& [samples, low, high] = inStatistics;
    ioOut << "The average time without outliers was " << inStatistics.GetAverageSeconds() << '\n';
    ioOut << "The high average time was " << ToSeconds(GetAverage(high)) << '\n';
    ioOut << "The low average time was " << ToSeconds(GetAverage(low)) << '\n';
    ioOut << "The max time was " << ToSeconds(GetExtremes(high, samples).max) << '\n';
    ioOut << "The min time was " << ToSeconds(GetExtremes(low, samples).min) << '\n';
    ioOut << "The count without outliers was " << samples.size() << '\n';
    ioOut << "The high count was " << high.size() << '\n';
    return ioOut << "The low count was " << low.size() << '\n';
}
} // namespace QLN
