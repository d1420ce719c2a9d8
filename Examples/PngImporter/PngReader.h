#pragma once

#include <png.h>

#include <cstdint>

namespace Examples
{
/// Reads one PNG file, once, from its start. Answers are kImportResult numbers; after a failure the reader is spent.
class PngReader
{
public:
    /// The descriptor stays the caller's, and its position is neither used nor moved.
    explicit PngReader(int inDescriptor);
    ~PngReader();

    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    /// Comes before all else. Refuses a picture that is larger than the host takes.
    std::int32_t ReadHeader();

    std::int32_t GetWidth() const;
    std::int32_t GetHeight() const;
    bool HasAlpha() const;

    /// Decodes any colour type and depth into 8-bit BGRA with straight alpha, bottom row first.
    /// The values are the file's own: no gamma or colour profile is applied.
    std::int32_t ReadPixels(std::uint8_t* outPixels, std::int32_t inRowBytes);

private:
    static void Read(png_structp ioPng, png_bytep outBytes, std::size_t inCount);

    const int mDescriptor;
    std::int64_t mOffset = 0;
    png_structp mPng = nullptr;
    png_infop mInfo = nullptr;
};
} // namespace Examples
