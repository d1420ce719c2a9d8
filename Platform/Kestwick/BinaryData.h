#pragma once

#include <cstdint>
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
} // namespace KWK
