#pragma once

#include "XMP/Content.h"
#include "XMP/Meta.h"

// The toolkit knows one form of a PNG file's packet. Beside one in another form it would put a second packet, which
// hides the first. Both functions leave files of other formats alone, and throw XMP::Error.
namespace XMP
{
/// The file's packet, if it has one only in a form that the toolkit passes over, such as compressed.
std::optional<Meta> ReadUnusualPngPacket(const Content& inContent);

/// Cuts out the packet that is read from the file, whatever its form: the toolkit can't put a shorter one in the place
/// of its own either. Refuses a file with two in the usual form, since the toolkit would drop the other.
/// Only for an undamaged copy; inContent is out of date afterwards.
void RemovePngPacket(const Content& inContent);
} // namespace XMP
