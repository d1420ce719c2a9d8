#pragma once

#include "SDK/NativePath.h"

#include <stdexcept>
#include <string>

namespace Examples
{
/// A path from the host as the system's calls take it. Throws for a path that no file can have.
inline std::string ToNativePath(const SDKChar16* inPath)
{
    std::string path(SDKGetNativePath(inPath, nullptr, 0), '\0');
    if (path.empty())
        throw std::invalid_argument("the path names no file");
    SDKGetNativePath(inPath, path.data(), path.size());
    path.pop_back();
    return path;
}
} // namespace Examples
