#include "Tests/Support/Png.h"

#include <png.h>

#include <algorithm>
#include <random>
#include <stdexcept>

namespace Testing
{
Picture MakePicture(std::int32_t inWidth, std::int32_t inHeight, std::uint32_t inSeed)
{
    Picture picture{inWidth, inHeight, {}};
    picture.mRGBA.resize(std::size_t{PNG_IMAGE_PIXEL_SIZE(PNG_FORMAT_RGBA)} * inWidth * inHeight);
    std::mt19937 noise(inSeed);
    std::ranges::generate(picture.mRGBA, [&] { return static_cast<std::uint8_t>(noise()); });
    return picture;
}

void WritePng(const std::filesystem::path& inPath, const Picture& inPicture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(inPicture.mWidth);
    image.height = static_cast<png_uint_32>(inPicture.mHeight);
    image.format = PNG_FORMAT_RGBA;
    if (png_image_write_to_file(&image, inPath.c_str(), 0, inPicture.mRGBA.data(), 0, nullptr) == 0)
        throw std::runtime_error(inPath.string() + ": " + image.message);
}

Picture ReadPng(const std::filesystem::path& inPath)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, inPath.c_str()) == 0)
        return {};
    image.format = PNG_FORMAT_RGBA;
    Picture picture{static_cast<std::int32_t>(image.width), static_cast<std::int32_t>(image.height),
                    std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    return png_image_finish_read(&image, nullptr, picture.mRGBA.data(), 0, nullptr) != 0 ? picture : Picture();
}
} // namespace Testing
