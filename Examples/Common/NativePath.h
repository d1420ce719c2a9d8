#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Examples
{
/// A path from the host as the system's calls take it. The host spells a byte of a name that isn't UTF-8 as the lone
/// surrogate 0xDC00 plus that byte; any other broken UTF-16 throws.
inline std::string ToNativePath(std::u16string_view inPath)
{
    constexpr char16_t kFirstHighSurrogate = 0xD800;
    constexpr char16_t kFirstLowSurrogate = 0xDC00;
    constexpr char16_t kFirstEscape = 0xDC80;
    constexpr char16_t kLastEscape = 0xDCFF;

    std::string path;
    std::size_t start = 0;
    for (std::size_t i = 0; i < inPath.size(); ++i)
    {
        if (inPath[i] >= kFirstHighSurrogate && inPath[i] < kFirstLowSurrogate)
            ++i; // The second half of a pair may look like an escape.
        else if (inPath[i] >= kFirstEscape && inPath[i] <= kLastEscape)
        {
            path += std::filesystem::path(inPath.substr(start, i - start)).native();
            path += static_cast<char>(inPath[i] - kFirstLowSurrogate);
            start = i + 1;
        }
    }
    return path + std::filesystem::path(inPath.substr(start)).native();
}
} // namespace Examples
