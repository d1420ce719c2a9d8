/*
 * Finds the text for a key, which is the translation set for its path or else the default after
 * the "=", and then puts the values in. All callers share the one Localizer, so a new translation
 * shows from the next Localize on.
 */
#include "zefkit/Localizer.h"

#include "KRXFoundation/Immortal.h"
#include "zefkit/Unicode.h"

#include <vector>

namespace zefkit::config
{
Localizer& Localizer::Get()
{
    static KRX::Immortal<Localizer> sLocalizer;
    return *sLocalizer;
}

KRX::String Localizer::Localize(std::string_view inKey, std::initializer_list<KRX::StringView> inValues) const
{
    const KRX::String text = LookUp(inKey);

    // A value is emptied when it has found its place, and what is left at the end is appended.
    std::vector<std::optional<KRX::StringView>> values(inValues.begin(), inValues.end());
    KRX::String result;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // A character below '0' wraps round to a huge index, which the size check turns down.
        const auto index = static_cast<std::size_t>(text[i + 1] - u'0');
        if (text[i] == u'^' && index < values.size() && values[index])
        {
            // The emptied value makes a second "^0" stay in the text as it stands.
            result += *std::exchange(values[index], std::nullopt);
            ++i;
        }
        else
            result += text[i];
    }
    for (const auto& value : values)
        result += value.value_or(u"");
    return result;
}

void Localizer::SetTranslation(std::string_view inPath, KRX::String inText)
{
    mTranslations.Set(inPath, std::move(inText));
}

KRX::String Localizer::LookUp(std::string_view inKey) const
{
    // The first "=" ends the path: "$$$/a=b=c" has the default "b=c". A key without the prefix is
    // looked up, and shown, whole.
    const std::size_t equals = inKey.starts_with("$$$/") ? inKey.find('=') : std::string_view::npos;
    if (const auto translation = mTranslations.Find(inKey.substr(0, equals)))
        return *translation;
    return utility::UTF8ToUTF16(equals == std::string_view::npos ? inKey : inKey.substr(equals + 1));
}
} // namespace zefkit::config
