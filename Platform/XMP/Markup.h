#pragma once

#include <string>

namespace XMP
{
/// Whether the XML nests deeper than any real packet does, or declares entities, which can expand to such nesting.
///
/// The toolkit must not see it: it recurses for each level, and the time and the memory that it needs grow with the
/// square of the depth. Other flaws are left for it to find. The text may be in any encoding of Unicode.
bool IsTooDeepToParse(std::string inMarkup);
} // namespace XMP
