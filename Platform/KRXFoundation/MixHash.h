#pragma once

#include "KRXFoundation/Export.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KRX
{
/// A hash in the making: three words of state, and the number of bytes mixed in so far.
struct HashValue
{
    std::array<std::uint32_t, 3> mState{};
    std::uint32_t mByteCount = 0;

    friend bool operator==(const HashValue&, const HashValue&) = default;
};

/// IDs made with this hash are stored, so what it gives never changes. [any thread]
namespace MixHash
{
/// Adds the piece's length to the byte count, then mixes it in. The order of pieces matters, and where they are cut.
KRX_EXPORT void MixInData(HashValue& ioHash, const void* inBytes, std::size_t inCount);

/// Mixes in a number, an enumerator or a GUID as it lies in memory.
template <class Value>
void MixInValue(HashValue& ioHash, const Value& inValue)
{
    static_assert(std::has_unique_object_representations_v<Value> || std::is_same_v<Value, double> ||
                      std::is_same_v<Value, float>,
                  "padding would make the hash a matter of chance");
    MixInData(ioHash, &inValue, sizeof inValue);
}
} // namespace MixHash
} // namespace KRX
