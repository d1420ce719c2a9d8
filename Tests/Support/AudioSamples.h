#pragma once

#include "KRXFoundation/String.h"

#include <cstdint>
#include <functional>

namespace Testing
{
using SampleFunction = std::function<float(std::int32_t inChannel, std::int64_t inFrame)>;

/// Noise that depends on the channel and the frame alone, so that a sample in the wrong place shows. Every value is
/// exact in 16 bits.
float NoiseSample(std::int32_t inChannel, std::int64_t inFrame);

/// The same sine in every channel.
SampleFunction Tone(double inHertz, double inRate, double inAmplitude = 0.5);

/// Audio that a test makes up, for a WAV file or a scripted plug-in.
struct TestAudio
{
    std::int32_t mChannels = 2;
    std::int32_t mRate = 48'000;
    std::int64_t mFrames = 48'000;
    SampleFunction mSample = NoiseSample;
};

enum class WavEncoding
{
    kInt16,
    kInt24,
    kFloat32,
};

/// Makes or replaces the file, and gives its path back: `Import(WriteWav(library / "a.wav", {.mRate = 44'100}))`.
KRX::String WriteWav(const KRX::String& inPath, const TestAudio& inAudio = {},
                     WavEncoding inEncoding = WavEncoding::kInt16);
} // namespace Testing
