/*
 * Writes sound files with libsndfile, imports them through the library's example plug-ins and
 * compares what comes back with libsndfile's own decoding of the same file. Write makes a file of
 * noise, Import opens it as a clip, Read or a sequential stream fills a buffer, and Holds compares
 * that buffer with the output of Decode. Trims and size questions go through GetInstance straight
 * to the plug-in instance, with records that MakeRange fills. Counts of open descriptors and
 * folder entries show what a closed clip, a refused file or a failed trim leaves behind.
 */
#include "KRXFoundation/StringUtils.h"
#include "QLN/Inc/Importer/IImporterInstance.h"
#include "QLN/Inc/Importer/IImporterPrivate.h"
#include "Sonwright/AudioBuffer.h"
#include "Sonwright/AudioSource.h"
#include "Tests/Support/FullDisk.h"
#include "Tests/Support/StartedLibrary.h"

#include <gtest/gtest.h>
#include <sndfile.hh>

#include <sys/stat.h>

namespace
{
using namespace Testing;
namespace fs = std::filesystem;

constexpr int kRate = 44'100;
constexpr std::int32_t kFrames = 40'000; // Several of the plug-in's pieces.

// A format to write, with the sample type that the imported clip must report. The name is both the
// file name in the media folder and the trace label, so two sounds of one name would overwrite
// each other.
struct Sound
{
    const char* mName;
    int mFormat;
    int mChannels;
    SNW::SampleType mSampleType;
};

constexpr Sound kStereoWav{"16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, SNW::SampleType::kInt16};
constexpr Sound kStereoFlac{"16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, SNW::SampleType::kInt16};
constexpr Sound kVorbis{"Vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, SNW::SampleType::kCompressed};
constexpr Sound kUnseekable{"Gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1, SNW::SampleType::kCompressed};
// A trim of these must give back identical samples. Between them they cover 1, 2, 3 and 6
// channels, both byte orders and an extension in capitals.
const std::vector<Sound> kLosslessSounds{
    kStereoWav,
    kStereoFlac,
    {"8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, SNW::SampleType::kUInt8},
    {"Six.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6, SNW::SampleType::kInt16},
    {"32.WAV", SF_FORMAT_RF64 | SF_FORMAT_PCM_32, 2, SNW::SampleType::kInt32},
    {"Float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 3, SNW::SampleType::kFloat32},
    {"16.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, SNW::SampleType::kInt16BigEndian},
    {"24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, SNW::SampleType::kInt24BigEndian},
    {"24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, SNW::SampleType::kInt24},
};

/// All of a file as libsndfile itself decodes it, channels interleaved.
template <class Sample>
std::vector<Sample> Decode(const fs::path& inPath)
{
    SndfileHandle file(inPath.c_str());
    // The vector counts single samples while readf counts frames, so 40,000 stereo frames need
    // 80,000 elements.
    std::vector<Sample> samples(file.frames() * file.channels());
    EXPECT_EQ(file.readf(samples.data(), file.frames()), file.frames());
    return samples;
}

std::ptrdiff_t CountEntries(const fs::path& inFolder)
{
    return std::distance(fs::directory_iterator(inFolder), {});
}

/// How many of the process's descriptors lead into the folder.
int CountOpenFiles(const fs::path& inFolder)
{
    int count = 0;
    std::error_code ignored;
    // Each entry here is a symbolic link to what the descriptor has open. A link that can't be
    // read gives an empty path, which matches no folder. Only files directly in the folder count,
    // not those in its subfolders.
    for (const fs::directory_entry& descriptor : fs::directory_iterator("/proc/self/fd"))
        count += fs::read_symlink(descriptor, ignored).parent_path() == inFolder ? 1 : 0;
    return count;
}

testing::AssertionResult Holds(const SNW::AudioBuffer& inBuffer, const std::vector<float>& inSamples,
                               std::int64_t inFirstFrame)
{
    for (std::uint32_t channel = 0; channel < inBuffer.GetChannelCount(); ++channel)
    {
        for (std::uint32_t i = 0; i < inBuffer.GetFrameCount(); ++i)
        {
            // The sum is signed 64-bit, so frames before the start give a negative index instead
            // of wrapping round. With two channels, frame -1 of channel 1 gives -2 + 1 = -1, which
            // is still outside.
            const std::int64_t index = (inFirstFrame + i) * inBuffer.GetChannelCount() + channel;
            // Outside the file the wanted value is exactly 0. The comparison below has no
            // tolerance, because both sides should hold the same decoded floats.
            const float wanted = index >= 0 && index < std::ssize(inSamples) ? inSamples[index] : 0;
            if (inBuffer.GetChannel(channel)[i] != wanted)
                return testing::AssertionFailure() << "frame " << inFirstFrame + i << " of channel " << channel;
        }
    }
    return testing::AssertionSuccess();
}

class SoundFileImporter : public testing::Test
{
protected:
    SoundFileImporter()
    {
        mLibrary.LoadExamplePlugins();
        fs::create_directory(mFolder);
    }

    /// Noise that uses every bit of a sample.
    fs::path Write(const Sound& inSound, std::int32_t inFrames = kFrames) const
    {
        std::vector<double> samples(inFrames * inSound.mChannels);
        // The second noise is divided by 65,536, two to the 16th, so it fills the bits below those
        // of a 16-bit sample. With noise between -1 and 1 the sum stays just above 0.9 at most and
        // doesn't clip.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = NoiseSample(0, i) * 0.9 + NoiseSample(1, i) / 65'536;
        const fs::path path = mFolder / inSound.mName;
        // The handle is a temporary that is destroyed at the end of this statement. That closes
        // the file, so it is complete before the path is returned and a test imports it.
        SndfileHandle(path.c_str(), SFM_WRITE, inSound.mFormat, inSound.mChannels, kRate)
            .writef(samples.data(), inFrames);
        return path;
    }

    // Passes the name on as its raw bytes, since OpensEveryFileName has one that is not valid
    // UTF-8.
    Imported Import(const fs::path& inPath) { return mLibrary.Import(KRX::MakeString(inPath.native())); }

    static KRX::Result Read(const Imported& inClip, SNW::AudioBuffer& ioBuffer, std::int64_t inFirstFrame)
    {
        // Filling with 1 first makes a frame that the read left alone differ from the silence that
        // Holds wants outside the file.
        for (std::uint32_t channel = 0; channel < ioBuffer.GetChannelCount(); ++channel)
            std::ranges::fill(ioBuffer.GetChannel(channel), 1.0F);
        return inClip.GetAudio<SNW::IAudioSource>()->GetAudio({}, ioBuffer,
                                                              KRX::Time::FromFrames(inFirstFrame, {kRate, 1}), false);
    }

    static KRX::InterfaceRef<QLN::IImporterInstance> GetInstance(const Imported& inClip)
    {
        return inClip.As<QLN::IImporterPrivate>()->GetInstance(0);
    }

    // Works for the trim, trim range and size records alike, since they share these field names. A
    // scale of kRate with a sample size of 1 makes both the in-point and the duration count in
    // audio frames. All other fields stay zero.
    template <class Record>
    static Record MakeRange(const Imported& inClip, std::int32_t inInPoint, std::int32_t inDuration)
    {
        Record record{};
        record.mPrivateData = GetInstance(inClip)->GetPrivateData();
        record.mInPoint = inInPoint;
        record.mDuration = inDuration;
        record.mScale = kRate;
        record.mSampleSize = 1;
        return record;
    }

    static std::int32_t Trim(const Imported& inClip, const fs::path& inDestination, std::int32_t inInPoint,
                             std::int32_t inDuration, ImporterProgressCallback inProgress = nullptr)
    {
        // The record only points to these characters, so the string has to live until the selector
        // has returned.
        const KRX::String destination = inDestination.u16string();
        auto record = MakeRange<TrimFileRecord>(inClip, inInPoint, inDuration);
        record.mDestinationPath = destination.c_str();
        record.mProgress = inProgress;
        return GetInstance(inClip)->CallFileAccessSelector({}, record);
    }

    // Must be declared before mFolder, whose initializer uses it.
    StartedLibrary mLibrary;
    const fs::path mFolder = mLibrary / "Media";
};

// Both random reads and their edges are checked, and a read that lies partly or wholly outside the
// file must still succeed.
TEST_F(SoundFileImporter, ReadsAnywhereBitForBitWithSilenceOutside)
{
    std::vector<Sound> sounds = kLosslessSounds;
    sounds.insert(sounds.end(), {kVorbis, kUnseekable});
    for (const Sound& sound : sounds)
    {
        SCOPED_TRACE(sound.mName);
        const fs::path path = Write(sound);
        const std::vector<float> samples = Decode<float>(path);
        const Imported clip = Import(path);
        ASSERT_EQ(clip.mResult, kKRNoError);
        EXPECT_EQ(clip.GetAudio<SNW::IAudioSource>()->GetSampleType(), sound.mSampleType);
        // The expected length comes from libsndfile's decoding and not from kFrames, so it would
        // also suit a codec that pads its last block.
        EXPECT_EQ(clip.GetAudio<KWK::ISource>()->GetDuration().ToFrame64({kRate, 1}),
                  std::ssize(samples) / sound.mChannels);

        SNW::AudioBuffer buffer(sound.mChannels, 33'001);
        // The second read starts where the first one ended and runs past the end, with 6,999 real
        // frames and then silence. The last one, from 6,999, ends exactly on frame 39,999. The
        // reads from 80,000 and -80,000 touch no audio at all.
        for (const std::int64_t first : {0, 33'001, 1234, kFrames - 1, -5, 20'000, 2 * kFrames, -2 * kFrames, 6999})
        {
            EXPECT_EQ(Read(clip, buffer, first), kKRNoError) << first;
            EXPECT_TRUE(Holds(buffer, samples, first)) << first;
        }
    }
}

TEST_F(SoundFileImporter, LongVorbisFileIsEnteredAtTheExactFrame)
{
    constexpr std::int32_t kLongFrames = 1'300'000; // Long enough to be jumped into, not just decoded from its start.
    // The sample type can stay empty because Write doesn't look at it.
    const fs::path path = Write({"Long.ogg", kVorbis.mFormat, 1, {}}, kLongFrames);
    const std::vector<float> samples = Decode<float>(path);
    const Imported clip = Import(path);

    SNW::AudioBuffer buffer(1, 500);
    // The order mixes jumps back, long jumps ahead and a short one: the read at 200,001 ends at
    // 200,501, only 9,499 frames before 210,000. The first read has 100 real frames and 400 of
    // silence.
    for (const std::int64_t first : {kLongFrames - 100, 200'001, 210'000, 260'000, 50'000, kLongFrames - 3000, 3})
    {
        EXPECT_EQ(Read(clip, buffer, first), kKRNoError) << first;
        EXPECT_TRUE(Holds(buffer, samples, first)) << first;
    }
}

// The sequential stream must keep its own position while random reads move about in the same file
// and while the file is closed and opened again.
TEST_F(SoundFileImporter, ReadInOrderGoesOnAfterARandomReadAndAfterItsFileWasClosed)
{
    for (const Sound& sound : {kStereoWav, kStereoFlac, kVorbis, kUnseekable})
    {
        SCOPED_TRACE(sound.mName);
        const fs::path path = Write(sound);
        const std::vector<float> samples = Decode<float>(path);
        const Imported clip = Import(path);
        const auto stream = clip.GetAudio<SNW::ISequentialAudioSource>();
        EXPECT_EQ(stream->PrefersSequentialRead(), sound.mFormat != kUnseekable.mFormat);

        SNW::AudioBuffer buffer(sound.mChannels, 15'000);
        // A first frame of 0 also asks the stream to start over, so the third read tests a rewind.
        // The read at 30,000 is silent after 10,000 frames, and the one at 45,000 is all silence
        // yet no error.
        for (const std::int64_t first : {0, 15'000, 0, 15'000, 30'000, 45'000})
        {
            EXPECT_EQ(stream->GetNextAudio({}, buffer, first == 0), kKRNoError);
            EXPECT_TRUE(Holds(buffer, samples, first));
            // Has to come after the comparison, because it overwrites the buffer. The single
            // descriptor counted next shows that the stream and random reads share one open file.
            Read(clip, buffer, 77);
            EXPECT_EQ(CountOpenFiles(mFolder), 1);
            clip.As<TWL::IMediaFile>()->Quiet();
            EXPECT_EQ(CountOpenFiles(mFolder), 0);
        }
    }
}

TEST_F(SoundFileImporter, AudioThatEndsBeforeItsDeclaredLengthIsAFailure)
{
    for (const Sound& sound : {kStereoWav, kStereoFlac})
    {
        SCOPED_TRACE(sound.mName);
        const fs::path path = Write(sound);
        const std::vector<float> samples = Decode<float>(path);
        const Imported clip = Import(path);
        // Cut only after the import, so the clip still has the full length while about half of the
        // audio is gone. In the WAV file some 20,000 frames remain: a read of 10,000 from 15,000
        // crosses the new end, one from 25,000 lies behind it, and one from 0 is whole.
        fs::resize_file(path, fs::file_size(path) / 2);

        SNW::AudioBuffer buffer(sound.mChannels, 10'000);
        EXPECT_TRUE(KRX::ResultFailed(Read(clip, buffer, 15'000)));
        EXPECT_TRUE(KRX::ResultFailed(Read(clip, buffer, 25'000))) << "also when the file is opened anew";
        EXPECT_EQ(Read(clip, buffer, 0), kKRNoError);
        EXPECT_TRUE(Holds(buffer, samples, 0));

        clip.As<TWL::IMediaFile>()->Quiet();
        EXPECT_TRUE(KRX::ResultFailed(Read(clip, buffer, 25'000))) << "and after it was closed";
    }
}

// Quiet lets go of the file, so the next read has to open it again and finds two channels where
// the clip was imported with one. It must fail instead of treating stereo data as mono.
TEST_F(SoundFileImporter, FileThatGainedChannelsWhileClosedIsNotRead)
{
    const Imported clip = mLibrary.Import(WriteWav(mLibrary / "a.wav", {.mChannels = 1, .mRate = kRate}));
    clip.As<TWL::IMediaFile>()->Quiet();
    WriteWav(mLibrary / "a.wav", {.mChannels = 2, .mRate = kRate});
    SNW::AudioBuffer buffer(1, 100);
    EXPECT_TRUE(KRX::ResultFailed(Read(clip, buffer, 0)));
}

TEST_F(SoundFileImporter, WhatIsNoSoundFileIsRefusedAndLeftClosed)
{
    WriteFile(mFolder / "Empty.wav", "");
    WriteFile(mFolder / "Garbage.flac", std::string(5000, '\x5A'));
    // Thirty bytes end inside the format chunk, which runs from byte 12 to byte 36 in a plain PCM
    // WAV file.
    WriteFile(mFolder / "Header.wav", ReadFile(Write(kStereoWav)).substr(0, 30));
    // The length is given because the literal holds zero bytes, at the first of which the
    // constructor without a length would stop.
    const std::string listThatStepsBack("LIST\x14\0\0\0INFOabcd\xF8\xFF\xFF\xFFzzzzzzzz", 28);
    WriteFile(mFolder / "Endless.wav", ReadFile(Write(kStereoWav)).insert(36, listThatStepsBack));
    Write({"Foreign.wav", SF_FORMAT_AU | SF_FORMAT_PCM_16, 1, {}});
    fs::create_directory(mFolder / "Folder.wav");
    // Opening a pipe to read normally blocks until somebody writes to it, so an importer that
    // simply opened this one would hang the test.
    ASSERT_EQ(mkfifo((mFolder / "Pipe.wav").c_str(), S_IRWXU), 0);

    for (const char* name :
         {"Empty.wav", "Garbage.flac", "Header.wav", "Endless.wav", "Foreign.wav", "Folder.wav", "Pipe.wav", "No.wav"})
        EXPECT_EQ(Import(mFolder / name).mResult, kKRFileNotSupported) << name;
    EXPECT_EQ(CountOpenFiles(mFolder), 0);
}

TEST_F(SoundFileImporter, OpensEveryFileName)
{
    // The second half of the disc's surrogate pair looks like the escape of a byte.
    for (const char* name : {"Take 1 – Überlänge.wav", "\U0001F4BF.wav", "Latin-1 \xE9\xFF.wav"})
    {
        // The contents are those of a good WAV file, so only the name can make an import fail. In
        // UTF-16 the disc is D83D DCBF, and the last name has bytes that are not UTF-8.
        fs::copy_file(SourceFolder() / "TestFiles/Test.wav", mFolder / name);
        EXPECT_EQ(Import(mFolder / name).mResult, kKRNoError) << name;
    }
}

// The range covers frames 1,001 to 21,002. The copy's name has no extension, so its format must
// come from the source.
TEST_F(SoundFileImporter, TrimmedCopyHoldsExactlyTheRangeAndHasTheEstimatedSize)
{
    constexpr std::int32_t kIn = 1001, kLength = 20'002;
    for (const Sound& sound : kLosslessSounds)
    {
        SCOPED_TRACE(sound.mName);
        const fs::path source = Write(sound), copy = mFolder / "Copy";
        const Imported clip = Import(source);
        ASSERT_EQ(Trim(clip, copy, kIn, kLength), kImportResultOk);

        // Doubles hold every 32-bit sample exactly, which floats with their 24-bit precision could
        // not.
        const std::vector<double> samples = Decode<double>(source);
        const auto first = samples.begin() + kIn * sound.mChannels;
        EXPECT_TRUE(Decode<double>(copy) == std::vector(first, first + kLength * sound.mChannels));
        EXPECT_EQ(SndfileHandle(copy.c_str()).format(), sound.mFormat);

        // A duration of 0 asks for the whole file, whose size must be exact, while the estimate
        // for a range may be one percent off.
        auto range = MakeRange<SizeRecord>(clip, kIn, kLength), whole = MakeRange<SizeRecord>(clip, 0, 0);
        EXPECT_EQ(GetInstance(clip)->CalculateSizes({}, range), kImportResultOk);
        EXPECT_EQ(GetInstance(clip)->CalculateSizes({}, whole), kImportResultOk);
        EXPECT_NEAR(range.mSize, fs::file_size(copy), fs::file_size(copy) / 100);
        EXPECT_EQ(whole.mSize, static_cast<std::int64_t>(fs::file_size(source)));
    }
}

TEST_F(SoundFileImporter, OnlyLosslessAudioThatExistsCanBeTrimmed)
{
    const Imported clip = Import(Write(kStereoWav));
    // Ten frames are left from 39,990, so the duration of 100 shrinks to 10 and the call still
    // succeeds.
    auto overTheEnd = MakeRange<TrimRangeRecord>(clip, kFrames - 10, 100);
    EXPECT_EQ(GetInstance(clip)->CalculateTrimRange({}, overTheEnd), kImportResultOk);
    EXPECT_EQ(overTheEnd.mTrimmedDuration, 10);

    // These start just behind the last frame, start before the first one, or hold nothing.
    for (const auto& [in, length] : {std::pair{kFrames, 1}, {-1, 10}, {0, 0}})
        EXPECT_EQ(Trim(clip, mFolder / "Copy", in, length), kImportResultCannotTrim) << in;
    EXPECT_EQ(Trim(Import(Write(kVorbis)), mFolder / "Copy", 0, 10), kImportResultCannotTrim);
    EXPECT_FALSE(fs::exists(mFolder / "Copy"));
}

TEST_F(SoundFileImporter, FailedTrimLeavesEveryFileAsItWas)
{
    const fs::path source = Write(kStereoFlac), older = mFolder / "Older", locked = mFolder / "Locked";
    const std::string bytes = ReadFile(source);
    const Imported clip = Import(source);
    ASSERT_EQ(Trim(clip, older, 0, kFrames), kImportResultOk);
    // Measured before the file is overwritten with a short text, because the full-disk cases below
    // need the size of a whole copy.
    const std::uintmax_t wholeSize = fs::file_size(older);
    WriteFile(older, "older");
    WriteFile(locked, "locked");
    fs::permissions(locked, fs::perms::owner_read);
    fs::create_symlink(source, mFolder / "Link");

    // The source itself, a link to it, a read-only file, a path in a folder that doesn't exist,
    // and a folder.
    for (const fs::path& destination : {source, mFolder / "Link", locked, mFolder / "Missing/Copy", mFolder})
        EXPECT_EQ(Trim(clip, destination, 0, 10), kImportResultGeneralFailure) << destination;
    // Returning 0 cancels. The call with nothing done goes on, and the first one that reports
    // progress stops the trim.
    const auto stopHalfway = [](std::int32_t inDone, std::int32_t, void*) -> std::uint32_t { return inDone == 0; };
    EXPECT_EQ(Trim(clip, older, 0, kFrames, stopHalfway), kImportResultCancelled);

    // The disk fills up in the middle, and with the encoder's very last block.
    for (const rlim_t room : {wholeSize / 2, wholeSize - 1})
    {
        // Needs a name, since a temporary would already be gone when the trim starts.
        const FullDisk fullDisk(room);
        EXPECT_EQ(Trim(clip, older, 0, kFrames), kImportResultGeneralFailure) << room;
    }

    EXPECT_TRUE(ReadFile(source) == bytes);
    EXPECT_EQ(ReadFile(older) + ReadFile(locked), "olderlocked");
    // The source, Older, Locked and Link. A fifth entry would be a partial or temporary file that
    // a failed trim had left.
    EXPECT_EQ(CountEntries(mFolder), 4);
}
} // namespace
