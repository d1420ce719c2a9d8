#include "Src/Audio/SampleRange.h"

#include <array>
#include <cstring>

namespace QLN
{
namespace
{
/// Four floats side by side, which every 64-bit processor compares in one instruction. A compiler won't vectorise a
/// plain loop for the maximum, since it may not reorder comparisons of floats.
using Lanes [[gnu::vector_size(4 * sizeof(float))]] = float;
constexpr std::size_t kLaneCount = sizeof(Lanes) / sizeof(float);

/// This many maxima are kept apart, so that no comparison has to wait for the one before.
constexpr std::size_t kChainCount = 4;
constexpr std::size_t kStride = kLaneCount * kChainCount;

// A sample that isn't a number compares false, and so leaves the bound as it is.
template <class Value>
Value Higher(Value inSample, Value inBound)
{
    return inSample > inBound ? inSample : inBound;
}

template <class Value>
Value Lower(Value inSample, Value inBound)
{
    return inSample < inBound ? inSample : inBound;
}
} // namespace

void SampleRange::Fold(std::span<const float> inSamples)
{
    const std::size_t wholeStrides = inSamples.size() / kStride * kStride;
    if (wholeStrides != 0)
        FoldStrides(inSamples.first(wholeStrides));

    for (const float sample : inSamples.subspan(wholeStrides))
    {
        mMax = Higher(sample, mMax);
        mMin = Lower(sample, mMin);
    }
}

void SampleRange::FoldStrides(std::span<const float> inSamples)
{
    std::array<Lanes, kChainCount> highest;
    std::array<Lanes, kChainCount> lowest;
    highest.fill(Lanes{} + mMax);
    lowest.fill(Lanes{} + mMin);

    for (std::size_t first = 0; first < inSamples.size(); first += kStride)
    {
        for (std::size_t chain = 0; chain < kChainCount; ++chain)
        {
            Lanes samples;
            std::memcpy(&samples, &inSamples[first + chain * kLaneCount], sizeof(samples));
            highest[chain] = Higher(samples, highest[chain]);
            lowest[chain] = Lower(samples, lowest[chain]);
        }
    }

    for (std::size_t chain = 1; chain < kChainCount; ++chain)
    {
        highest[0] = Higher(highest[chain], highest[0]);
        lowest[0] = Lower(lowest[chain], lowest[0]);
    }
    for (std::size_t lane = 0; lane < kLaneCount; ++lane)
    {
        mMax = Higher(highest[0][lane], mMax);
        mMin = Lower(lowest[0][lane], mMin);
    }
}
} // namespace QLN
