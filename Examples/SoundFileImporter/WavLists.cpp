/*
 * Walks the chunk headers of a RIFF or RF64 file until a list entry has a size above INT32_MAX or
 * no further header can be read. SoundFile asks this before libsndfile gets the descriptor.
 */
#include "WavLists.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace Examples
{
namespace
{
struct ChunkHeader
{
    char mType[4];
    std::uint32_t mSize;

    bool Is(std::string_view inType) const { return inType == std::string_view(mType, sizeof mType); }
};

/// A form and a list both name their kind after their header.
constexpr std::int64_t kGroupHeaderSize = sizeof(ChunkHeader) + sizeof ChunkHeader::mType;

/// Where the long form of WAV has the size of its samples.
constexpr std::int64_t kLongDataSizeOffset = 28;

template <class Value>
std::optional<Value> ReadAt(int inDescriptor, std::int64_t inOffset)
{
    Value value{};
    return pread(inDescriptor, &value, sizeof value, inOffset) == sizeof value ? std::optional(value) : std::nullopt;
}
} // namespace

bool HasEndlessList(int inDescriptor)
{
    const std::optional form = ReadAt<ChunkHeader>(inDescriptor, 0);
    if (!form || !(form->Is("RIFF") || form->Is("RF64")))
        return false;

    std::uint64_t listEnd = 0;
    // Every step moves the offset forward, so the walk ends at the latest with the file.
    for (std::uint64_t offset = kGroupHeaderSize;;)
    {
        const std::optional chunk = ReadAt<ChunkHeader>(inDescriptor, static_cast<std::int64_t>(offset));
        if (!chunk || chunk->mType[0] == '\0')
            return false;
        const bool isInList = offset < listEnd;
        if (isInList && chunk->mSize > INT32_MAX && !chunk->Is("data"))
            return true;

        std::uint64_t size = chunk->mSize;
        // The cap keeps the sum below from wrapping round. An offset that is too large then makes
        // the next read fail, which ends the walk.
        if (form->Is("RF64") && chunk->Is("data"))
            size = std::min<std::uint64_t>(ReadAt<std::uint64_t>(inDescriptor, kLongDataSizeOffset).value_or(0),
                                           INT64_MAX);
        // Chunks are padded to even sizes: 5 bytes at offset 12 end at 26.
        const std::uint64_t end = offset + sizeof(ChunkHeader) + size + size % 2;
        if (isInList)
            offset = std::min(end, listEnd);
        else if (chunk->Is("LIST"))
        {
            // Only the list's 12-byte header is skipped, so its entries are visited one by one.
            listEnd = end;
            offset = std::min(offset + kGroupHeaderSize, end);
        }
        else
            offset = end;
    }
}
} // namespace Examples
