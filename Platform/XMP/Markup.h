#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What is done to a packet's text before the toolkit sees it.
namespace XMP
{
/// Packets with more bytes than this that aren't spaces are refused. Real ones stay well below a megabyte, and a
/// file's metadata with a packet of this size is read in about a second.
inline constexpr std::size_t kMaxPacketSize = std::size_t{2} << 20;

/// Refused beyond this depth of nesting; real packets nest less than a dozen levels.
inline constexpr int kMaxPacketDepth = 256;

/// The toolkit looks up each property, field and qualifier among those of its parent that it has already read, so its
/// time grows with the square of their count: a file with 4,000 beside each other takes most of a second to read.
/// Items of an array don't count, since it appends them. A packet is refused when the squares of all these counts add
/// up to more than that of 2,048 names in one place. Real packets have a few hundred at most.
inline constexpr std::uint64_t kMaxNamePairs = std::uint64_t{2048} * 2048;

/// Whether the toolkit must not see the XML: too large, nested too deep, too many names side by side, or with entity
/// declarations, which can expand to any of these. It would take minutes, or recurse until the stack ends. Other flaws
/// are left for it to find. The text may be in any encoding of Unicode.
bool IsTooCostlyToParse(std::string inMarkup);

/// Puts the item first into every alternative array of RDF, whatever prefix the RDF namespace has. An element that
/// merely has the local name "Alt" is left alone, as is everything that isn't UTF-8.
std::string AddItemToAlternatives(std::string_view inMarkup, std::string_view inRDFNamespace,
                                  std::string_view inLanguage, std::string_view inValue);
} // namespace XMP
