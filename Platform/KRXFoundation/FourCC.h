#pragma once

#include <cstdint>
#include <string_view>

namespace KRX
{
/// The number whose bytes, most significant first, spell the four characters.
consteval std::int32_t FourCC(std::string_view inCode)
{
    return inCode.at(0) << 24 | inCode.at(1) << 16 | inCode.at(2) << 8 | inCode.at(3);
}

/// The same code with its characters in the opposite order.
constexpr std::int32_t ReverseFourCC(std::int32_t inCode)
{
    return static_cast<std::int32_t>(__builtin_bswap32(static_cast<std::uint32_t>(inCode)));
}
} // namespace KRX
