/*
 * Wraps one shared constant string, so that copying a name copies a pointer, while equality and
 * order go by the text.
 */
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace KRX
{
/// An 8-bit name that never changes, so that its copies can share one text.
class ImmutableString
{
public:
    ImmutableString() = default;
    ImmutableString(const char* inText) : ImmutableString(std::string_view(inText)) {}
    explicit ImmutableString(std::string_view inText) : mText(std::make_shared<const std::string>(inText)) {}

    // A default-made name has no string and equals one made from empty text. The view lasts only
    // while some name holds the string.
    std::string_view View() const { return mText ? std::string_view(*mText) : std::string_view(); }
    bool empty() const { return View().empty(); }

    friend bool operator==(const ImmutableString& inLeft, const ImmutableString& inRight)
    {
        return inLeft.View() == inRight.View();
    }

    friend std::strong_ordering operator<=>(const ImmutableString& inLeft, const ImmutableString& inRight)
    {
        return inLeft.View() <=> inRight.View();
    }

private:
    std::shared_ptr<const std::string> mText;
};
} // namespace KRX
