#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/String.h"

#include <cstdint>

/// [any thread]
namespace KRX::DiskUtils
{
/// A size for people to read: "512 bytes", "1.50 KB", "2.00 GB".
KRX_EXPORT String MakeDiskSpaceString(std::uint64_t inByteCount);
} // namespace KRX::DiskUtils
