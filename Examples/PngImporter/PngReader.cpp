#include "PngReader.h"

#include "SDK/ImporterSDK.h"

#include <unistd.h>

#include <cerrno>
#include <csetjmp>

namespace Examples
{
namespace
{
constexpr std::int64_t kMaxPixels = 16'777'216;
constexpr png_uint_32 kOpaque = 0xFF;

/// Tells libpng to skip every chunk that has no bearing on the pixels, so a damaged or bloated one does no harm.
constexpr int kAllAncillaryChunks = -1;

/// libpng's own handlers would write to the host's standard error stream.
[[noreturn]] void OnError(png_structp ioPng, png_const_charp /*inMessage*/)
{
    png_longjmp(ioPng, 1);
}

void OnWarning(png_structp /*ioPng*/, png_const_charp /*inMessage*/) {}

/// An error jumps straight back here, so the calls must make nothing that has a destructor.
template <class Calls>
std::int32_t Guarded(png_structp ioPng, const Calls& inCalls)
{
    if (setjmp(png_jmpbuf(ioPng)) != 0)
        return kImportResultFileNotSupported;
    inCalls();
    return kImportResultOk;
}
} // namespace

PngReader::PngReader(int inDescriptor)
    : mDescriptor(inDescriptor), mPng(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning)),
      mInfo(png_create_info_struct(mPng))
{
}

PngReader::~PngReader()
{
    png_destroy_read_struct(&mPng, &mInfo, nullptr);
}

void PngReader::Read(png_structp ioPng, png_bytep outBytes, std::size_t inCount)
{
    auto& reader = *static_cast<PngReader*>(png_get_io_ptr(ioPng));
    for (std::size_t done = 0; done < inCount;)
    {
        const ssize_t count = pread(reader.mDescriptor, outBytes + done, inCount - done, reader.mOffset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            png_error(ioPng, "the file ends early or can't be read");
        done += static_cast<std::size_t>(count);
        reader.mOffset += count;
    }
}

std::int32_t PngReader::ReadHeader()
{
    if (mInfo == nullptr)
        return kImportResultOutOfMemory;
    const auto read = [this]
    {
        png_set_read_fn(mPng, this, Read);
        png_set_keep_unknown_chunks(mPng, PNG_HANDLE_CHUNK_NEVER, nullptr, kAllAncillaryChunks);
        // With libpng's own limits a huge picture would pass for a damaged one.
        png_set_user_limits(mPng, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_read_info(mPng, mInfo);
    };
    const std::int32_t answer = Guarded(mPng, read);
    return std::int64_t{GetWidth()} * GetHeight() > kMaxPixels ? kImportResultImageTooLarge : answer;
}

std::int32_t PngReader::GetWidth() const
{
    return static_cast<std::int32_t>(png_get_image_width(mPng, mInfo));
}

std::int32_t PngReader::GetHeight() const
{
    return static_cast<std::int32_t>(png_get_image_height(mPng, mInfo));
}

bool PngReader::HasAlpha() const
{
    return (png_get_color_type(mPng, mInfo) & PNG_COLOR_MASK_ALPHA) != 0 ||
           png_get_valid(mPng, mInfo, PNG_INFO_tRNS) != 0;
}

std::int32_t PngReader::ReadPixels(std::uint8_t* outPixels, std::int32_t inRowBytes)
{
    const auto read = [&]
    {
        png_set_expand(mPng);
        png_set_scale_16(mPng);
        png_set_gray_to_rgb(mPng);
        png_set_add_alpha(mPng, kOpaque, PNG_FILLER_AFTER);
        png_set_bgr(mPng);
        const int passes = png_set_interlace_handling(mPng);
        png_read_update_info(mPng, mInfo);
        for (int pass = 0; pass < passes; ++pass)
            for (std::ptrdiff_t row = GetHeight() - 1; row >= 0; --row)
                png_read_row(mPng, outPixels + row * inRowBytes, nullptr);
    };
    return Guarded(mPng, read);
}
} // namespace Examples
