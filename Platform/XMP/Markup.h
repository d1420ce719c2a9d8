#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// Where an item can go first into an array of RDF: after the tag that starts it.
struct ItemPlace
{
    std::size_t mOffset;
    std::string mPrefix; ///< Of the RDF namespace there.
};

/// Whether the toolkit must not see the XML: too large, nested too deep, too many names side by side, or with entity
/// declarations, which can expand to any of these. It would take minutes, or recurse until the stack ends. Other flaws
/// are left for it to find; it stops at a tag that never ends, as the count does.
bool IsTooCostlyToParse(std::string_view inUTF8);

struct MarkupSurvey
{
    bool mIsTooCostly;

    /// Those of the alternative arrays of RDF with two items, whatever prefix the RDF namespace has, in the text's
    /// order. An element that merely has the local name "Alt" is left alone.
    std::vector<ItemPlace> mPairs;
};

/// Both in one walk; no pairs for XML that is too costly.
MarkupSurvey SurveyMarkup(std::string_view inUTF8, std::string_view inRDFNamespace);
} // namespace XMP
