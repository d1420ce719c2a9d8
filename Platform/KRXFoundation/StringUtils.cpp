/*
 * Puts a value into a text's placeholders in one pass from the left.
 */
#include "KRXFoundation/StringUtils.h"

namespace KRX
{
String ParseString(StringView inText, StringView inValue)
{
    constexpr StringView kPlaceholder = u"%1";
    String text(inText);
    // The search goes on behind the inserted value, so a "%1" within that value stays as it is.
    for (auto at = text.find(kPlaceholder); at != String::npos; at = text.find(kPlaceholder, at + inValue.size()))
        text.replace(at, kPlaceholder.size(), inValue);
    return text;
}
} // namespace KRX
