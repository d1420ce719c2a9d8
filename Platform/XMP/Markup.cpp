#include "XMP/Markup.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace XMP
{
namespace
{
constexpr int kMaxDepth = 256;

/// A stretch in which angle brackets are only text.
struct Aside
{
    std::string_view mStart;
    std::string_view mEnd;
};

constexpr std::array kAsides{Aside{"<!--", "-->"}, Aside{"<![CDATA[", "]]>"}, Aside{"<?", "?>"}};

/// The tag or the aside with which the text starts; nothing where it has no end, which stops a parser too.
std::optional<std::string_view> ReadTag(std::string_view inText)
{
    for (const Aside& aside : kAsides)
    {
        if (!inText.starts_with(aside.mStart))
            continue;
        const std::size_t end = inText.find(aside.mEnd, aside.mStart.size());
        return end != std::string_view::npos ? std::optional(inText.substr(0, end + aside.mEnd.size())) : std::nullopt;
    }

    char quote = '\0';
    for (std::size_t i = 1; i < inText.size() && inText[i] != '<'; ++i)
    {
        if (quote != '\0')
            quote = inText[i] == quote ? '\0' : quote;
        else if (inText[i] == '"' || inText[i] == '\'')
            quote = inText[i];
        else if (inText[i] == '>')
            return inText.substr(0, i + 1);
    }
    return std::nullopt;
}
} // namespace

bool IsTooDeepToParse(std::string inMarkup)
{
    // Without their zero bytes, the brackets of the wider encodings read like those of UTF-8.
    std::erase(inMarkup, '\0');

    int depth = 0;
    for (std::size_t at = inMarkup.find('<'); at != std::string::npos && depth <= kMaxDepth;)
    {
        const std::string_view rest = std::string_view(inMarkup).substr(at);
        const std::optional<std::string_view> tag = ReadTag(rest);
        if (!tag)
            return rest.starts_with("<!DOCTYPE"); // Only one with declarations of its own has further tags inside.

        if (tag->starts_with("</"))
            depth = std::max(depth - 1, 0);
        else if (!tag->starts_with("<!") && !tag->starts_with("<?") && !tag->ends_with("/>"))
            ++depth;
        at = inMarkup.find('<', at + tag->size());
    }
    return depth > kMaxDepth;
}
} // namespace XMP
