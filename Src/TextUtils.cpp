/*
 * Turns numbers into text and back, cuts texts into tokens, and fills text fields and dates. The
 * 32-bit parsers all go through TextScanner, which reads 64 bits, so that a value out of range is
 * seen and becomes zero. TextScanner and StringTokenizer move forward over a text that they don't
 * own, and SplitTokens and the extension check are built on the tokenizer.
 */
#include "Src/TextUtils.h"

#include "KRXFoundation/StringUtils.h"
#include "zefkit/NumberFormat.h"

#include <array>
#include <charconv>
#include <ctime>
#include <limits>
#include <utility>

namespace QLN
{
namespace
{
/// The number at the start of the text if it lies in the range, else zero.
std::int64_t ReadIntegerWithin(std::string_view inText, std::int64_t inLowest, std::int64_t inHighest)
{
    const std::int64_t value = TextScanner(inText).ReadInteger().value_or(0);
    return value >= inLowest && value <= inHighest ? value : 0;
}
} // namespace

KRX::String LongToString(std::int32_t inValue)
{
    return zefkit::utility::NumberToString(inValue);
}

KRX::String UInt32ToString(std::uint32_t inValue)
{
    return zefkit::utility::NumberToString(inValue);
}

KRX::String DoubleToString(double inValue, Notation inNotation, std::int32_t inPrecision)
{
    if (inNotation == Notation::kFixed)
        return zefkit::utility::NumberToString(inValue, std::max(inPrecision, 0));

    constexpr int kSignificantDigits = 6;
    // Room for a sign, six digits and a three-digit exponent. to_chars writes no terminator, so
    // the end that it returns bounds the text: 1234567 becomes 1.23457e+06.
    std::array<char, sizeof "-1.23456e+308"> text{};
    char* const end =
        std::to_chars(text.data(), text.data() + text.size(), inValue, std::chars_format::general, kSignificantDigits)
            .ptr;
    return {text.data(), end};
}

std::int32_t StringToLong(KRX::StringView inText)
{
    return ParseInt(KRX::StringUtils::ToMultiByte(inText));
}

std::int32_t ParseInt(std::string_view inText)
{
    using Limits = std::numeric_limits<std::int32_t>;
    return static_cast<std::int32_t>(ReadIntegerWithin(inText, Limits::min(), Limits::max()));
}

std::uint32_t ParseUInt32(KRX::StringView inText)
{
    constexpr std::int64_t kLargest = std::numeric_limits<std::uint32_t>::max();
    // "-1" is within the range and wraps to 4294967295, while "4294967296" is outside and gives 0.
    return static_cast<std::uint32_t>(ReadIntegerWithin(KRX::StringUtils::ToMultiByte(inText), -kLargest, kLargest));
}

void TextScanner::SkipWhiteSpace()
{
    // Where all is white space the search gives npos, which min turns into the whole length.
    mRest.remove_prefix(std::min(mRest.find_first_not_of(" \t\r\n\v\f"), mRest.size()));
}

bool TextScanner::Skip(char inCharacter)
{
    if (!mRest.starts_with(inCharacter))
        return false;
    mRest.remove_prefix(1);
    return true;
}

bool TextScanner::SkipPast(char inCharacter)
{
    mRest.remove_prefix(std::min(mRest.find(inCharacter), mRest.size()));
    return Skip(inCharacter);
}

template <class Number>
std::optional<Number> TextScanner::Read()
{
    SkipWhiteSpace();
    // from_chars takes a minus but no plus, so the plus is passed here. "+-5" would then read as
    // -5, and is refused. White space and a plus stay passed even if the reading fails.
    if (Skip('+') && mRest.starts_with('-'))
        return std::nullopt;

    Number number{};
    const auto [end, error] = std::from_chars(mRest.data(), mRest.data() + mRest.size(), number);
    if (error != std::errc())
        return std::nullopt;
    mRest.remove_prefix(static_cast<std::size_t>(end - mRest.data()));
    return number;
}

std::optional<std::int64_t> TextScanner::ReadInteger()
{
    return Read<std::int64_t>();
}

std::optional<double> TextScanner::ReadReal()
{
    return Read<double>();
}

KRX::StringView StringTokenizer::NextToken()
{
    const KRX::StringView rest = mText.substr(std::min(mPosition, mText.size()));
    const KRX::StringView token = rest.substr(0, rest.find_first_of(mDelimiters));
    // The 1 stands for the delimiter, even where the text ends without one: in "a;b" the position
    // goes 0, 2, 4, which is past the length of 3. That is why the start is limited above.
    mPosition += token.size() + 1;
    return token;
}

std::size_t StringTokenizer::CountTokens() const
{
    std::size_t count = 0;
    // A second tokenizer leaves this one's position alone. "a;b;;c" counts 2.
    for (StringTokenizer tokens(mText, mDelimiters); !tokens.NextToken().empty();)
        ++count;
    return count;
}

KRX::StringView StringTokenizer::GetToken(std::size_t inIndex) const
{
    StringTokenizer tokens(mText, mDelimiters);
    // Empty tokens count here, so token 2 of "a;;c" is "c".
    for (std::size_t i = 0; i < inIndex && tokens.HasMoreTokens(); ++i)
        tokens.NextToken();
    return tokens.NextToken();
}

std::vector<KRX::StringView> SplitTokens(KRX::StringView inText, KRX::StringView inDelimiters)
{
    std::vector<KRX::StringView> found;
    for (StringTokenizer tokens(inText, inDelimiters); tokens.HasMoreTokens();)
    {
        if (const KRX::StringView token = tokens.NextToken(); !token.empty())
            found.push_back(token);
    }
    return found;
}

bool EqualsIgnoringCase(KRX::StringView inLeft, KRX::StringView inRight)
{
    return zefkit::utility::FoldCase(inLeft) == zefkit::utility::FoldCase(inRight);
}

bool FilterClaimsExtension(KRX::StringView inFilter, KRX::StringView inExtension, KRX::StringView inPrefix)
{
    if (!inExtension.starts_with(u'.'))
        return false;
    // "*.AVI;*.MOV" is cut into "AVI;" and "MOV", and each loses what starts at its semicolon.
    return std::ranges::any_of(SplitTokens(inFilter, inPrefix), [name = inExtension.substr(1)](KRX::StringView inToken)
                               { return EqualsIgnoringCase(inToken.substr(0, inToken.find(u';')), name); });
}

void WriteTextField(std::span<char> outField, std::string_view inText)
{
    constexpr int kContinuationMask = 0xC0;
    constexpr int kContinuationBits = 0x80;
    // The field must have at least one character, or the size minus 1 would wrap. With a field of
    // 4, "abé" has 4 bytes and the limit is 3. Byte 3 continues the é, so the length drops to 2
    // and "ab" is left.
    std::size_t length = std::min(inText.size(), outField.size() - 1);
    while (length > 0 && length < inText.size() && (inText[length] & kContinuationMask) == kContinuationBits)
        --length;
    std::ranges::fill(outField, '\0');
    inText.copy(outField.data(), length);
}

std::int64_t MakeLocalDate(std::int32_t inDay, std::int32_t inMonth, std::int32_t inYear)
{
    constexpr std::int32_t kFirstCalendarYear = 1900;

    // The values come from a plug-in: the lowest ones must not overflow.
    std::tm date{};
    date.tm_mday = inDay;
    date.tm_mon = std::max(inMonth, 0) - 1;
    date.tm_year = std::max(inYear, 0) - kFirstCalendarYear;
    date.tm_isdst = -1; // Whichever time is in force on that day.
    // mktime carries values over, so day 32 of month 1 is the first of February. It returns -1 for
    // a time that it can't represent.
    return std::mktime(&date);
}
} // namespace QLN
