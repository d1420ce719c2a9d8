/*
 * Divides the count by 1024 until it fits a unit, and shows smaller counts as whole bytes.
 */
#include "KRXFoundation/DiskUtils.h"

#include "zefkit/NumberFormat.h"

#include <array>

namespace KRX::DiskUtils
{
String MakeDiskSpaceString(std::uint64_t inByteCount)
{
    constexpr std::uint64_t kStep = 1024;
    constexpr int kDecimals = 2;
    // 1,048,575 bytes are 1023.999 KB, which would round to "1024.00 KB"; being over 1023.995,
    // they become "1.00 MB".
    constexpr double kRoundsUpToStep = kStep - 0.005;
    // The largest 64-bit count is about 16 EB, so the index stays in range.
    constexpr std::array kUnits{u" KB", u" MB", u" GB", u" TB", u" PB", u" EB"};

    if (inByteCount < kStep)
        return zefkit::utility::NumberToString(static_cast<std::int64_t>(inByteCount)) +
               (inByteCount == 1 ? u" byte" : u" bytes");

    double size = static_cast<double>(inByteCount) / kStep;
    std::size_t unit = 0;
    for (; size >= kRoundsUpToStep; size /= kStep)
        ++unit;
    return zefkit::utility::NumberToString(size, kDecimals) + kUnits.at(unit);
}
} // namespace KRX::DiskUtils
