#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace KWK
{
/// Bytes that the host carries around for somebody else: a plug-in's settings, an atom, an XMP packet.
using BinaryData = std::vector<std::uint8_t>;

/// The first byte, or null for no bytes, which is how plug-ins are handed their settings.
inline const void* BytesOrNull(const BinaryData& inData)
{
    return inData.empty() ? nullptr : inData.data();
}

/// A copy of the values as they lie in memory.
template <class Value>
BinaryData BytesOf(std::span<Value> inValues)
{
    const auto* first = reinterpret_cast<const std::uint8_t*>(inValues.data());
    return {first, first + inValues.size_bytes()};
}
} // namespace KWK
