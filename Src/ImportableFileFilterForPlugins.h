#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace QLN
{
/// The filter text of a kFileFilter type, in the 8-bit code page; nothing for any other number. [any thread]
std::optional<std::string> GetFileFilterText(std::int64_t inType);

/// The host utility function through which plug-ins get that text, by a kUtilityFilter type. Answers 0, or -1 and an
/// empty text if the type is another or the buffer isn't longer than the text. [any thread]
std::int32_t GetImportableFileFilterForPlugins(std::uint32_t inType, char* outBuffer, std::uint32_t inSize) noexcept;
} // namespace QLN
