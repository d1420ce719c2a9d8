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
        TakeField(inText, mData1);
        TakeField(inText, mData2);
        TakeField(inText, mData3);
        for (std::uint8_t& byte : mData4)
            TakeField(inText, byte);
    }

    /// A random GUID. [any thread]
    KRX_EXPORT static Guid CreateUnique();

    /// The text form, in lower case.
    KRX_EXPORT String AsString() const;

    constexpr bool IsNull() const { return *this == Guid(); }

    friend constexpr auto operator<=>(const Guid&, const Guid&) = default;

private:
    static constexpr std::string_view kDigits = "0123456789abcdef";

    /// npos for any other character.
    static constexpr std::size_t HexDigit(char inDigit)
    {
        return kDigits.find(inDigit >= 'A' && inDigit <= 'F' ? static_cast<char>(inDigit - 'A' + 'a') : inDigit);
    }

    static constexpr bool IsWellFormed(std::string_view inText)
    {
        constexpr std::string_view kShape = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
        bool wellFormed = inText.size() == kShape.size();
        for (std::size_t i = 0; wellFormed && i < kShape.size(); ++i)
            wellFormed = kShape[i] == '-' ? inText[i] == '-' : HexDigit(inText[i]) != std::string_view::npos;
        return wellFormed;
    }

    /// Takes a field's digits, and any hyphen before them, off a well-formed text. The field starts at zero.
    template <class Field>
    static constexpr void TakeField(std::string_view& ioText, Field& ioField)
    {
        constexpr std::size_t kDigitCount = 2 * sizeof(Field);
        if (ioText.starts_with('-'))
            ioText.remove_prefix(1);
        for (const char digit : ioText.substr(0, kDigitCount))
            ioField = static_cast<Field>(ioField * kDigits.size() + HexDigit(digit));
        ioText.remove_prefix(kDigitCount);
    }
};

static_assert(sizeof(Guid) == 16, "GUIDs are hashed as they lie in memory");
} // namespace KRX
