#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/String.h"

#include <array>
#include <compare>
#include <cstdint>

namespace KRX
{
/// A 128-bit identifier of a class, an interface or a piece of media. The default one is the null GUID.
struct Guid
{
    /// The length of the text form: 8-4-4-4-12 hexadecimal digits, without braces.
    static constexpr std::size_t kTextLength = 36;

    std::uint32_t mData1 = 0;
    std::uint16_t mData2 = 0;
    std::uint16_t mData3 = 0;
    std::array<std::uint8_t, 8> mData4{};

    constexpr Guid() = default;

    /// Reads the text form, in either letter case. Any other text gives the null GUID.
    constexpr explicit Guid(std::string_view inText)
    {
        if (!IsWellFormed(inText))
            return;
        mData1 = ReadHex(inText.substr(0, 8));
        mData2 = static_cast<std::uint16_t>(ReadHex(inText.substr(9, 4)));
        mData3 = static_cast<std::uint16_t>(ReadHex(inText.substr(14, 4)));
        for (std::size_t i = 0; i < mData4.size(); ++i)
            mData4[i] = static_cast<std::uint8_t>(ReadHex(inText.substr((i < 2 ? 19 : 20) + 2 * i, 2)));
    }

    /// A random GUID. [any thread]
    KRX_EXPORT static Guid CreateUnique();

    /// The text form, in lower case.
    KRX_EXPORT String AsString() const;

    constexpr bool IsNull() const { return *this == Guid(); }

    friend constexpr auto operator<=>(const Guid&, const Guid&) = default;

private:
    static constexpr int HexDigit(char inDigit)
    {
        if (inDigit >= '0' && inDigit <= '9')
            return inDigit - '0';
        if (inDigit >= 'a' && inDigit <= 'f')
            return inDigit - 'a' + 10;
        return inDigit >= 'A' && inDigit <= 'F' ? inDigit - 'A' + 10 : -1;
    }

    static constexpr bool IsWellFormed(std::string_view inText)
    {
        constexpr std::string_view kShape = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
        bool wellFormed = inText.size() == kShape.size();
        for (std::size_t i = 0; wellFormed && i < kShape.size(); ++i)
            wellFormed = kShape[i] == '-' ? inText[i] == '-' : HexDigit(inText[i]) >= 0;
        return wellFormed;
    }

    static constexpr std::uint32_t ReadHex(std::string_view inDigits)
    {
        std::uint32_t value = 0;
        for (const char digit : inDigits)
            value = value * 16 + static_cast<std::uint32_t>(HexDigit(digit));
        return value;
    }
};

static_assert(sizeof(Guid) == 16, "GUIDs are hashed as they lie in memory");
} // namespace KRX
