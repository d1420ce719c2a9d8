#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/String.h"

/// None of this depends on the locale. [any thread]
namespace zefkit::utility
{
/// A byte that isn't UTF-8 becomes a lone surrogate (0xDC00 plus the byte), so that every file name has a UTF-16 form.
KRX_EXPORT KRX::String UTF8ToUTF16(std::string_view inText);

/// Gives those bytes back. Any other lone surrogate becomes U+FFFD.
KRX_EXPORT std::string UTF16ToUTF8(KRX::StringView inText);

/// For readers that insist on UTF-8, such as XML parsers: every lone surrogate becomes U+FFFD.
KRX_EXPORT std::string UTF16ToValidUTF8(KRX::StringView inText);

/// A form in which texts that differ only in letter case are equal.
KRX_EXPORT KRX::String FoldCase(KRX::StringView inText);

/// Character by character.
KRX_EXPORT KRX::String ToUpperCase(KRX::StringView inText);
} // namespace zefkit::utility
