/*
 * Writes numbers as plain ASCII and widens each character to one UTF-16 unit.
 */
#include "zefkit/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace zefkit::utility
{
KRX::String NumberToString(std::int64_t inValue)
{
    const std::string text = std::to_string(inValue);
    return {text.begin(), text.end()};
}

KRX::String NumberToString(double inValue, int inDecimals)
{
    // The digits of the largest number, its sign and the point.
    constexpr std::size_t kMaxLengthWithoutDecimals = std::numeric_limits<double>::max_exponent10 + 3;
    const int decimals = std::max(inDecimals, 0);
    // For a double that is 308 + 3 = 311, plus the decimals. The longest result fits, so the error
    // code of to_chars needs no check.
    std::string text(kMaxLengthWithoutDecimals + decimals, '\0');
    return {text.data(),
            std::to_chars(text.data(), text.data() + text.size(), inValue, std::chars_format::fixed, decimals).ptr};
}
} // namespace zefkit::utility
