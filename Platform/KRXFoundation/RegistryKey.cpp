/*
 * Keeps registry keys as rows of one database table, a row for each named value. Making a key
 * reads its rows into mValues, the getters and setters work on that map alone, and Save writes the
 * whole map back. Where two objects hold the same path, the one saved last therefore replaces
 * everything the other stored.
 */
#include "KRXFoundation/RegistryKey.h"

#include "KRXFoundation/CacheDatabase.h"
#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/StringUtils.h"

namespace KRX
{
namespace
{
constexpr StringView kClassesRoot = u"HKEY_CLASSES_ROOT\\";

/// The column is_text tells a string, which is kept as UTF-8, from raw bytes.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS registry (path BLOB, name BLOB, is_text INTEGER, value,"
                                " PRIMARY KEY (path, name)) WITHOUT ROWID";

CacheDatabase& Database()
{
    static Immortal<CacheDatabase> sDatabase(kSchema);
    return *sDatabase;
}

// Save picks among these overloads by the type a value holds, so each alternative of
// RegistryKey::Value needs one.
CacheDatabase::Field ToField(std::int32_t inValue)
{
    return inValue;
}

CacheDatabase::Field ToField(const String& inValue)
{
    return StringUtils::ToMultiByte(inValue);
}

CacheDatabase::Field ToField(const RegistryKey::Bytes& inValue)
{
    return std::string(inValue.begin(), inValue.end());
}
} // namespace

void SetRegistryFile(StringView inPath)
{
    Database().SetFile(inPath);
}

RegistryKey::RegistryKey(StringView inPath) : mPath(StringUtils::ToMultiByte(inPath))
{
    // Positions in a row, in the order in which the SELECT below names its columns.
    enum Column
    {
        kName,
        kIsText,
        kValue,
    };

    // The name comes as bytes and the flag as a number, whatever the file holds.
    for (const CacheDatabase::Row& row :
         Database().Read({"SELECT CAST(name AS BLOB), is_text IS 1, value FROM registry WHERE path = ?", {mPath}}))
    {
        const auto& name = std::get<std::string>(row[kName]);
        // A number is known by its stored type, so it is tested first; is_text only decides
        // between the two kinds that both arrive as a std::string.
        if (const auto* number = std::get_if<std::int64_t>(&row[kValue]))
            SetInt32(name, static_cast<std::int32_t>(*number));
        else if (const auto& bytes = std::get<std::string>(row[kValue]); std::get<std::int64_t>(row[kIsText]) != 0)
            SetString(name, MakeString(bytes));
        else
            SetBytes(name, {bytes.begin(), bytes.end()});
    }
}

RegistryKey RegistryKey::InClassesRoot(StringView inPath)
{
    // Only the caller's part is folded. Code that opens such a key through the constructor must
    // pass the root in capitals and the rest folded.
    return RegistryKey(String(kClassesRoot) + zefkit::utility::FoldCase(inPath));
}

template <class Type>
std::optional<Type> RegistryKey::Get(std::string_view inName) const
{
    const auto found = mValues.find(inName);
    // Nothing is converted: GetInt32 finds no value where the string "5" is stored.
    if (found == mValues.end() || !std::holds_alternative<Type>(found->second))
        return std::nullopt;
    return std::get<Type>(found->second);
}

std::optional<std::int32_t> RegistryKey::GetInt32(std::string_view inName) const
{
    return Get<std::int32_t>(inName);
}

std::optional<String> RegistryKey::GetString(std::string_view inName) const
{
    return Get<String>(inName);
}

std::optional<RegistryKey::Bytes> RegistryKey::GetBytes(std::string_view inName) const
{
    return Get<Bytes>(inName);
}

void RegistryKey::SetInt32(std::string_view inName, std::int32_t inValue)
{
    mValues[std::string(inName)] = inValue;
}

void RegistryKey::SetString(std::string_view inName, StringView inValue)
{
    mValues[std::string(inName)] = String(inValue);
}

void RegistryKey::SetBytes(std::string_view inName, Bytes inValue)
{
    mValues[std::string(inName)] = std::move(inValue);
}

Result RegistryKey::Save() const
{
    // The delete comes first, so that values dropped from the map vanish from the table and the
    // inserts don't collide with old rows on the primary key. A key with two values makes three
    // statements; an empty one makes just the delete, which removes the key.
    std::vector<CacheDatabase::Statement> statements{{"DELETE FROM registry WHERE path = ?", {mPath}}};
    for (const auto& [name, value] : mValues)
    {
        const std::int64_t isText = std::holds_alternative<String>(value) ? 1 : 0;
        const CacheDatabase::Field field = std::visit([](const auto& inValue) { return ToField(inValue); }, value);
        statements.push_back({"INSERT INTO registry VALUES (?, ?, ?, ?)", {mPath, name, isText, field}});
    }
    return Database().Write(std::move(statements));
}
} // namespace KRX
