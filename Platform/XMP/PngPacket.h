#pragma once

#include "XMP/Content.h"
#include "XMP/Meta.h"

// The toolkit knows one form of a PNG file's packet. Beside one in another form it would put a second packet, which
// hides the first. Both functions leave files of other formats alone, and throw XMP::Error.
namespace XMP
{
/// The file's packet, if it has one only in a form that the toolkit passes over, such as compressed.
std::optional<Meta> ReadUnusualPngPacket(const Content& inContent);

/// Cuts out every packet, whatever its form: the toolkit can't put a shorter one in the place of its own either, and
/// other readers would find a packet of an older form beside the new one. Refuses a file with two in the usual form,
/// of which the one not read would be lost. Only for an undamaged copy; inContent is out of date afterwards.
void RemovePngPackets(const Content& inContent);

std::size_t CountPngPackets(const Content& inContent);
} // namespace XMP
