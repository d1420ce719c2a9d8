/// An importer for PNG stills. Numbered sequences need nothing more from it: the host opens one file after another.

#include "Common/NativePath.h"
#include "PngReader.h"
#include "SDK/ImporterSDK.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <utility>

SDK_IMPORTER_RESOURCE(SDK_FOURCC('P', 'n', 'g', 'I'));

namespace Examples
{
namespace
{
// Bits for each pixel: four channels of 8, or three. They only describe the file, as Decode asks
// for BGRA pixels in both cases.
constexpr std::uint16_t kDepthWithAlpha = 32;
constexpr std::uint16_t kDepthWithoutAlpha = 24;

/// The private data of one file. Its handle is the descriptor, and nothing is kept of its content.
struct Instance
{
    // The answer of the last fetch that failed, kept for kImportCallDrawFrameIntoBuffer. A later
    // fetch that succeeds does not reset it.
    std::int32_t mFetchFailure = kImportResultUnsupported;
};

std::int32_t EnumerateFormat(std::intptr_t inIndex, FileFormatRecord& outRecord)
{
    // There is one format, at index 0. The next index gets the answer that ends the list.
    if (inIndex > 0)
        return kImportResultNoMoreFormats;
    outRecord.mFileType = SDK_FOURCC('P', 'N', 'G', 'f');
    outRecord.mFlags = kFormatFlagStill;
    outRecord.mMetadataWriteFlagB = true;
    std::strcpy(outRecord.mName, "PNG Image");
    std::strcpy(outRecord.mExtensions, "png");
    return kImportResultOk;
}

std::int32_t Open(ImporterFileHandle& outHandle, OpenMediaRecord& ioRecord)
{
    // Without O_NONBLOCK, a pipe with the right extension would keep the caller for ever.
    const int descriptor = open(ToNativePath(ioRecord.mFileAccess.mPath).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return kImportResultFileNotSupported;
    // Made only if the record brings none, so a file opened again after its handle was suspended
    // keeps its Instance. The allocation gives null on failure instead of throwing, which the next
    // test relies on.
    if (ioRecord.mPrivateData == nullptr)
        ioRecord.mPrivateData = new (std::nothrow) Instance;
    if (ioRecord.mPrivateData == nullptr)
    {
        // The handle has not been handed out yet, so nobody else could close the descriptor.
        close(descriptor);
        return kImportResultOutOfMemory;
    }
    outHandle = descriptor;
    return kImportResultOk;
}

std::int32_t Close(ImporterFileHandle& ioHandle)
{
    // The handle is marked as closed in the same step, so a second call, such as a dispose after a
    // suspend, does not close a descriptor number that may by then belong to another file.
    if (ioHandle != kImporterFileClosed)
        close(static_cast<int>(std::exchange(ioHandle, kImporterFileClosed)));
    return kImportResultOk;
}

std::int32_t Describe(ImporterFileHandle inHandle, FileInfoRecord& ioRecord)
{
    // Each call parses the file with a reader of its own. The reader uses pread, which leaves the
    // descriptor's position alone, so one reader does not disturb the next.
    PngReader reader(static_cast<int>(inHandle));
    if (const std::int32_t answer = reader.ReadHeader(); answer != kImportResultOk)
        return answer;
    ioRecord.mHasVideo = true;
    ioRecord.mIsStill = true;
    ioRecord.mCanFetchFrames = true;
    ioRecord.mWidth = reader.GetWidth();
    ioRecord.mHeight = reader.GetHeight();
    ioRecord.mFieldType = kSDKFieldProgressive;
    ioRecord.mPixelDepth = reader.HasAlpha() ? kDepthWithAlpha : kDepthWithoutAlpha;
    // PNG stores colours that are not multiplied by their alpha, hence straight.
    ioRecord.mAlphaType = reader.HasAlpha() ? kSDKAlphaStraight : kSDKAlphaNone;
    return kImportResultOk;
}

/// Decodes straight into a pixel buffer of the host's, at the picture's own size whatever was asked for.
std::int32_t Decode(const piSuites& inHost, ImporterFileHandle inHandle, RastelHand& outRastel)
{
    const auto* const rastels = static_cast<const RastelSuite*>(inHost.AcquireSuite(kRastelSuiteName, kSuiteVersion));
    if (rastels == nullptr)
        return kImportResultGeneralFailure;
    PngReader reader(static_cast<int>(inHandle));
    // The header comes before the buffer because it gives the size, and a picture with too many
    // pixels is turned away here before memory is asked for.
    if (const std::int32_t answer = reader.ReadHeader(); answer != kImportResultOk)
        return answer;

    RastelHand rastel = nullptr;
    if (rastels->NewRastel(reader.GetWidth(), reader.GetHeight(), kSDKPixelFormatBGRA, &rastel) != kSuiteResultOk)
        return kImportResultOutOfMemory;
    // Rows are placed by the buffer's own row length, which may exceed the width times 4.
    const std::int32_t answer =
        reader.ReadPixels(static_cast<std::uint8_t*>(rastels->GetPixels(rastel)), rastels->GetRowBytes(rastel));
    // On success the buffer passes to the host through outRastel. On failure it is disposed of
    // here, and outRastel stays as it was.
    if (answer == kImportResultOk)
        outRastel = rastel;
    else
        rastels->DisposeRastel(rastel);
    return answer;
}

std::int32_t Fetch(const piSuites& inHost, ImporterFileHandle inHandle, const FrameRequestRecord& inRecord)
{
    const std::int32_t answer = Decode(inHost, inHandle, *inRecord.mRastelOut);
    // The answer is noted as well as returned, since the host asks for it again in a separate
    // call.
    if (answer != kImportResultOk)
        static_cast<Instance*>(inRecord.mPrivateData)->mFetchFailure = answer;
    return answer;
}

std::int32_t Dispatch(std::int32_t inSelector, const piSuites& inHost, void* ioParam1, void* ioParam2)
{
    // The first parameter is a plain number for two of the calls, the format's index or the file
    // handle, and a pointer for the others that use it.
    const auto number = reinterpret_cast<std::intptr_t>(ioParam1);
    switch (inSelector)
    {
    case kImportCallStartup:
    case kImportCallShutdown:
        return kImportResultOk;
    case kImportCallProbeVersion8:
        return kImportResultSupportsVersion8;
    case kImportCallEnumerateFormat:
        return EnumerateFormat(number, *static_cast<FileFormatRecord*>(ioParam2));
    case kImportCallOpenMedia:
        return Open(*static_cast<ImporterFileHandle*>(ioParam1), *static_cast<OpenMediaRecord*>(ioParam2));
    case kImportCallDisposeFile:
        // Disposing ends the Instance and then closes the handle as suspending does. Suspending
        // alone keeps the Instance for the next Open.
        delete static_cast<Instance*>(ioParam2);
        [[fallthrough]];
    case kImportCallSuspendFileHandle:
        return Close(*static_cast<ImporterFileHandle*>(ioParam1));
    case kImportCallDescribeMedia:
        return Describe(static_cast<FileAccessRecord*>(ioParam1)->mFileHandle, *static_cast<FileInfoRecord*>(ioParam2));
    case kImportCallFetchFrame:
        return Fetch(inHost, number, *static_cast<FrameRequestRecord*>(ioParam2));
    case kImportCallDrawFrameIntoBuffer:
        // The host asks this only when a fetch has failed, and tells its caller this answer alone.
        return static_cast<Instance*>(static_cast<ImageRequestRecord*>(ioParam2)->mPrivateData)->mFetchFailure;
    default:
        return kImportResultUnsupported;
    }
}
} // namespace
} // namespace Examples

SDK_EXPORT std::int32_t xImportEntry(std::int32_t inSelector, ImporterEntryContext* inContext, void* ioParam1,
                                     void* ioParam2)
{
    // The host calls through a plain function interface, so no exception may leave it. One thrown
    // by, say, a failed allocation becomes a general failure.
    try
    {
        return Examples::Dispatch(inSelector, *inContext->mSuiteAccess, ioParam1, ioParam2);
    }
    catch (const std::exception&)
    {
        return kImportResultGeneralFailure;
    }
}
