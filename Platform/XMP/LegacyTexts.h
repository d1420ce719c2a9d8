#pragma once

#include "KRXFoundation/Export.h"
#include "XMP/Content.h"
#include "XMP/Meta.h"

#include <optional>
#include <set>
#include <vector>

// The toolkit keeps a WAV or AIFF file's own title, artist and comment in step with the packet. It takes one that
// isn't UTF-8 for empty, and deletes it. So while it works on a copy, such chunks go by a name that it doesn't know.
// Both functions throw XMP::Error.
namespace XMP
{
using ChunkTypes = std::set<std::string>;

/// What the toolkit's read of the file makes of such chunks.
struct LegacyTextsMeaning
{
    bool mIsAny = false; ///< The file has such chunks, of any text.

    /// The properties at the top of a tree that the read fills from them where the packet lacks them, their mirrors
    /// aside. Nothing if a chunk is of a type whose meaning isn't known here: only the toolkit's read can then tell.
    std::optional<std::vector<Path>> mProperties;
};

KRX_EXPORT LegacyTextsMeaning FindMeaningOfLegacyTexts(const Content& inContent);

/// Renames every chunk of a type that has such a text, and answers those types.
ChunkTypes DisguiseLegacyTexts(const Content& inContent);

/// Gives them their names back. A text in whose place the packet has put a value of its own stays renamed.
void RevealLegacyTexts(const Content& inContent, const ChunkTypes& inTypes);
} // namespace XMP
