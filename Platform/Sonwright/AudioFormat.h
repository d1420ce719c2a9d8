#pragma once

#include <cstdint>

namespace SNW
{
enum class ChannelType : std::int32_t
{
    kMono = 0,
    kStereo = 1,
    k6Channel = 2,
    k16Channel = 3,
};

/// Zero for a value that names no layout.
constexpr std::uint32_t GetChannelCountForChannelType(ChannelType inType)
{
    switch (inType)
    {
    case ChannelType::kMono:
        return 1;
    case ChannelType::kStereo:
        return 2;
    case ChannelType::k6Channel:
        return 6;
    case ChannelType::k16Channel:
        return 16;
    }
    return 0;
}

/// How a file stores its samples. In memory they are always 32-bit floats.
enum class SampleType : std::int32_t
{
    kUInt8 = 1,
    kInt8 = 2,
    kInt16 = 3,
    kInt24 = 4,
    kInt32 = 5,
    kFloat32 = 6,
    kCompressed = 7,
    kPacked = 8,
    kOther = 9,
    kInt16BigEndian = 11,
    kInt24BigEndian = 12,
    kInt32BigEndian = 13,
    kFloat32BigEndian = 14,
};
} // namespace SNW
