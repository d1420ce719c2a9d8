#pragma once

#include <cstdint>

namespace QLN
{
/// The host utility function through which plug-ins get a filter text, in the 8-bit code page: type 1 for stills,
/// 2 for audio, 3 for movies, 4 for all media. Answers 0, or -1 and an empty text if the type is another or the buffer
/// isn't longer than the text. [any thread]
std::int32_t GetImportableFileFilterForPlugins(std::uint32_t inType, char* outBuffer, std::uint32_t inSize) noexcept;
} // namespace QLN
