#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace Testing
{
/// Eight bits each of red, green, blue and straight alpha, the top row first.
struct Picture
{
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    std::vector<std::uint8_t> mRGBA;

    friend bool operator==(const Picture&, const Picture&) = default;
};

/// Noise in all four channels, so that a flip, a shift or a swap of channels shows. Each seed gives another picture.
Picture MakePicture(std::int32_t inWidth, std::int32_t inHeight, std::uint32_t inSeed = 0);

/// Makes or replaces the file. Throws if it can't.
void WritePng(const std::filesystem::path& inPath, const Picture& inPicture);

/// An empty picture if the file can't be read.
Picture ReadPng(const std::filesystem::path& inPath);
} // namespace Testing
