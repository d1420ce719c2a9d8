#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace Examples
{
/// Ends a call with this kImportResult number.
struct Failure : std::exception
{
    explicit Failure(std::int32_t inResult) : mResult(inResult) {}

    std::int32_t mResult;
};

using SoundHandle = std::unique_ptr<SNDFILE, int (*)(SNDFILE*)>;

/// Hands the descriptor over to libsndfile, which closes it, also when the answer is null.
SoundHandle OpenSound(int inDescriptor, int inMode, SF_INFO& ioInfo);

/// An open WAV, AIFF, FLAC or Ogg file. Whatever goes wrong throws a Failure. [one thread at a time]
class SoundFile
{
public:
    explicit SoundFile(std::string inPath);

    const std::string& GetPath() const { return mPath; }
    const SF_INFO& GetInfo() const { return mInfo; }
    int GetContainer() const { return mInfo.format & SF_FORMAT_TYPEMASK; }
    int GetEncoding() const { return mInfo.format & SF_FORMAT_SUBMASK; }
    std::int64_t GetByteCount() const { return mByteCount; }

    /// If not, a read before the last one decodes the file from its start again.
    bool CanSeek() const;

    /// Fills one array for each channel, with silence where the range lies outside the audio.
    void Read(std::int64_t inFirstFrame, std::int64_t inFrameCount, float* const* outChannels);

    /// Reads frames that all exist, with their channels interleaved, as short, int, float or double.
    template <class Sample>
    void ReadInterleaved(std::int64_t inFirstFrame, std::int64_t inFrameCount, Sample* outSamples)
    {
        Seek(inFirstFrame);
        Advance(inFrameCount, Decode(outSamples, inFrameCount));
    }

private:
    static constexpr std::int64_t kLostPosition = INT64_MAX;

    SF_INFO Open();
    void Seek(std::int64_t inFrame);
    void JumpTo(std::int64_t inFrame);
    void SkipTo(std::int64_t inFrame);
    void Advance(std::int64_t inWanted, std::int64_t inRead);

    template <class Sample>
    void ReadPlanar(std::int64_t inFirstFrame, std::int64_t inFrameCount, float* const* outChannels,
                    std::int64_t inOffset);

    sf_count_t Decode(short* outSamples, sf_count_t inCount) { return sf_readf_short(Get(), outSamples, inCount); }
    sf_count_t Decode(int* outSamples, sf_count_t inCount) { return sf_readf_int(Get(), outSamples, inCount); }
    sf_count_t Decode(float* outSamples, sf_count_t inCount) { return sf_readf_float(Get(), outSamples, inCount); }
    sf_count_t Decode(double* outSamples, sf_count_t inCount) { return sf_readf_double(Get(), outSamples, inCount); }
    SNDFILE* Get() const { return mSound.get(); }

    std::string mPath;
    SoundHandle mSound{nullptr, sf_close};
    SF_INFO mInfo{};
    std::int64_t mByteCount = 0;
    std::int64_t mPosition = 0; ///< The frame that the decoder gives next.
};
} // namespace Examples
