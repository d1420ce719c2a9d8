#include "Sonwright/AudioResampler.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/Implements.h"
#include "Sonwright/AudioBuffer.h"

#include <soxr.h>

#include <algorithm>
#include <mutex>

namespace SNW
{
namespace
{
// Both count frames of the lower rate, in which the filters have about one length whatever the rates are.

/// How far the input is kept ahead of the output. The filters were measured to need 1,750 frames at most.
constexpr std::int64_t kLookAheadFrames = 4096;

/// How long the filters run before their output counts. Their memory is a few hundred frames.
constexpr std::int64_t kPrerollFrames = 1024;

/// Rates come from files. These bound the input that one block of output can ask for.
constexpr std::int64_t kMaxRateRatio = 256;
constexpr std::int64_t kMaxPeriodFrames = 1 << 18;

/// The shortest stretch that is a whole number of frames at both rates.
struct Period
{
    Period(KRX::FrameRate inFrom, KRX::FrameRate inTo)
        : mInput(std::int64_t{inFrom.GetNumerator()} * inTo.GetDenominator()),
          mOutput(std::int64_t{inTo.GetNumerator()} * inFrom.GetDenominator())
    {
        const std::int64_t divisor = std::max<std::int64_t>(std::gcd(mInput, mOutput), 1);
        mInput /= divisor;
        mOutput /= divisor;
    }

    std::int64_t GetShorter() const { return std::min(mInput, mOutput); }
    std::int64_t GetLonger() const { return std::max(mInput, mOutput); }
    bool CanConvert() const { return GetShorter() > 0 && GetLonger() / GetShorter() < kMaxRateRatio; }

    std::int64_t mInput;
    std::int64_t mOutput;
};

/// inValue * inNumerator / inDenominator, rounded up.
std::int64_t ScaleUp(std::int64_t inValue, std::int64_t inNumerator, std::int64_t inDenominator)
{
    return static_cast<std::int64_t>((__int128_t{inValue} * inNumerator + inDenominator - 1) / inDenominator);
}

/// libsoxr sets up process-wide tables without a lock of its own.
std::mutex& GetSetupMutex()
{
    static KRX::Immortal<std::mutex> sMutex;
    return *sMutex;
}

using Converter = std::unique_ptr<soxr, decltype(&soxr_delete)>;

Converter MakeConverter(const Period& inPeriod, std::uint32_t inChannelCount)
{
    const soxr_io_spec_t planarFloats = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    // With its ordinary clock, libsoxr drifts over long audio between rates that have a long period.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_HI_PREC_CLOCK);
    soxr_error_t error = nullptr;

    const std::lock_guard lock(GetSetupMutex());
    Converter converter(soxr_create(static_cast<double>(inPeriod.mInput), static_cast<double>(inPeriod.mOutput),
                                    inChannelCount, &error, &planarFloats, &quality, nullptr),
                        &soxr_delete);
    if (error != nullptr)
        throw KRX::Exception(error);
    return converter;
}

/// Both kinds of resampler: one that is never positioned runs from the start.
class Resampler final : public KRX::Implements<IAudioResamplerSpecialized>
{
public:
    Resampler(const Period& inPeriod, std::uint32_t inChannelCount) : mPeriod(inPeriod), mChannelCount(inChannelCount)
    {
        if (inChannelCount == 0 || !inPeriod.CanConvert())
            throw KRX::Exception("This audio can't be resampled.");
    }

    std::int64_t SetPosition(std::int64_t inOutputFrame) override
    {
        // Only at the start of a period does an input frame fall on an output frame, as they do in a new converter.
        const std::int64_t target = std::max<std::int64_t>(inOutputFrame, 0);
        const std::int64_t leastPreroll = ScaleUp(kPrerollFrames, mPeriod.mOutput, mPeriod.GetShorter());
        const std::int64_t periods = std::max<std::int64_t>(target - leastPreroll, 0) / mPeriod.mOutput;

        mConverter.reset();
        mConsumed = 0;
        mProduced = 0;
        mPreroll = static_cast<std::uint32_t>(target - periods * mPeriod.mOutput);
        return periods * mPeriod.mInput;
    }

    std::uint32_t GetInputFramesNeeded(std::uint32_t inOutputFrames) const override
    {
        const std::int64_t total = ScaleUp(mProduced + mPreroll + inOutputFrames, mPeriod.mInput, mPeriod.mOutput) +
                                   ScaleUp(kLookAheadFrames, mPeriod.mInput, mPeriod.GetShorter());
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(total - mConsumed, 0, UINT32_MAX));
    }

    void Process(const AudioBuffer& inInput, AudioBuffer& outOutput, std::uint32_t inInputFrames,
                 std::uint32_t inOutputFrames) override
    {
        if (!Holds(inInput, inInputFrames) || !Holds(outOutput, inOutputFrames) ||
            inInputFrames < GetInputFramesNeeded(inOutputFrames))
            throw KRX::Exception("The resampler was given too little input or too little room.");
        if (!mConverter)
            mConverter = MakeConverter(mPeriod, mChannelCount);

        if (mPreroll == 0)
            return Convert(inInput, outOutput, inInputFrames, inOutputFrames);

        AudioBuffer discarded(mChannelCount, std::exchange(mPreroll, 0));
        Convert(inInput, discarded, inInputFrames, discarded.GetFrameCount());
        Convert(inInput, outOutput, 0, inOutputFrames);
    }

private:
    bool Holds(const AudioBuffer& inBuffer, std::uint32_t inFrames) const
    {
        return inBuffer.GetChannelCount() >= mChannelCount && inBuffer.GetFrameCount() >= inFrames;
    }

    /// libsoxr takes all the input, and converts no more of it than the output needs.
    void Convert(const AudioBuffer& inInput, AudioBuffer& outOutput, std::uint32_t inInputFrames,
                 std::uint32_t inOutputFrames)
    {
        std::size_t produced = 0;
        const soxr_error_t error = soxr_process(mConverter.get(), inInput.GetChannels(), inInputFrames, nullptr,
                                                outOutput.GetChannels(), inOutputFrames, &produced);
        if (error != nullptr || produced != inOutputFrames)
            throw KRX::Exception(error != nullptr ? error : "The resampler fell short of output.");
        mConsumed += inInputFrames;
        mProduced += inOutputFrames;
    }

    const Period mPeriod;
    const std::uint32_t mChannelCount;
    Converter mConverter{nullptr, &soxr_delete}; ///< Made by the first Process after each positioning.
    std::int64_t mConsumed = 0;
    std::int64_t mProduced = 0;
    std::uint32_t mPreroll = 0; ///< Output frames that have yet to be made and thrown away.
};
} // namespace

namespace AudioResamplerFactory
{
bool IsResamplerAvailable(KRX::FrameRate inFrom, KRX::FrameRate inTo)
{
    return Period(inFrom, inTo).CanConvert();
}

KRX::InterfaceRef<IAudioResampler> CreateAudioResampler(KRX::FrameRate inFrom, KRX::FrameRate inTo,
                                                        std::uint32_t inChannelCount)
{
    return KRX::MakeRef<Resampler>(Period(inFrom, inTo), inChannelCount);
}

bool IsSpecializedResamplerAvailable(KRX::FrameRate inFrom, KRX::FrameRate inTo)
{
    const Period period(inFrom, inTo);
    return period.CanConvert() && period.GetLonger() <= kMaxPeriodFrames;
}

KRX::InterfaceRef<IAudioResamplerSpecialized> CreateSpecializedResampler(KRX::FrameRate inFrom, KRX::FrameRate inTo,
                                                                         std::uint32_t inChannelCount)
{
    if (!IsSpecializedResamplerAvailable(inFrom, inTo))
        throw KRX::Exception("This audio can be resampled only from its start.");
    return KRX::MakeRef<Resampler>(Period(inFrom, inTo), inChannelCount);
}
} // namespace AudioResamplerFactory
} // namespace SNW
