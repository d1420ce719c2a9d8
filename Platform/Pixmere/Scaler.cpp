/*
 * Scales in two passes, first across and then down, with float samples in between. A Filter for
 * each axis works out beforehand which source positions feed each destination position, and with
 * what weights. Source rows are read from top to bottom and scaled across into a ring, from which
 * the second pass sums up each destination row. ToSample and ToPixel must get the same alpha flag,
 * since the second undoes what the first did to the colours.
 */
#include "Pixmere/Scaler.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace PXM
{
namespace
{
/// Blue, green, red and alpha, which the compiler works on at once.
using Sample = float __attribute__((vector_size(4 * sizeof(float))));
constexpr int kAlphaLane = 3;
constexpr float kFull = Pixel::kOpaque;

// A curve of weights for distances from zero up. Filter measures them in source pixels when it
// enlarges, and stretches the curve when it shrinks.
struct Kernel
{
    double mRadius;
    double (*mWeight)(double inDistance);
};

constexpr Kernel kTriangle{1, [](double inX) { return std::max(0.0, 1 - inX); }};
constexpr Kernel kCatmullRom{2, [](double inX)
                             {
                                 // Halfway between two pixels the four weights are -0.0625,
                                 // 0.5625, 0.5625 and -0.0625, so a weighted sum can fall below
                                 // zero or rise above kFull.
                                 if (inX < 1)
                                     return (1.5 * inX - 2.5) * inX * inX + 1;
                                 return inX < 2 ? ((-0.5 * inX + 2.5) * inX - 4) * inX + 2 : 0;
                             }};

/// Along one axis: which run of source positions makes each destination position, and how much each of them counts.
class Filter
{
public:
    Filter(const Kernel& inKernel, std::int32_t inFromSize, std::int32_t inToSize)
    {
        const double step = static_cast<double>(inFromSize) / inToSize;
        // From 8 to 4 with the triangle, step and stretch are 2 and there are 4 taps. Destination
        // 1 then has its centre at 2.5 and takes sources 1 to 4, weighted 0.125, 0.375, 0.375 and
        // 0.125.
        const double stretch = std::max(step, 1.0);
        const double reach = inKernel.mRadius * stretch;
        mTapCount = static_cast<std::int32_t>(std::min<double>(std::ceil(2 * reach), inFromSize));
        for (std::int32_t to = 0; to < inToSize; ++to)
        {
            const double centre = (to + 0.5) * step - 0.5;
            const auto first = static_cast<std::int32_t>(std::floor(centre - reach)) + 1;
            // Near an edge the run is moved inward, so that all its taps lie inside the source and
            // ScaleRow needs no bounds test.
            mFirsts.push_back(std::clamp(first, 0, inFromSize - mTapCount));
            AppendWeights(inKernel, (mFirsts.back() - centre) / stretch, 1 / stretch);
        }
    }

    std::int32_t GetTapCount() const { return mTapCount; }
    std::int32_t GetFirst(std::size_t inTo) const { return mFirsts[inTo]; }
    const float* GetWeights(std::size_t inTo) const { return &mWeights[inTo * mTapCount]; }

private:
    /// They sum to one, also where an edge cuts the kernel off.
    void AppendWeights(const Kernel& inKernel, double inFirstOffset, double inSpacing)
    {
        const auto weight = [&](std::int32_t inTap)
        { return inKernel.mWeight(std::abs(inFirstOffset + inTap * inSpacing)); };
        double sum = 0;
        for (std::int32_t tap = 0; tap < mTapCount; ++tap)
            sum += weight(tap);
        // From 2 to 4 with the triangle, destination 0 has the raw weights 0.75 and 0, which
        // become 1 and 0. Without the division the edges would darken.
        for (std::int32_t tap = 0; tap < mTapCount; ++tap)
            mWeights.push_back(static_cast<float>(weight(tap) / sum));
    }

    std::int32_t mTapCount = 0;
    std::vector<std::int32_t> mFirsts;
    std::vector<float> mWeights;
};

Sample ToSample(Pixel inPixel, bool inWeighByAlpha)
{
    const Sample sample{float(inPixel.mBlue), float(inPixel.mGreen), float(inPixel.mRed), float(inPixel.mAlpha)};
    const float opacity = inWeighByAlpha ? sample[kAlphaLane] * (1 / kFull) : 1;
    return sample * Sample{opacity, opacity, opacity, 1};
}

Pixel ToPixel(Sample inSample, bool inWeighedByAlpha)
{
    if (inWeighedByAlpha)
    {
        // An alpha that would round to 0 leaves no colour, which also avoids a division by zero.
        const float gain = inSample[kAlphaLane] >= 0.5F ? kFull / inSample[kAlphaLane] : 0;
        inSample *= Sample{gain, gain, gain, 1};
    }
    // Adding a half turns the cut to whole numbers into rounding. The clamps must come before the
    // conversion, which is undefined for floats outside the range of a byte.
    inSample += 0.5F;
    inSample = inSample < 0 ? 0 : inSample;
    inSample = inSample > kFull ? kFull : inSample;
    return {std::uint8_t(inSample[0]), std::uint8_t(inSample[1]), std::uint8_t(inSample[2]), std::uint8_t(inSample[3])};
}

void ScaleRow(const Filter& inFilter, const std::vector<Sample>& inFrom, std::span<Sample> outTo)
{
    for (std::size_t x = 0; x < outTo.size(); ++x)
    {
        const Sample* const samples = &inFrom[inFilter.GetFirst(x)];
        const float* const weights = inFilter.GetWeights(x);
        Sample sum{};
        for (std::int32_t tap = 0; tap < inFilter.GetTapCount(); ++tap)
            sum += samples[tap] * weights[tap];
        outTo[x] = sum;
    }
}
} // namespace

void ScalePixels(PixelRows<const Pixel> inFrom, PixelRows<Pixel> outTo, KWK::AlphaType inAlphaType,
                 KWK::RenderQuality inQuality)
{
    const bool weigh = inAlphaType == KWK::AlphaType::kStraight;
    const Kernel& kernel = inQuality >= KWK::RenderQuality::kHigh ? kCatmullRom : kTriangle;
    const Filter across(kernel, inFrom.GetWidth(), outTo.GetWidth());
    const Filter down(kernel, inFrom.GetHeight(), outTo.GetHeight());

    // Each source row is scaled across once, into a ring of as many rows as one destination row needs.
    const auto width = static_cast<std::size_t>(outTo.GetWidth());
    std::vector<Sample> ring(width * down.GetTapCount());
    // Successive rows, as many as there are taps, fall into different slots, so a new row
    // overwrites one that is no longer needed.
    const auto ringRow = [&](std::int32_t inRow)
    { return std::span(&ring[inRow % down.GetTapCount() * width], width); };
    std::vector<Sample> source(inFrom.GetWidth());
    std::vector<Sample> sums(width);

    std::int32_t nextRow = 0;
    for (std::int32_t y = 0; y < outTo.GetHeight(); ++y)
    {
        // The first row never decreases as y grows, so nextRow needn't go back. When enlarging,
        // the rows are often in the ring already and nothing is read.
        for (; nextRow < down.GetFirst(y) + down.GetTapCount(); ++nextRow)
        {
            std::ranges::transform(inFrom[nextRow], source.begin(), [=](Pixel inP) { return ToSample(inP, weigh); });
            ScaleRow(across, source, ringRow(nextRow));
        }
        std::ranges::fill(sums, Sample{});
        for (std::int32_t tap = 0; tap < down.GetTapCount(); ++tap)
        {
            const std::span<Sample> row = ringRow(down.GetFirst(y) + tap);
            const float weight = down.GetWeights(y)[tap];
            for (std::size_t x = 0; x < width; ++x)
                sums[x] += row[x] * weight;
        }
        std::ranges::transform(sums, outTo[y].begin(), [=](Sample inSum) { return ToPixel(inSum, weigh); });
    }
}
} // namespace PXM
