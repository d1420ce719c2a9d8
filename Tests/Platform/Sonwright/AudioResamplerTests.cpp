/*
 * Checks the sample rate converters by feeding them a 1 kHz tone and comparing the output with the
 * same tone computed directly at the target rate. ToneRun does both: Pull asks the resampler how
 * much input it needs, supplies just that and keeps the output, and GetError gives the largest
 * deviation. Since each output frame is compared with the ideal frame of the same number, a delay
 * counts as an error just as distortion does. The last test covers rates and buffer sizes that
 * have to be refused.
 */
#include "Sonwright/AudioBuffer.h"
#include "Sonwright/AudioResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace SNW
{
namespace
{
using namespace AudioResamplerFactory;
using KRX::FrameRate;

constexpr std::uint32_t kChannels = 2;

/// A hundred decibels below the tone.
constexpr double kMaxError = 1e-5;

struct Rates
{
    double mFrom;
    double mTo;
};

float Tone(std::uint32_t inChannel, std::int64_t inFrame, double inRate)
{
    // Takes whole cycles off before the sine, which keeps late frames precise: frame 72 at 48,000
    // gives 72,000 mod 48,000 = 24,000, half a cycle. The channel number shifts the phase, so
    // mixed-up channels show.
    const double cycles = std::fmod(1000.0 * static_cast<double>(inFrame), inRate) / inRate;
    return static_cast<float>(std::sin(2 * std::numbers::pi * cycles + inChannel));
}

/// Feeds a resampler the tone, exactly as much as it asks for, and gathers the output.
struct ToneRun
{
    void Pull(std::uint32_t inFrames)
    {
        AudioBuffer input(kChannels, mResampler.GetInputFramesNeeded(inFrames));
        for (std::uint32_t channel = 0; channel < kChannels; ++channel)
            for (std::int64_t frame = mInputFrame; float& sample : input.GetChannel(channel))
                sample = Tone(channel, frame++, mRates.mFrom);
        mInputFrame += input.GetFrameCount();

        AudioBuffer output(kChannels, inFrames);
        mResampler.Process(input, output, input.GetFrameCount(), inFrames);
        for (std::uint32_t channel = 0; channel < kChannels; ++channel)
            std::ranges::copy(output.GetChannel(channel), std::back_inserter(mOutput[channel]));
    }

    /// The tone starts abruptly, so the filters ring during its first 50 ms.
    double GetError(std::int64_t inFirstFrame) const
    {
        // Frames count from the start of the tone, not of the run: at 48,000 the first 2400 are
        // passed over, and a run that starts at 65,536 skips none.
        double error = 0;
        for (std::uint32_t channel = 0; channel < kChannels; ++channel)
            for (std::int64_t frame = inFirstFrame; const float sample : mOutput[channel])
                if (const float ideal = Tone(channel, frame++, mRates.mTo); frame > mRates.mTo / 20)
                    error = std::max<double>(error, std::abs(sample - ideal));
        return error;
    }

    IAudioResampler& mResampler;
    Rates mRates;
    std::int64_t mInputFrame = 0;
    std::array<std::vector<float>, kChannels> mOutput{};
};

TEST(AudioResampler, StreamIsCleanAndUndelayedHoweverItIsCut)
{
    for (const Rates rates : {Rates{44'100, 48'000}, Rates{48'000, 44'100}, Rates{192'000, 32'000},
                              Rates{8000, 192'000}, Rates{22'254, 48'000}, Rates{47'952.046875, 192'000}})
    {
        SCOPED_TRACE(testing::Message() << rates.mFrom << " to " << rates.mTo);
        const auto first = CreateAudioResampler(FrameRate(rates.mFrom), FrameRate(rates.mTo), kChannels);
        ToneRun whole{*first, rates};
        whole.Pull(30'000);
        EXPECT_LT(whole.GetError(0), kMaxError);

        const auto second = CreateAudioResampler(FrameRate(rates.mFrom), FrameRate(rates.mTo), kChannels);
        ToneRun pieces{*second, rates};
        // 50 rounds of 1 + 0 + 87 + 512 frames make the same 30,000. The outputs must match
        // exactly, so no cut may leave a trace.
        for (int round = 0; round < 50; ++round)
            for (const std::uint32_t frames : {1, 0, 87, 512})
                pieces.Pull(frames);
        EXPECT_TRUE(pieces.mOutput == whole.mOutput);
        EXPECT_EQ(pieces.mInputFrame, whole.mInputFrame);
    }
}

TEST(AudioResampler, SpecializedOneStartsAnywhereInPhaseAndForgetsThePast)
{
    for (const Rates rates : {Rates{44'100, 48'000}, Rates{96'000, 44'100}, Rates{8000, 48'000}, Rates{22'254, 48'000}})
    {
        const auto resampler = CreateSpecializedResampler(FrameRate(rates.mFrom), FrameRate(rates.mTo), kChannels);
        const auto readAt = [&](std::int64_t inFrame)
        {
            // SetPosition takes an output frame and returns the input frame to feed from, which
            // mustn't lie before the start of the stream.
            ToneRun run{*resampler, rates, resampler->SetPosition(inFrame)};
            EXPECT_GE(run.mInputFrame, 0);
            run.Pull(5000);
            EXPECT_LT(run.GetError(inFrame), kMaxError) << rates.mFrom << " to " << rates.mTo << " at " << inFrame;
            return run.mOutput;
        };

        // The jumps in between would leave old samples in the filters if SetPosition didn't clear
        // them, and the second reading could differ.
        const auto before = readAt(65'536);
        for (const std::int64_t frame : {5'000'000'001L, 0L, 7L, 20'011L})
            readAt(frame);
        EXPECT_TRUE(readAt(65'536) == before);
    }
}

TEST(AudioResampler, RefusesWhatItCannotDo)
{
    const FrameRate rate = KRX::kFrameRate_Audio48000;
    for (const FrameRate absurd : {FrameRate(), FrameRate(-48'000.0), FrameRate(1.0), FrameRate(2e9)})
    {
        EXPECT_FALSE(IsSpecializedResamplerAvailable(absurd, rate));
        EXPECT_THROW(CreateAudioResampler(absurd, rate, 1), KRX::Exception);
    }
    // The general resampler accepts this rate in the first test, but there is no specialized one
    // for it.
    EXPECT_FALSE(IsSpecializedResamplerAvailable(FrameRate(47'952.046875), rate));
    EXPECT_THROW(CreateSpecializedResampler(FrameRate(47'952.046875), rate, 1), KRX::Exception);

    const auto resampler = CreateAudioResampler(KRX::kFrameRate_Audio44100, rate, kChannels);
    // Process takes exactly the amount that GetInputFramesNeeded gave: one frame less or more is
    // refused, and so is an output with another channel count.
    const std::uint32_t needed = resampler->GetInputFramesNeeded(100);
    AudioBuffer input(kChannels, needed);
    AudioBuffer output(kChannels, 100);
    AudioBuffer mono(1, 100);
    EXPECT_THROW(resampler->Process(input, output, needed - 1, 100), KRX::Exception);
    EXPECT_THROW(resampler->Process(input, output, needed + 1, 100), KRX::Exception);
    EXPECT_THROW(resampler->Process(input, mono, needed, 100), KRX::Exception);
}
} // namespace
} // namespace SNW
