#include "SoundFile.h"

#include "SDK/ImporterSDK.h"
#include "WavLists.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Examples
{
namespace
{
/// Large enough to make the system call cheap, and small enough to be converted while it is still in the cache.
constexpr std::size_t kPieceBytes = std::size_t{64} * 1024;

template <class Sample>
constexpr std::int64_t kPieceSamples = kPieceBytes / sizeof(Sample);

/// As many packets as a page can hold, each of the longest kind.
constexpr std::int64_t kMaxVorbisPageFrames = std::int64_t{255} * 4096;

constexpr std::array kContainers{SF_FORMAT_WAV,  SF_FORMAT_WAVEX, SF_FORMAT_RF64,
                                 SF_FORMAT_AIFF, SF_FORMAT_FLAC,  SF_FORMAT_OGG};

/// A power of two, so the product is exactly the float that libsndfile would give.
float ToFloat(short inSample)
{
    return static_cast<float>(inSample) * (1.0F / 32768);
}

float ToFloat(float inSample)
{
    return inSample;
}

/// Mono and stereo have loops of their own, whose fixed strides let the compiler use vector instructions.
template <class Sample>
void Deinterleave(const Sample* inSamples, int inChannelCount, std::int64_t inFrameCount, float* const* outChannels,
                  std::int64_t inOffset)
{
    float* const first = outChannels[0] + inOffset;
    if (inChannelCount == 1)
    {
        for (std::int64_t i = 0; i < inFrameCount; ++i)
            first[i] = ToFloat(inSamples[i]);
    }
    else if (inChannelCount == 2)
    {
        float* const second = outChannels[1] + inOffset;
        for (std::int64_t i = 0; i < inFrameCount; ++i)
        {
            first[i] = ToFloat(inSamples[2 * i]);
            second[i] = ToFloat(inSamples[2 * i + 1]);
        }
    }
    else
    {
        for (int channel = 0; channel < inChannelCount; ++channel)
        {
            float* const plane = outChannels[channel] + inOffset;
            for (std::int64_t i = 0; i < inFrameCount; ++i)
                plane[i] = ToFloat(inSamples[i * inChannelCount + channel]);
        }
    }
}
} // namespace

SoundHandle OpenSound(int inDescriptor, int inMode, SF_INFO& ioInfo)
{
    // libsndfile keeps what went wrong with an opening in variables that all threads share.
    static std::mutex sMutex;
    const std::lock_guard lock(sMutex);
    return {sf_open_fd(inDescriptor, inMode, &ioInfo, SF_TRUE), sf_close};
}

SoundFile::SoundFile(std::string inPath) : mPath(std::move(inPath))
{
    mInfo = Open();
    const bool knowsItsLength = mInfo.frames >= 0 && mInfo.frames != SF_COUNT_MAX;
    // For MP3 in a WAV file, libsndfile only guesses the length.
    if (std::ranges::count(kContainers, GetContainer()) == 0 || !knowsItsLength ||
        GetEncoding() == SF_FORMAT_MPEG_LAYER_III)
        throw Failure(kImportResultFileNotSupported);
}

SF_INFO SoundFile::Open()
{
    mPosition = kLostPosition;

    // Without O_NONBLOCK, a named pipe would wait here for a writer.
    const int descriptor = open(mPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        throw Failure(kImportResultFileNotSupported);
    struct stat status = {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || HasEndlessList(descriptor))
    {
        close(descriptor);
        throw Failure(kImportResultFileNotSupported);
    }

    SF_INFO info{};
    SoundHandle sound = OpenSound(descriptor, SFM_READ, info);
    if (!sound || (mSound && info.channels != mInfo.channels))
        throw Failure(kImportResultFileNotSupported);
    mSound = std::move(sound);
    mByteCount = status.st_size;
    mPosition = 0;
    return info;
}

bool SoundFile::CanSeek() const
{
    // After a jump, an Opus decoder only comes close to the samples that it would have given.
    return mInfo.seekable && GetEncoding() != SF_FORMAT_OPUS;
}

void SoundFile::Seek(std::int64_t inFrame)
{
    if (inFrame == mPosition)
        return;
    if (mPosition == kLostPosition || (!CanSeek() && inFrame < mPosition))
        Open();

    if (GetEncoding() == SF_FORMAT_VORBIS)
    {
        // libsndfile misses the frame when it seeks into the last page, or a short way forward.
        const std::int64_t landing = std::clamp<std::int64_t>(mInfo.frames - kMaxVorbisPageFrames, 0, inFrame);
        if (inFrame < mPosition || landing - mPosition > kMaxVorbisPageFrames)
        {
            JumpTo(0);
            JumpTo(landing);
        }
    }
    else if (CanSeek())
        JumpTo(inFrame);
    SkipTo(inFrame);
}

void SoundFile::JumpTo(std::int64_t inFrame)
{
    Advance(inFrame - mPosition, sf_seek(Get(), inFrame, SEEK_SET) - mPosition);
}

void SoundFile::SkipTo(std::int64_t inFrame)
{
    std::array<float, kPieceSamples<float>> skipped;
    while (mPosition < inFrame)
    {
        const std::int64_t count = std::min(inFrame - mPosition, kPieceSamples<float> / mInfo.channels);
        Advance(count, Decode(skipped.data(), count));
    }
}

void SoundFile::Advance(std::int64_t inWanted, std::int64_t inRead)
{
    // Silence in the place of audio that the header promised would be cached as the clip's own.
    if (inRead != inWanted || sf_error(Get()) != SF_ERR_NO_ERROR)
    {
        mPosition = kLostPosition;
        throw Failure(kImportResultGeneralFailure);
    }
    mPosition += inRead;
}

template <class Sample>
void SoundFile::ReadPlanar(std::int64_t inFirstFrame, std::int64_t inFrameCount, float* const* outChannels,
                           std::int64_t inOffset)
{
    std::array<Sample, kPieceSamples<Sample>> piece;
    const std::int64_t pieceFrames = kPieceSamples<Sample> / mInfo.channels;
    for (std::int64_t done = 0; done < inFrameCount; done += pieceFrames)
    {
        const std::int64_t count = std::min(pieceFrames, inFrameCount - done);
        ReadInterleaved(inFirstFrame + done, count, piece.data());
        Deinterleave(piece.data(), mInfo.channels, count, outChannels, inOffset + done);
    }
}

void SoundFile::Read(std::int64_t inFirstFrame, std::int64_t inFrameCount, float* const* outChannels)
{
    const std::int64_t before = -std::clamp<std::int64_t>(inFirstFrame, -inFrameCount, 0);
    const std::int64_t first = std::clamp<std::int64_t>(inFirstFrame, 0, mInfo.frames);
    const std::int64_t count = std::min<std::int64_t>(inFrameCount - before, mInfo.frames - first);

    if (GetEncoding() == SF_FORMAT_PCM_16)
        ReadPlanar<short>(first, count, outChannels, before);
    else
        ReadPlanar<float>(first, count, outChannels, before);

    for (int channel = 0; channel < mInfo.channels; ++channel)
    {
        std::fill_n(outChannels[channel], before, 0.0F);
        std::fill(outChannels[channel] + before + count, outChannels[channel] + inFrameCount, 0.0F);
    }
}
} // namespace Examples
