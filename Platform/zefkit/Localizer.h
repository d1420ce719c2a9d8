#pragma once

#include "KRXFoundation/SharedMap.h"
#include "KRXFoundation/String.h"

#include <initializer_list>

namespace zefkit::config
{
/// Gives the texts that users read. A key is a path and the default text: "$$$/Some/Path=File Path: ^0". [any thread]
class KRX_EXPORT Localizer
{
public:
    static Localizer& Get();

    /// The host's translation, or else the key's default text. Each value takes the place of the first "^0", "^1" and
    /// so on, or is appended if the text has no place for it. What a value holds is never taken for a placeholder.
    KRX::String Localize(std::string_view inKey, std::initializer_list<KRX::StringView> inValues = {}) const;

    /// The path is a key up to its "=".
    void SetTranslation(std::string_view inPath, KRX::String inText);

private:
    KRX::String LookUp(std::string_view inKey) const;

    KRX::SharedMap<std::string, KRX::String> mTranslations;
};

inline KRX::String Localize(std::string_view inKey, std::initializer_list<KRX::StringView> inValues = {})
{
    return Localizer::Get().Localize(inKey, inValues);
}
} // namespace zefkit::config
