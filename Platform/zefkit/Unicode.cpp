/*
 * Converts between UTF-8 and UTF-16 and changes letter case, one code point at a time. The
 * functions that read UTF-16 share Transform, which takes characters off the front with
 * TakeCharacter and lets an appender write what each becomes. Bytes that don't decode travel
 * through UTF-16 as lone low surrogates, and the choice of appender decides whether they turn back
 * into bytes or are replaced.
 */
#include "zefkit/Unicode.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>

namespace zefkit::utility
{
namespace
{
using CodePoint = utf8proc_int32_t;

constexpr CodePoint kFirstNonASCII = 0x80;
constexpr CodePoint kFirstHighSurrogate = 0xD800;
constexpr CodePoint kFirstLowSurrogate = 0xDC00;
constexpr CodePoint kReplacementCharacter = 0xFFFD;
constexpr CodePoint kFirstSupplementary = 0x10000;

/// Each of the two kinds of surrogate has this many values.
constexpr CodePoint kSurrogateCount = 0x400;

/// No character takes more bytes in UTF-8, or folds to more characters.
constexpr std::size_t kMaxExpansion = 4;

bool IsSurrogate(CodePoint inUnit, CodePoint inFirstOfKind)
{
    return inUnit >= inFirstOfKind && inUnit < inFirstOfKind + kSurrogateCount;
}

// True for 0xDC80 to 0xDCFF. The range starts at 0x80 because an ASCII byte always decodes and so
// is never escaped.
bool IsEscapedByte(CodePoint inCharacter)
{
    return inCharacter >= kFirstLowSurrogate + kFirstNonASCII && inCharacter <= kFirstLowSurrogate + UINT8_MAX;
}

/// Takes the first character off a text that isn't empty. A lone surrogate comes back as it is.
CodePoint TakeCharacter(KRX::StringView& ioText)
{
    const CodePoint first = ioText.front();
    ioText.remove_prefix(1);
    // If no pair is complete, just the first unit has been taken, and the next call sees the one
    // after it.
    if (!IsSurrogate(first, kFirstHighSurrogate) || ioText.empty() || !IsSurrogate(ioText.front(), kFirstLowSurrogate))
        return first;

    const CodePoint second = ioText.front();
    ioText.remove_prefix(1);
    // 0xD83D 0xDE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
    return kFirstSupplementary + (first - kFirstHighSurrogate) * kSurrogateCount + (second - kFirstLowSurrogate);
}

// Undoes TakeCharacter. Lone surrogates lie below 0x10000 and pass through as one unit, which the
// escapes rely on.
void Append(KRX::String& ioText, CodePoint inCharacter)
{
    if (inCharacter < kFirstSupplementary)
        return ioText.push_back(static_cast<char16_t>(inCharacter));

    const CodePoint offset = inCharacter - kFirstSupplementary;
    ioText.push_back(static_cast<char16_t>(kFirstHighSurrogate + offset / kSurrogateCount));
    ioText.push_back(static_cast<char16_t>(kFirstLowSurrogate + offset % kSurrogateCount));
}

void Append(std::string& ioText, CodePoint inCharacter)
{
    if (inCharacter < kFirstNonASCII)
        return ioText.push_back(static_cast<char>(inCharacter));

    std::array<utf8proc_uint8_t, kMaxExpansion> bytes{};
    // Surrogates aren't valid code points, so a lone one is replaced here.
    const CodePoint valid = utf8proc_codepoint_valid(inCharacter) ? inCharacter : kReplacementCharacter;
    ioText.append(bytes.begin(), bytes.begin() + utf8proc_encode_char(valid, bytes.data()));
}

/// Builds a text by letting the function append what each character becomes.
template <class Text, class Appender>
Text Transform(KRX::StringView inText, Appender inAppend)
{
    // The reserved size is a first guess; the result grows where a character takes more units than
    // it had.
    Text result;
    result.reserve(inText.size());
    while (!inText.empty())
        inAppend(result, TakeCharacter(inText));
    return result;
}

void AppendFolded(KRX::String& ioText, CodePoint inCharacter)
{
    std::array<CodePoint, kMaxExpansion> folded{};
    const auto count = utf8proc_decompose_char(inCharacter, folded.data(), folded.size(), UTF8PROC_CASEFOLD, nullptr);
    // The count can be negative, which is utf8proc's way to report an error; then nothing is
    // appended. Both operands of min are signed so that such a count doesn't become a huge one.
    for (utf8proc_ssize_t i = 0; i < std::min(count, std::ssize(folded)); ++i)
        Append(ioText, folded[i]);
}

// Must test for an escape before Append, which would replace it.
void AppendOrUnescape(std::string& ioText, CodePoint inCharacter)
{
    if (IsEscapedByte(inCharacter))
        ioText.push_back(static_cast<char>(inCharacter - kFirstLowSurrogate));
    else
        Append(ioText, inCharacter);
}
} // namespace

KRX::String UTF8ToUTF16(std::string_view inText)
{
    KRX::String result;
    result.reserve(inText.size());
    while (!inText.empty())
    {
        const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(inText.data());
        CodePoint character = 0;
        const utf8proc_ssize_t length = utf8proc_iterate(bytes, std::ssize(inText), &character);
        // A byte 0xE9 that doesn't decode becomes 0xDCE9. Just that byte is skipped, so decoding
        // starts afresh at the next one. Surrogates encoded in UTF-8 are refused too and escaped
        // byte by byte, so no lone high surrogate arises that could pair with an escape on the way
        // back.
        Append(result, length > 0 ? character : kFirstLowSurrogate + *bytes);
        inText.remove_prefix(length > 0 ? length : 1);
    }
    return result;
}

std::string UTF16ToUTF8(KRX::StringView inText)
{
    return Transform<std::string>(inText, AppendOrUnescape);
}

std::string UTF16ToValidUTF8(KRX::StringView inText)
{
    // Skips the unescaping, so the original bytes are lost: a file name converted this way may no
    // longer find its file.
    return Transform<std::string>(inText,
                                  [](std::string& ioText, CodePoint inCharacter) { Append(ioText, inCharacter); });
}

// One character may become several, as "ß" becomes "ss", so positions in the result don't match
// those in the input.
KRX::String FoldCase(KRX::StringView inText)
{
    return Transform<KRX::String>(inText, AppendFolded);
}

KRX::String ToUpperCase(KRX::StringView inText)
{
    // Maps one character to one, unlike FoldCase, so it is no substitute for it in comparisons.
    return Transform<KRX::String>(inText, [](KRX::String& ioText, CodePoint inCharacter)
                                  { Append(ioText, utf8proc_toupper(inCharacter)); });
}
} // namespace zefkit::utility
