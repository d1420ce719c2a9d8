#pragma once

#include <cstdint>

namespace KWK
{
enum class FieldOrder : std::int32_t
{
    kProgressive = 0,
    kUpperFirst = 1,
    kLowerFirst = 2,
    kUnknown = 3,
};

enum class AlphaType : std::int32_t
{
    kNone = 0,
    kStraight = 1,
    kIgnored = 2, ///< The pictures have a fourth channel, and it means nothing.
    kPremultipliedBlack = 3,
    kPremultipliedWhite = 4,
    kPremultipliedColor = 5,
};

/// A four-character code, first character in the lowest byte. Plug-ins may name further ones.
enum class PixelFormat : std::uint32_t
{
    kUnspecified = 0,
    kAny = 0x66646162,  ///< 'badf': no format, which in a request accepts every one.
    kBGRA = 0x61726762, ///< 'bgra': 8 bits each of blue, green, red and alpha.
};
} // namespace KWK
