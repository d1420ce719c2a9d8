#pragma once

#include "Sonwright/AudioWaveform.h"

#include <limits>
#include <span>

namespace QLN
{
/// The highest and the lowest of the samples seen so far. Samples that aren't numbers are passed over.
class SampleRange
{
public:
    void Fold(std::span<const float> inSamples);

    /// The zero point if no sample counted.
    SNW::WaveformPoint ToPoint() const
    {
        return mMin <= mMax ? SNW::MakeWaveformPoint(mMax, mMin) : SNW::WaveformPoint();
    }

private:
    void FoldStrides(std::span<const float> inSamples);

    float mMax = -std::numeric_limits<float>::infinity();
    float mMin = std::numeric_limits<float>::infinity();
};
} // namespace QLN
