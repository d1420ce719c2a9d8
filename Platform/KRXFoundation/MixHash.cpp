#include "KRXFoundation/MixHash.h"

#include <xxhash.h>

#include <bit>

namespace KRX::MixHash
{
static_assert(std::endian::native == std::endian::little, "stored IDs rest on hashes of little-endian words");

void MixInData(HashValue& ioHash, const void* inBytes, std::size_t inCount)
{
    ioHash.mByteCount += static_cast<std::uint32_t>(inCount);

    // A seed has room for only two of the three words, so the state is hashed together with the piece's hash.
    struct
    {
        HashValue mBefore;
        XXH128_hash_t mPiece;
    } const chained{ioHash, XXH3_128bits(inBytes, inCount)};
    static_assert(std::has_unique_object_representations_v<decltype(chained)>);

    const auto words = std::bit_cast<std::array<std::uint32_t, 4>>(XXH3_128bits(&chained, sizeof chained));
    ioHash.mState = {words[0], words[1], words[2]};
}
} // namespace KRX::MixHash
