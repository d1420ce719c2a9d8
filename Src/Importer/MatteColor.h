#pragma once

#include <cstdint>

/// The colour that premultiplied pictures lie on is 0x00RRGGBB in the host, and three bytes for plug-ins.
namespace QLN::MatteColor
{
inline constexpr std::uint32_t kBlack = 0x000000;
inline constexpr std::uint32_t kWhite = 0xFFFFFF;

inline constexpr int kRedShift = 16;
inline constexpr int kGreenShift = 8;

/// The record has the bytes mMatteRed, mMatteGreen and mMatteBlue.
template <class Record>
std::uint32_t Read(const Record& inRecord)
{
    return std::uint32_t{inRecord.mMatteRed} << kRedShift | std::uint32_t{inRecord.mMatteGreen} << kGreenShift |
           inRecord.mMatteBlue;
}

template <class Record>
void Write(std::uint32_t inColor, Record& ioRecord)
{
    ioRecord.mMatteRed = static_cast<std::uint8_t>(inColor >> kRedShift);
    ioRecord.mMatteGreen = static_cast<std::uint8_t>(inColor >> kGreenShift);
    ioRecord.mMatteBlue = static_cast<std::uint8_t>(inColor);
}
} // namespace QLN::MatteColor
