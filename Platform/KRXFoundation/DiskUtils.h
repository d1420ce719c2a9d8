#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/String.h"

#include <cstdint>
#include <optional>

/// [any thread]
namespace KRX::DiskUtils
{
/// The power of two to which transfers with that file are best aligned; nothing if there is no such file.
KRX_EXPORT std::optional<std::uint32_t> GetEfficientDiskBufferSizeFromPath(StringView inPath);

/// A size for people to read: "512 bytes", "1.50 KB", "2.00 GB".
KRX_EXPORT String MakeDiskSpaceString(std::uint64_t inByteCount);
} // namespace KRX::DiskUtils
