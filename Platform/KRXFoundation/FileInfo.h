#pragma once

#include "KRXFoundation/PathUtils.h"

#include <sys/stat.h>

#include <optional>

/// What the file, path and folder functions share. Not for use outside the platform layer.
namespace KRX::Detail
{
using FileInfo = struct stat;

/// Of what the path leads to. With nothing, errno says why.
inline std::optional<FileInfo> GetFileInfo(StringView inPath)
{
    const std::string path = PathUtils::ToNativePath(inPath);
    FileInfo info{};
    return stat(path.c_str(), &info) == 0 ? std::optional(info) : std::nullopt;
}

/// The system would let the superuser write such a file, but whoever protected it meant everybody.
inline bool IsWriteProtected(const FileInfo& inInfo)
{
    return (inInfo.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}
} // namespace KRX::Detail
