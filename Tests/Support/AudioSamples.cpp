/*
 * Computes test samples from channel and frame numbers and writes them as WAV files. WriteWav
 * makes the header from sizes known beforehand, then encodes frame after frame into a buffer that
 * it empties to disk in pieces. Append writes the numbers, for header fields and samples alike.
 */
#include "Tests/Support/AudioSamples.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace Testing
{
namespace
{
void Append(std::string& ioBytes, std::int64_t inValue, int inByteCount)
{
    // Low byte first, as WAV wants it, whatever the byte order of the host: 0x1234 in two bytes
    // becomes 34 12.
    for (int i = 0; i < inByteCount; ++i)
        ioBytes.push_back(static_cast<char>(inValue >> (8 * i)));
}

int GetSampleBytes(WavEncoding inEncoding)
{
    return inEncoding == WavEncoding::kInt16 ? 2 : inEncoding == WavEncoding::kInt24 ? 3 : 4;
}

std::int64_t Encode(float inSample, WavEncoding inEncoding)
{
    if (inEncoding == WavEncoding::kFloat32)
        return std::bit_cast<std::uint32_t>(inSample);
    // Positive full scale does not fit: in 16 bits, 1.0 gives 32768 and is held at 32767, while
    // -1.0 gives exactly -32768.
    const double fullScale = 1 << (8 * GetSampleBytes(inEncoding) - 1);
    return std::llround(std::clamp(inSample * fullScale, -fullScale, fullScale - 1));
}

std::string MakeHeader(const TestAudio& inAudio, WavEncoding inEncoding, std::int64_t inDataBytes)
{
    constexpr int kHeaderBytesAfterSize = 36, kFormatBytes = 16, kIntegerTag = 1, kFloatTag = 3;
    const std::int64_t frameBytes = inAudio.mChannels * GetSampleBytes(inEncoding);

    std::string header = "RIFF";
    // An odd data chunk is followed by a padding byte that counts here but not in the chunk's own
    // size. One mono frame of 24 bits has 3 data bytes, so this field holds 40.
    Append(header, kHeaderBytesAfterSize + inDataBytes + inDataBytes % 2, 4);
    header += "WAVEfmt ";
    Append(header, kFormatBytes, 4);
    Append(header, inEncoding == WavEncoding::kFloat32 ? kFloatTag : kIntegerTag, 2);
    Append(header, inAudio.mChannels, 2);
    Append(header, inAudio.mRate, 4);
    Append(header, inAudio.mRate * frameBytes, 4);
    Append(header, frameBytes, 2);
    Append(header, 8 * GetSampleBytes(inEncoding), 2);
    header += "data";
    Append(header, inDataBytes, 4);
    return header;
}
} // namespace

float NoiseSample(std::int32_t inChannel, std::int64_t inFrame)
{
    constexpr std::uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;
    // The factor 64 keeps channels 0 to 63 of neighbouring frames apart before the mixing. The
    // products may overflow, which for unsigned numbers just wraps around.
    std::uint64_t bits = (static_cast<std::uint64_t>(inFrame) * 64 + inChannel + 1) * kGoldenRatio;
    bits = (bits ^ bits >> 32) * kGoldenRatio;
    // The top 16 bits, taken as a signed number, give a value from -1 to just below 1.
    return static_cast<std::int16_t>(bits >> 48) / 32768.0F;
}

SampleFunction Tone(double inHertz, double inRate, double inAmplitude)
{
    return [=](std::int32_t, std::int64_t inFrame)
    { return static_cast<float>(inAmplitude * std::sin(2 * std::numbers::pi * inHertz * inFrame / inRate)); };
}

KRX::String WriteWav(const KRX::String& inPath, const TestAudio& inAudio, WavEncoding inEncoding)
{
    constexpr std::size_t kPieceBytes = 1 << 16;
    const int sampleBytes = GetSampleBytes(inEncoding);
    const std::int64_t dataBytes = inAudio.mFrames * inAudio.mChannels * sampleBytes;

    const std::filesystem::path path = inPath;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary);
    // Throws at once if the file could not be opened, and later if a write fails.
    file.exceptions(std::ios::failbit | std::ios::badbit);

    std::string bytes = MakeHeader(inAudio, inEncoding, dataBytes);
    for (std::int64_t frame = 0; frame < inAudio.mFrames; ++frame)
    {
        for (std::int32_t channel = 0; channel < inAudio.mChannels; ++channel)
            Append(bytes, Encode(inAudio.mSample(channel, frame), inEncoding), sampleBytes);
        if (bytes.size() >= kPieceBytes)
        {
            file << bytes;
            bytes.clear();
        }
    }
    bytes.append(dataBytes % 2, '\0');
    file << bytes << std::flush;
    return inPath;
}
} // namespace Testing
