/// An importer for WAV, AIFF, FLAC and Ogg files. This file speaks the protocol; SoundFile and Trim do the work.

#include "Common/NativePath.h"
#include "SDK/ImporterSDK.h"
#include "SoundFile.h"
#include "Trim.h"

#include <array>
#include <optional>
#include <utility>

SDK_IMPORTER_RESOURCE(SDK_FOURCC('S', 'n', 'd', 'F'));

namespace Examples
{
namespace
{
using namespace std::string_view_literals;

// One row of the list that EnumerateFormat hands to the host. Several extensions share one string,
// with a zero byte between them.
struct Format
{
    std::int32_t mFileType;
    std::string_view mName;
    std::string_view mExtensions;
    bool mTakesMetadata;
};

// A row's place is the index that the host asks for. The sv suffix matters for the rows with
// several extensions: a view made from a plain literal would stop at the first zero byte and keep
// only "aif" or "ogg".
constexpr std::array kFormats{
    Format{SDK_FOURCC('W', 'A', 'V', 'E'), "Waveform Audio", "wav", true},
    Format{SDK_FOURCC('A', 'I', 'F', 'F'), "AIFF Audio", "aif\0aiff\0aifc"sv, true},
    Format{SDK_FOURCC('F', 'L', 'A', 'C'), "FLAC Audio", "flac", false},
    Format{SDK_FOURCC('O', 'g', 'g', 'S'), "Ogg Audio", "ogg\0oga"sv, false},
};

/// The private data of one file, which outlasts the times when the host has the file closed. The host's lock keeps
/// calls about one file apart.
struct Instance
{
    // Empty from Suspend until the next Open.
    std::optional<SoundFile> mFile;
    // What Describe last told the host, kept through a Suspend so that ReadRange can compare it
    // with a reopened file. Its channel count is zero until then, so no read succeeds before a
    // Describe.
    SF_INFO mDescribed{};
    std::int64_t mStreamPosition = 0; ///< Where a read from front to back goes on, whatever else is read meanwhile.
};

Instance& GetInstance(ImporterPrivateData inPrivateData)
{
    if (inPrivateData == nullptr)
        throw Failure(kImportResultGeneralFailure);
    return *static_cast<Instance*>(inPrivateData);
}

// While the file is suspended, value() throws, and xImportEntry answers with a general failure.
SoundFile& GetFile(ImporterPrivateData inPrivateData)
{
    return GetInstance(inPrivateData).mFile.value();
}

std::int32_t Start(ImporterCapabilities& ioCapabilities)
{
    ioCapabilities.ImpCanCalcSizes = true;
    ioCapabilities.ImpCanTrim = true;
    return kImportResultOk;
}

std::int32_t EnumerateFormat(std::size_t inIndex, FileFormatRecord& outRecord)
{
    if (inIndex >= kFormats.size())
        return kImportResultNoMoreFormats;
    const Format& format = kFormats[inIndex];
    outRecord.mFileType = format.mFileType;
    outRecord.mFlags = kFormatFlagAudioOnly;
    outRecord.mMetadataWriteFlagA = format.mTakesMetadata;
    outRecord.mMetadataWriteFlagB = format.mTakesMetadata;
    // The copy writes no terminator, so the bytes after the text must already be zero when the
    // record arrives.
    format.mName.copy(outRecord.mName, sizeof outRecord.mName - 1);
    // Two bytes stay free: one zero ends the last extension, and a second one ends the list.
    format.mExtensions.copy(outRecord.mExtensions, sizeof outRecord.mExtensions - 2);
    return kImportResultOk;
}

// The file is opened before anything else changes, so a failure leaves the handle and the private
// data as they were. After a Suspend the same Instance gets the new file, and its stream position
// goes on.
std::int32_t Open(ImporterFileHandle& outHandle, OpenMediaRecord& ioRecord)
{
    SoundFile file(ToNativePath(ioRecord.mFileAccess.mPath));
    if (ioRecord.mPrivateData == nullptr)
        ioRecord.mPrivateData = new Instance;
    GetInstance(ioRecord.mPrivateData).mFile = std::move(file);
    // The handle is only the Instance's address. Suspend and Dispose find the file through the
    // private data instead.
    outHandle = reinterpret_cast<ImporterFileHandle>(ioRecord.mPrivateData);
    return kImportResultOk;
}

std::int32_t Suspend(ImporterFileHandle& outHandle, ImporterPrivateData inPrivateData)
{
    GetInstance(inPrivateData).mFile.reset();
    outHandle = kImporterFileClosed;
    return kImportResultOk;
}

// Also closes a file that is still open. Null private data is accepted here, as deleting null does
// nothing.
std::int32_t Dispose(ImporterFileHandle& outHandle, ImporterPrivateData inPrivateData)
{
    delete static_cast<Instance*>(inPrivateData);
    outHandle = kImporterFileClosed;
    return kImportResultOk;
}

// AIFF counts as big-endian unless its format says little: 16-bit AIFF without an endian flag
// gives kSDKSampleInt16BigEndian. FLAC is reported by its bit depth, because libsndfile describes
// it as PCM, so the default is left to encodings such as Vorbis or ADPCM.
std::int32_t GetSampleType(const SoundFile& inFile)
{
    const bool isBigEndian =
        inFile.GetContainer() == SF_FORMAT_AIFF && (inFile.GetInfo().format & SF_FORMAT_ENDMASK) != SF_ENDIAN_LITTLE;
    switch (inFile.GetEncoding())
    {
    case SF_FORMAT_PCM_U8:
        return kSDKSampleUInt8;
    case SF_FORMAT_PCM_S8:
        return kSDKSampleInt8;
    case SF_FORMAT_PCM_16:
        return isBigEndian ? kSDKSampleInt16BigEndian : kSDKSampleInt16;
    case SF_FORMAT_PCM_24:
        return isBigEndian ? kSDKSampleInt24BigEndian : kSDKSampleInt24;
    case SF_FORMAT_PCM_32:
        return isBigEndian ? kSDKSampleInt32BigEndian : kSDKSampleInt32;
    case SF_FORMAT_FLOAT:
        return isBigEndian ? kSDKSampleFloat32BigEndian : kSDKSampleFloat32;
    case SF_FORMAT_DOUBLE:
        return kSDKSampleOther;
    default:
        return kSDKSampleCompressed;
    }
}

std::int32_t Describe(FileInfoRecord& ioRecord)
{
    const SoundFile& file = GetFile(ioRecord.mPrivateData);
    const SF_INFO& info = file.GetInfo();
    GetInstance(ioRecord.mPrivateData).mDescribed = info;
    ioRecord.mHasAudio = true;
    ioRecord.mChannelCount = info.channels;
    ioRecord.mRate = static_cast<float>(info.samplerate);
    ioRecord.mSampleType = GetSampleType(file);
    ioRecord.mAudioFrames = info.frames;
    // A file that can't seek, such as Opus, gets the second flag because a step back there means
    // decoding from the start again.
    ioRecord.mAudioFlags = kAudioFlagSequentialReads | (file.CanSeek() ? 0 : kAudioFlagSequentialOnly);
    return kImportResultOk;
}

std::int32_t ReadRange(const AudioReadRecord& inRecord, std::int64_t inFirstFrame)
{
    SoundFile& file = GetFile(inRecord.mPrivateData);
    // The file may have changed while it was closed. The host still has the old one's arrays, and counts on its length.
    const SF_INFO& now = file.GetInfo();
    const SF_INFO& described = GetInstance(inRecord.mPrivateData).mDescribed;
    // Only a file that got shorter can lose a range. With 1000 frames described, 800 now and 256
    // wanted, a read at 544 still passes and one at 545 fails. Otherwise frames past the end
    // become silence in SoundFile::Read.
    const bool hasLostTheRange = now.frames < described.frames && inFirstFrame > now.frames - inRecord.mFrameCount;
    // Read writes one array for each channel that the file has now, so a changed count could run
    // past the host's arrays. A negative frame count would turn round the bounds of Read's clamp.
    if (now.channels != described.channels || hasLostTheRange || inRecord.mFrameCount < 0)
        return kImportResultGeneralFailure;
    file.Read(inFirstFrame, inRecord.mFrameCount, inRecord.mChannels);
    return kImportResultOk;
}

std::int32_t ReadStream(const AudioReadRecord& inRecord)
{
    // A read that fails has still had its turn: the next one must not slip by its length.
    std::int64_t& position = GetInstance(inRecord.mPrivateData).mStreamPosition;
    // The exchange is done before ReadRange starts: at position 1000 with 512 frames, it reads
    // from 1000 and has already stored 1512. The record's own mFirstFrame plays no part.
    return ReadRange(inRecord, std::exchange(position, position + inRecord.mFrameCount));
}

// Nothing checks the type. The selector alone tells what a pointer leads to, so each case in
// Dispatch must name the right record.
template <class Record>
Record& As(void* inParameter)
{
    return *static_cast<Record*>(inParameter);
}

/// For the steps that answer by their record, or by throwing.
template <class File, class Record>
std::int32_t Run(void (*inStep)(File&, Record&), void* ioRecord)
{
    inStep(GetFile(As<Record>(ioRecord).mPrivateData), As<Record>(ioRecord));
    return kImportResultOk;
}

std::int32_t Dispatch(std::int32_t inSelector, void* ioParam1, void* ioParam2)
{
    switch (inSelector)
    {
    case kImportCallStartup:
        return Start(As<ImporterCapabilities>(ioParam1));
    case kImportCallShutdown:
        return kImportResultOk;
    case kImportCallProbeVersion8:
        return kImportResultSupportsVersion8;
    case kImportCallEnumerateFormat:
        // The first parameter is the index itself, carried in a pointer's bits, and must not be
        // dereferenced.
        return EnumerateFormat(reinterpret_cast<std::size_t>(ioParam1), As<FileFormatRecord>(ioParam2));
    case kImportCallOpenMedia:
        return Open(As<ImporterFileHandle>(ioParam1), As<OpenMediaRecord>(ioParam2));
    case kImportCallSuspendFileHandle:
        // For this call and the next, the second parameter is the private data itself, not a
        // record that holds it.
        return Suspend(As<ImporterFileHandle>(ioParam1), ioParam2);
    case kImportCallDisposeFile:
        return Dispose(As<ImporterFileHandle>(ioParam1), ioParam2);
    case kImportCallDescribeMedia:
        return Describe(As<FileInfoRecord>(ioParam2));
    case kImportCallReadAudioRange:
        return ReadRange(As<AudioReadRecord>(ioParam2), As<AudioReadRecord>(ioParam2).mFirstFrame);
    case kImportCallRewindAudioStream:
        // Nothing is decoded yet. The next stream read asks for frame 0, and SoundFile then seeks
        // or reopens as the file needs.
        GetInstance(As<AudioReadRecord>(ioParam2).mPrivateData).mStreamPosition = 0;
        return kImportResultOk;
    case kImportCallReadAudioStream:
        return ReadStream(As<AudioReadRecord>(ioParam2));
    case kImportCallEstimateSize:
        return Run(EstimateSize, ioParam1);
    case kImportCallValidateTrim:
        return Run(ValidateTrim, ioParam1);
    case kImportCallWriteTrimmedCopy:
        return Run(WriteTrimmedCopy, ioParam2);
    default:
        return kImportResultUnsupported;
    }
}
} // namespace
} // namespace Examples

// No exception may cross into the host, so each one ends here as a result number.
SDK_EXPORT std::int32_t xImportEntry(std::int32_t inSelector, ImporterEntryContext*, void* ioParam1, void* ioParam2)
{
    try
    {
        return Examples::Dispatch(inSelector, ioParam1, ioParam2);
    }
    catch (const Examples::Failure& inFailure)
    {
        return inFailure.mResult;
    }
    catch (const std::bad_alloc&)
    {
        return kImportResultOutOfMemory;
    }
    catch (...)
    {
        return kImportResultGeneralFailure;
    }
}
