#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/Result.h"
#include "KRXFoundation/String.h"

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace KRX
{
/// Names the file that holds the registry; it and its folder are made when first needed. Until then, and with an empty
/// path, the registry lives in memory. [any thread]
KRX_EXPORT void SetRegistryFile(StringView inPath);

/// The named values under one path of the registry.
///
/// The object is a private copy: it reads all of the key in one go when it is made, and Save stores all of it in one
/// go, so that no process ever sees half a key, and nothing is locked in between. [one thread at a time for each
/// object]
class KRX_EXPORT RegistryKey
{
public:
    using Bytes = std::vector<std::uint8_t>;

    /// The name of a key's default value.
    static constexpr std::string_view kDefaultValue{};

    /// Any text serves as a path; by custom a backslash separates its levels. A key that isn't stored starts empty.
    explicit RegistryKey(StringView inPath);

    /// A key of the file associations, whose paths ignore letter case. The default value of u".lvp" names a class, and
    /// the value "command" of u"<class>\\shell\\open" is that class's command line.
    static RegistryKey InClassesRoot(StringView inPath);

    bool IsEmpty() const { return mValues.empty(); }

    /// Nothing if the value is missing or of another type.
    std::optional<std::int32_t> GetInt32(std::string_view inName) const;
    std::optional<String> GetString(std::string_view inName) const;
    std::optional<Bytes> GetBytes(std::string_view inName) const;

    void SetInt32(std::string_view inName, std::int32_t inValue);
    void SetString(std::string_view inName, StringView inValue);
    void SetBytes(std::string_view inName, Bytes inValue);
    void Clear() { mValues.clear(); }

    /// Replaces the stored key with this one. It doesn't wait for the disk.
    Result Save() const;

private:
    using Value = std::variant<std::int32_t, String, Bytes>;

    template <class Type>
    std::optional<Type> Get(std::string_view inName) const;

    std::string mPath;
    std::map<std::string, Value, std::less<>> mValues;
};
} // namespace KRX
