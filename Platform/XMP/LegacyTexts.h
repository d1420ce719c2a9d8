#pragma once

#include "XMP/Content.h"

#include <set>

// The toolkit keeps a WAV or AIFF file's own title, artist and comment in step with the packet. It takes one that
// isn't UTF-8 for empty, and deletes it. So while it works on a copy, such chunks go by a name that it doesn't know.
// Both functions throw XMP::Error.
namespace XMP
{
using ChunkTypes = std::set<std::string>;

/// Whether the file has such chunks, of any text.
bool HasLegacyTexts(const Content& inContent);

/// Renames every chunk of a type that has such a text, and answers those types.
ChunkTypes DisguiseLegacyTexts(const Content& inContent);

/// Gives them their names back. A text in whose place the packet has put a value of its own stays renamed.
void RevealLegacyTexts(const Content& inContent, const ChunkTypes& inTypes);
} // namespace XMP
