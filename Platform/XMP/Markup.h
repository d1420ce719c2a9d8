#pragma once

#include <cstdint>
#include <optional>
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

/// The XML in UTF-8, from any encoding of Unicode, told apart as XML does: by a byte order mark, or by the zero bytes
/// around the first "<". Zero characters at the end, with which some writers pad a packet, are dropped. A text that
/// has no such mark passes as UTF-8. Nothing for one that ends within a character.
std::optional<std::string> ToUTF8(std::string_view inMarkup);

/// Whether the toolkit must not see the XML: too large, nested too deep, too many names side by side, with entity
/// declarations, which can expand to any of these, or with a tag that never ends, past which nothing could be counted.
/// It would take minutes, or recurse until the stack ends. Other flaws are left for it to find.
bool IsTooCostlyToParse(std::string_view inUTF8);

/// Puts the item first into every alternative array of RDF, whatever prefix the RDF namespace has. An element that
/// merely has the local name "Alt" is left alone.
std::string AddItemToAlternatives(std::string_view inUTF8, std::string_view inRDFNamespace, std::string_view inLanguage,
                                  std::string_view inValue);
} // namespace XMP
