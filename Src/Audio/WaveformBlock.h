#pragma once

#include "Sonwright/AudioBuffer.h"
#include "Sonwright/AudioSource.h"
#include "Sonwright/AudioWaveform.h"

namespace QLN
{
class AudioPeakFile;
class AudioSourceImpl;

/// Points are computed and cached in blocks of this many: block b starts with point b * 128 of its point rate.
inline constexpr std::uint32_t kWaveformBlockPointCount = 128;

/// The audio of a waveform, as one fill finds it.
struct WaveformAudio
{
    KRX::InterfaceRef<SNW::IAudioSource> mSource;
    KRX::InterfaceRef<AudioPeakFile> mPeakFile; ///< Without one, a long source is asked for its own peaks.
    KRX::FrameRate mSampleRate;
    KRX::Time mDuration;

    /// The same source, if it has a pass. A block that the pass hasn't got beyond is refused.
    const AudioSourceImpl* mSourceImpl = nullptr;

    /// The channels that are drawn.
    std::uint32_t mFirstChannel = 0;
    std::uint32_t mChannelCount = 0;
};

/// How far a fill may go for a block that isn't cached.
enum class WaveformEffort
{
    kCacheOnly,
    kCompute,        ///< From peaks, or from samples that the source has in memory.
    kLoadAndCompute, ///< Also from samples that the source has to load.
};

/// Computes the blocks of one fill. [one thread at a time]
///
/// Point p stands for the samples from p * s up to (p + 1) * s, where s is the number of samples to a point, so that
/// the audio's end is in its last point. From peaks, it shows the entries from ceil(p * e) up to ceil((p + 1) * e),
/// where e is the number of entries to a point: every entry is in the point where it begins. From samples, it shows
/// those from floor(p * s) to floor((p + 1) * s), the last of which the next point shares, so that a zoomed-in view is
/// an unbroken line.
/// What lies outside the audio is silence, and takes no time to compute.
class WaveformBlockGenerator
{
public:
    /// Both rates must be positive. The work stops when inTarget is cancelled. The arguments must outlive this object.
    WaveformBlockGenerator(const WaveformAudio& inAudio, KRX::FrameRate inPointRate, WaveformEffort inEffort,
                           const SNW::IAudioWaveformBuffer& inTarget)
        : mAudio(inAudio), mPointRate(inPointRate), mEffort(inEffort), mTarget(inTarget)
    {
    }

    KRX::Result GenerateBlock(std::int64_t inBlockIndex, SNW::WaveformChannels& outPoints);

    /// A time past all that is read for the points before that one.
    KRX::Time GetEndOfReads(std::int64_t inEndPoint) const;

private:
    bool UsesPeaks() const;

    const WaveformAudio& mAudio;
    const KRX::FrameRate mPointRate;
    const WaveformEffort mEffort;
    const SNW::IAudioWaveformBuffer& mTarget;
    SNW::AudioBuffer mScratch; ///< Sized when samples are first needed.
};
} // namespace QLN
