/*
 * Checks, estimates and writes trimmed copies of lossless sound files. GetKeptRange turns the
 * host's times into frames for all three jobs, so that they agree on what is kept.
 * WriteTrimmedCopy fills a temporary file piece by piece, closes the encoder, reads the result
 * back and only then renames it to the destination. Failures are thrown, and the temporary file's
 * destructor cleans up on the way out.
 */
#include "Trim.h"

#include "Common/NativePath.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

namespace Examples
{
namespace
{
namespace fs = std::filesystem;

// Also the step between two progress calls, and so the longest stretch that a cancellation waits
// for.
constexpr std::int64_t kPieceFrames = 16'384;

struct FrameRange
{
    std::int64_t mFirst = 0;
    std::int64_t mCount = 0;
};

/// Zero for an encoding that loses something.
int GetLosslessSampleBytes(const SoundFile& inFile)
{
    switch (inFile.GetEncoding())
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

/// The frames that a trim to the record's range keeps.
template <class Record>
FrameRange GetKeptRange(const SoundFile& inSource, const Record& inRecord)
{
    // The scale is a divisor below, so zero has to be refused first.
    if (GetLosslessSampleBytes(inSource) == 0 || inRecord.mScale <= 0 || inRecord.mInPoint < 0)
        throw Failure(kImportResultCannotTrim);
    const SF_INFO& info = inSource.GetInfo();
    // Widened to 64 bits before the product, and rounded down. At 48,000 Hz and scale 24, an in
    // point of 48 gives frame 96,000.
    const std::int64_t first = std::int64_t{inRecord.mInPoint} * info.samplerate / inRecord.mScale;
    const std::int64_t wanted = std::int64_t{inRecord.mDuration} * info.samplerate / inRecord.mScale;
    // With 100,000 frames in the source and a start at 96,000, at most 4,000 remain. A start at or
    // past the end leaves nothing and throws.
    const std::int64_t count = std::min<std::int64_t>(wanted, info.frames - first);
    if (count <= 0)
        throw Failure(kImportResultCannotTrim);
    return {first, count};
}

/// A new file beside its destination, which is removed again unless it is kept.
class PartialFile
{
public:
    // Being in the destination's directory keeps the later rename within one file system. O_EXCL
    // refuses a name that is already taken.
    explicit PartialFile(const fs::path& inDestination)
        : mDestination(inDestination),
          mPath(inDestination.parent_path() / (".trim-" + std::to_string(std::random_device()()))),
          mDescriptor(open(mPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kReadWriteForAll))
    {
        // The destructor doesn't run after a throw from here, which is right, as there is nothing
        // to close or remove.
        if (mDescriptor < 0)
            throw Failure(kImportResultGeneralFailure);
    }

    ~PartialFile()
    {
        close(mDescriptor);
        if (!mIsKept)
            unlink(mPath.c_str());
    }

    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // libsndfile closes the descriptor it is given, so it gets a duplicate. Duplicates share one
    // file position.
    int CopyDescriptor() const { return fcntl(mDescriptor, F_DUPFD_CLOEXEC, 0); }

    // The rename happens only after a successful fsync. If either fails, mIsKept stays false and
    // the destructor removes the file.
    void Keep()
    {
        // The user may delete the source next, so the copy has to be on the disk.
        mIsKept = fsync(mDescriptor) == 0 && rename(mPath.c_str(), mDestination.c_str()) == 0;
        if (!mIsKept)
            throw Failure(kImportResultGeneralFailure);
    }

private:
    static constexpr mode_t kReadWriteForAll = 0666;

    const fs::path mDestination;
    // Must stay above mDescriptor: members are initialised in this order, and opening needs the
    // path.
    const fs::path mPath;
    const int mDescriptor;
    bool mIsKept = false;
};

// A missing destination is fine. The permissions are checked because a rename would replace even a
// read-only file, and equivalent also finds the source behind another path or link.
void CheckDestination(const fs::path& inDestination, const fs::path& inSource)
{
    constexpr fs::perms kAnyWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const fs::file_status status = fs::status(inDestination);
    if (exists(status) && (!is_regular_file(status) || (status.permissions() & kAnyWrite) == fs::perms::none ||
                           equivalent(inDestination, inSource)))
        throw Failure(kImportResultGeneralFailure);
}

// The write function decides the sample type, which in turn picks the matching Decode in
// SoundFile.
template <class Sample>
void CopyFrames(SoundFile& ioSource, FrameRange inRange, SNDFILE* ioCopy,
                sf_count_t (*inWrite)(SNDFILE*, const Sample*, sf_count_t), const TrimFileRecord& inTrim)
{
    constexpr std::int32_t kPercent = 100;
    std::vector<Sample> piece(kPieceFrames * ioSource.GetInfo().channels);
    for (std::int64_t done = 0; done < inRange.mCount; done += kPieceFrames)
    {
        // For 40,000 frames the calls report 0, 40 and 81. An answer of zero cancels.
        const auto percent = static_cast<std::int32_t>(done * kPercent / inRange.mCount);
        if (inTrim.mProgress != nullptr && inTrim.mProgress(percent, kPercent, inTrim.mProgressContext) == 0)
            throw Failure(kImportResultCancelled);

        const std::int64_t count = std::min(kPieceFrames, inRange.mCount - done);
        ioSource.ReadInterleaved(inRange.mFirst + done, count, piece.data());
        if (inWrite(ioCopy, piece.data(), count) != count)
            throw Failure(kImportResultGeneralFailure);
    }
}

/// An encoder writes its last block when it is closed, and doesn't tell if that fails.
void CheckCopy(int inDescriptor, std::int64_t inFrameCount)
{
    SF_INFO info{};
    // The encoder's duplicate left the shared position elsewhere, and libsndfile starts reading
    // from where it is.
    lseek(inDescriptor, 0, SEEK_SET);
    const SoundHandle copy = OpenSound(inDescriptor, SFM_READ, info);
    std::vector<float> lastFrame(info.channels);
    if (!copy || info.frames != inFrameCount || sf_seek(copy.get(), inFrameCount - 1, SEEK_SET) < 0 ||
        sf_readf_float(copy.get(), lastFrame.data(), 1) != 1)
        throw Failure(kImportResultGeneralFailure);
}
} // namespace

void ValidateTrim(const SoundFile& inSource, TrimRangeRecord& ioRange)
{
    const FrameRange range = GetKeptRange(inSource, ioRange);
    ioRange.mTrimmedDuration = static_cast<std::int32_t>(range.mCount * ioRange.mScale / inSource.GetInfo().samplerate);
}

void EstimateSize(const SoundFile& inSource, SizeRecord& ioSize)
{
    const std::int64_t fileBytes = inSource.GetByteCount();
    // Zero for both means the whole file, which also gives lossy files a size, as GetKeptRange
    // isn't asked.
    if (ioSize.mInPoint == 0 && ioSize.mDuration == 0)
    {
        ioSize.mSize = fileBytes;
        return;
    }

    // The header stays as it is, and the audio shrinks in proportion, compressed or not.
    const SF_INFO& info = inSource.GetInfo();
    const double share = static_cast<double>(GetKeptRange(inSource, ioSize).mCount) / static_cast<double>(info.frames);
    const std::int64_t audioBytes =
        std::min<std::int64_t>(fileBytes, info.frames * info.channels * GetLosslessSampleBytes(inSource));
    // A 2,044-byte file with 1,000 mono 16-bit frames has 2,000 audio bytes, so keeping 250 frames
    // gives 44 + 500 = 544. A FLAC file smaller than its decoded audio counts as audio entirely.
    ioSize.mSize = fileBytes - audioBytes + std::llround(static_cast<double>(audioBytes) * share);
}

void WriteTrimmedCopy(SoundFile& ioSource, const TrimFileRecord& inTrim)
{
    const FrameRange range = GetKeptRange(ioSource, inTrim);
    const fs::path destination = ToNativePath(inTrim.mDestinationPath);
    CheckDestination(destination, ioSource.GetPath());

    PartialFile file(destination);
    SF_INFO info = ioSource.GetInfo();
    SoundHandle copy = OpenSound(file.CopyDescriptor(), SFM_WRITE, info);
    if (!copy)
        throw Failure(kImportResultGeneralFailure);

    // Each of the two types carries its kind of samples without rounding.
    if (ioSource.GetEncoding() == SF_FORMAT_FLOAT || ioSource.GetEncoding() == SF_FORMAT_DOUBLE)
        CopyFrames(ioSource, range, copy.get(), sf_writef_double, inTrim);
    else
        CopyFrames(ioSource, range, copy.get(), sf_writef_int, inTrim);

    // Closing writes what the encoder still holds, so it must come before the check.
    copy.reset();
    CheckCopy(file.CopyDescriptor(), range.mCount);
    file.Keep();
}
} // namespace Examples
