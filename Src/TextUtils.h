#pragma once

#include "KRXFoundation/String.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace QLN
{
/// Decimal text, the same in every locale.
KRX::String LongToString(std::int32_t inValue);
KRX::String UInt32ToString(std::uint32_t inValue);

enum class Notation
{
    kGeneral, ///< Six significant digits, without trailing zeros. The precision isn't used.
    kFixed,   ///< As many decimals as the precision says.
};

KRX::String DoubleToString(double inValue, Notation inNotation = Notation::kGeneral, std::int32_t inPrecision = 0);

/// These skip white space, read a sign and digits, and ignore the rest. No digits, or too many, give zero.
std::int32_t StringToLong(KRX::StringView inText);
std::int32_t ParseInt(std::string_view inText);

/// A negative number wraps, so the signed text of a four-character code gives that code.
std::uint32_t ParseUInt32(KRX::StringView inText);

/// Reads an 8-bit text from the front, the same in every locale. The text must outlive it.
class TextScanner
{
public:
    explicit TextScanner(std::string_view inText) : mRest(inText) {}

    /// Passes the character if it comes next.
    bool Skip(char inCharacter);

    /// Passes everything up to and including the character, if it comes at all.
    bool SkipPast(char inCharacter);

    /// A decimal number after any white space. Nothing if there is none, or if it doesn't fit.
    std::optional<std::int64_t> ReadInteger();
    std::optional<double> ReadReal();

private:
    void SkipWhiteSpace();

    template <class Number>
    std::optional<Number> Read();

    std::string_view mRest;
};

/// Cuts a text at each of a set of characters. It only looks at the two texts, which must outlive it and its tokens.
class StringTokenizer
{
public:
    StringTokenizer(KRX::StringView inText, KRX::StringView inDelimiters) : mText(inText), mDelimiters(inDelimiters) {}

    bool HasMoreTokens() const { return mPosition < mText.size(); }

    /// The text up to the next delimiter. It is empty between two delimiters, and at the end.
    KRX::StringView NextToken();

    /// How many tokens the whole text has before its first empty one.
    std::size_t CountTokens() const;

    /// That token of the whole text; empty if the text ends earlier.
    KRX::StringView GetToken(std::size_t inIndex) const;

private:
    KRX::StringView mText;
    KRX::StringView mDelimiters;
    std::size_t mPosition = 0;
};

/// The tokens that aren't empty. They point into the text.
std::vector<KRX::StringView> SplitTokens(KRX::StringView inText, KRX::StringView inDelimiters);

bool EqualsIgnoringCase(KRX::StringView inLeft, KRX::StringView inRight);

/// Whether a filter such as "*.AVI;*.MOV" names the extension, which is given with its dot, in any letter case.
/// The filter is cut at each character of the pattern prefix, so "*.*" claims nothing.
bool FilterClaimsExtension(KRX::StringView inFilter, KRX::StringView inExtension, KRX::StringView inPrefix = u"*.");

/// The text in a record's field, up to its terminator or, without one, up to the field's end.
/// It points into the field, which must be aligned for its characters.
template <class Character, std::size_t Size>
constexpr std::basic_string_view<Character> ReadTextField(const Character (&inField)[Size])
{
    return {inField, std::find(inField, inField + Size, Character())};
}

/// Fills the field with the text and zeros. One that is too long is cut between two characters, so that at least one
/// zero ends it.
void WriteTextField(std::span<char> outField, std::string_view inText);

/// Local midnight of that day (month 1 to 12, year in full), in seconds since 1970.
std::int64_t MakeLocalDate(std::int32_t inDay, std::int32_t inMonth, std::int32_t inYear);
} // namespace QLN
