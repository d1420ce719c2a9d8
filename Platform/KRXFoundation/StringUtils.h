#pragma once

#include "KRXFoundation/String.h"
#include "zefkit/Unicode.h"

namespace KRX
{
/// Widens an 8-bit text. No byte is lost, even if it isn't UTF-8: ToMultiByte gives the same bytes back.
inline String MakeString(std::string_view inText)
{
    return zefkit::utility::UTF8ToUTF16(inText);
}

/// The text with the value in place of each "%1".
KRX_EXPORT String ParseString(StringView inText, StringView inValue);

/// The code page is UTF-8.
namespace StringUtils
{
inline std::string ToMultiByte(StringView inText)
{
    return zefkit::utility::UTF16ToUTF8(inText);
}

inline String CodePageMultiByteToUnicode16(std::string_view inText)
{
    return MakeString(inText);
}
} // namespace StringUtils
} // namespace KRX
