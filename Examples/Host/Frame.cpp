/*
 * Draws one frame of a video file or of a sequence of numbered stills, and writes it as a PNG
 * file. Frame reads the arguments and refuses an output that is also an input, then starts the
 * library, imports the file, and passes what Render draws to WritePng. The steps after the
 * library's start run inside Attempt, which turns their outcome into the exit status.
 */
#include "Library.h"
#include "Report.h"

#include "KRXFoundation/File.h"
#include "KRXFoundation/PathUtils.h"
#include "KRXFoundation/StringUtils.h"
#include "Pixmere/Pixmere.h"
#include "QLN/Inc/NumberedStills.h"
#include "Tarnwell/VideoSource.h"

#include <png.h>

#include <algorithm>

namespace Host
{
namespace
{
bool WouldOverwriteInput(const char* inFile, bool inAsSequence, const char* inOutput)
{
    // For a sequence, path steps through the name of each still in turn, since the output could be
    // any of them and not just the one that was named.
    KRX::String path = KRX::PathUtils::ToNormalizedPath(KRX::MakeString(inFile));
    const std::int32_t count = inAsSequence ? QLN::NumberedStills::CountNumberedStillsFrames(path) : 1;
    for (std::int32_t frame = 0; frame < count; ++frame)
    {
        if (KRX::File::IsSameFile(path, KRX::MakeString(inOutput)))
            return true;
        QLN::NumberedStills::IncrementFilePath(path, path, 1);
    }
    return false;
}

KWK::VideoFrameRef Render(const Medium& inMedium, std::int64_t inFrameNumber)
{
    constexpr std::string_view kWhat = "can't be drawn";
    const auto video = inMedium.mInfo->GetStream(TWL::kMediaType_Video, 0).Query<TWL::IVideoSource>();
    if (!video)
        throw FileError(kKRUnsupported, "has no pictures");

    TWL::RenderSettings settings;
    settings.mRangeEnd = video.Query<KWK::ISource>()->GetDuration();
    // The number counts frames at the video's own rate: at 24 frames a second, frame 48 is drawn
    // at 2 seconds.
    const KRX::Time time = KRX::Time::FromFrames(inFrameNumber, video->GetFrameRate());

    KWK::VideoFrameRef frame;
    // The frame has the size and pixel shape of the source. Its BGRA layout must agree with the
    // format that WritePng names to libpng.
    Check(PXM::CreatePixmere(KWK::PixelFormat::kBGRA, video->GetFrameRect(), video->GetPixelAspectRatio(), frame),
          kWhat);
    Check(video->RenderFrameInto(time, inMedium.mPrivateData, frame, settings), kWhat);
    return frame;
}

void WritePng(const KWK::VideoFrameRef& inFrame, const char* inFile)
{
    const auto rows = PXM::ReadPixels(inFrame);
    // The rows are gathered without gaps, which is what the row stride of 0 tells libpng below.
    std::vector<PXM::Pixel> pixels;
    for (std::int32_t row = 0; row < rows.GetHeight(); ++row)
        std::ranges::copy(rows[row], std::back_inserter(pixels));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = rows.GetWidth();
    image.height = rows.GetHeight();
    image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_PNG_SIZE_MAX(image));
    // The capacity goes in and the encoded length comes out. The buffer has the largest size that
    // the PNG can need, so only the first part of it is written to the file.
    png_alloc_size_t size = bytes.size();
    if (png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr) == 0)
        throw FileError(kKRFailed, std::string("can't be encoded: ") + image.message);

    // The picture takes the place of what was there only when it is whole, so that a full disk leaves no part of one.
    const std::string what = std::string("can't be written to ") + inFile;
    const KRX::String destination = KRX::MakeString(inFile);
    KRX::PendingFile pending;
    Check(pending.Create(KRX::PathUtils::GetFullDirectoryPart(destination),
                         KRX::PathUtils::GetExtensionPart(destination), KRX::PendingFile::Sweep::kWhereNamedAllAlong,
                         KRX::PendingFile::Rights::kAsNewFiles),
          what, inFile);
    Check(pending.GetFile().WriteAt(0, bytes.data(), size), what);
    Check(pending.PutInPlace(destination, KRX::PendingFile::IfTaken::kReplace), what, inFile);
}
} // namespace

ExitStatus Frame(Arguments& ioArguments)
{
    // The flag must be taken before the operands, which are everything that is left.
    const bool asSequence = ioArguments.TakeFlag("--sequence");
    const auto operands = ioArguments.TakeOperands(3);
    const char* const file = operands[0];
    const std::int64_t frameNumber = ParseNumber(operands[1], "N", 0, std::numeric_limits<std::int32_t>::max());
    const char* const output = operands[2];
    // This comes before the library starts, so a wrong call ends without opening databases or
    // loading plug-ins.
    if (WouldOverwriteInput(file, asSequence, output))
        throw UsageError("OUT must not be FILE, or a frame of its sequence");

    const Library library;
    return Attempt(file, [&] { WritePng(Render(Import(file, asSequence), frameNumber), output); });
}
} // namespace Host
