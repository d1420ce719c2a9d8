#pragma once

#include <chrono>
#include <iosfwd>
#include <vector>

namespace QLN
{
/// How long something took each time that it was done. Every figure of no samples is zero. [one thread at a time]
class TimingStatistics
{
public:
    using Clock = std::chrono::steady_clock;

    /// Up to that many samples are added without allocating.
    explicit TimingStatistics(std::size_t inCapacity) { mSamples.reserve(inCapacity); }

    void AddSample(Clock::duration inDuration) { mSamples.push_back(inDuration); }

    /// Forgets all samples, and keeps room for as many again.
    void Reset();

    /// Without the outliers, once they have been split off.
    double GetAverageSeconds() const;

    /// Sets apart the samples below the average times the ratio, and those above the average divided by it. The ratio
    /// is above 0 and at most 1. Earlier outliers are judged anew.
    void SplitOutliers(double inRatio);

    friend std::ostream& WriteTimingStatistics(std::ostream& ioOut, const TimingStatistics& inStatistics);

private:
    using Samples = std::vector<Clock::duration>;

    Samples mSamples;
    Samples mLowOutliers;
    Samples mHighOutliers;
};

/// Writes the averages, the extremes and the counts, a line each.
std::ostream& WriteTimingStatistics(std::ostream& ioOut, const TimingStatistics& inStatistics);
} // namespace QLN
