#pragma once

#include <string>
#include <string_view>

namespace KRX
{
/// Paths and user texts are UTF-16. Wherever a text is 8-bit, it is UTF-8.
using String = std::u16string;
using StringView = std::u16string_view;
} // namespace KRX
