#include "XMP/Content.h"

#include "KRXFoundation/File.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>

namespace XMP
{
namespace
{
constexpr std::size_t kWordSize = 4;
constexpr std::size_t kChunkHeaderSize = 2 * kWordSize;
constexpr std::size_t kFormHeaderSize = 3 * kWordSize;

/// How a format lays out its chunks.
struct Container
{
    std::string_view mMagic;
    std::string_view mFormType; ///< What follows the form's size. Empty for a format whose chunks fill the file.
    bool mIsBigEndian;
    std::string_view mMediaChunk;
    std::string_view mDescribingChunks;

    bool IsForm() const { return !mFormType.empty(); }
};

constexpr std::array kContainers{
    Container{"RIFF", "WAVE", false, "data", "fmt ,fact"},
    Container{"FORM", "AIF", true, "SSND", "COMM"},
    Container{"\x89PNG\r\n\x1A\n", "", true, "IDAT", "IHDR,PLTE,tRNS,gAMA,cHRM,sRGB,iCCP,acTL,fcTL,fdAT"},
};

struct Chunk
{
    std::string mType;
    std::uint64_t mDataSize = 0;
    std::uint64_t mWholeSize = 0; ///< With the header, and the padding or the checksum.
};

std::uint64_t ReadWord(std::string_view inBytes, bool inIsBigEndian)
{
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < kWordSize; ++i)
        word = word << 8 | static_cast<std::uint8_t>(inBytes[inIsBigEndian ? i : kWordSize - 1 - i]);
    return word;
}

/// Empty if the file doesn't have them all.
std::string ReadBytes(const KRX::File& inFile, std::uint64_t inOffset, std::size_t inCount)
{
    std::string bytes(inCount, '\0');
    return KRX::ResultSucceeded(inFile.ReadAt(inOffset, bytes.data(), inCount)) ? bytes : std::string();
}

const Container* FindContainer(std::string_view inHeader)
{
    const auto found =
        std::ranges::find_if(kContainers,
                             [&](const Container& inContainer)
                             {
                                 return inHeader.starts_with(inContainer.mMagic) &&
                                        inHeader.substr(kChunkHeaderSize).starts_with(inContainer.mFormType);
                             });
    return found != kContainers.end() ? &*found : nullptr;
}

std::optional<Chunk> ReadChunk(const KRX::File& inFile, const Container& inContainer, std::uint64_t inOffset)
{
    const std::string header = ReadBytes(inFile, inOffset, kChunkHeaderSize);
    if (header.empty())
        return {};
    const std::string first = header.substr(0, kWordSize);
    const std::string second = header.substr(kWordSize);

    Chunk chunk;
    chunk.mType = inContainer.IsForm() ? first : second;
    chunk.mDataSize = ReadWord(inContainer.IsForm() ? second : first, inContainer.mIsBigEndian);
    chunk.mWholeSize = kChunkHeaderSize + chunk.mDataSize + (inContainer.IsForm() ? chunk.mDataSize % 2 : kWordSize);
    const bool isNamed = std::ranges::all_of(chunk.mType, [](char inByte) { return inByte >= ' ' && inByte <= '~'; });
    return isNamed ? std::optional(chunk) : std::nullopt;
}
} // namespace

Content::Content(KRX::String inPath) : mPath(std::move(inPath))
{
    KRX::File file;
    if (KRX::ResultFailed(file.Open(mPath)))
        return;
    const std::string header = ReadBytes(file, 0, kFormHeaderSize);
    const Container* const container = FindContainer(header);
    if (container == nullptr)
        return;

    const std::uint64_t fileSize = file.SizeOnDisk();
    const std::uint64_t end =
        container->IsForm() ? kChunkHeaderSize + ReadWord(header.substr(kWordSize), container->mIsBigEndian) : fileSize;
    std::uint64_t offset = container->IsForm() ? kFormHeaderSize : container->mMagic.size();
    bool endsWithMedia = false;
    while (offset + kChunkHeaderSize <= end)
    {
        const std::optional<Chunk> chunk = ReadChunk(file, *container, offset);
        if (!chunk || offset + kChunkHeaderSize + chunk->mDataSize > std::min(end, fileSize))
        {
            mIsDamaged = true;
            return;
        }
        endsWithMedia = chunk->mType == container->mMediaChunk;
        if (endsWithMedia || container->mDescribingChunks.find(chunk->mType) != std::string_view::npos)
            mRanges.push_back({offset + kChunkHeaderSize, chunk->mDataSize});
        offset += chunk->mWholeSize;
    }

    // A recorder that lost power leaves sizes that stop short of its samples. New chunks would land among those.
    mIsDamaged = endsWithMedia && offset + kChunkHeaderSize <= fileSize;
}

std::uint64_t Content::GetSize() const
{
    return std::accumulate(mRanges.begin(), mRanges.end(), std::uint64_t{0},
                           [](std::uint64_t inSum, const Range& inRange) { return inSum + inRange.mSize; });
}

std::string Content::ComputeDigest() const
{
    constexpr std::uint64_t kBufferSize = 1 << 18;
    KRX::File file;
    if (mIsDamaged || mRanges.empty() || GetSize() > kMaxDigestedSize || KRX::ResultFailed(file.Open(mPath)))
        return {};

    const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), XXH3_freeState);
    if (XXH3_64bits_reset(state.get()) != XXH_OK)
        return {};
    std::vector<std::byte> buffer(std::min(kBufferSize, GetSize()));
    for (const Range& range : mRanges)
    {
        for (std::uint64_t done = 0; done < range.mSize; done += kBufferSize)
        {
            const std::size_t count = std::min(kBufferSize, range.mSize - done);
            if (KRX::ResultFailed(file.ReadAt(range.mOffset + done, buffer.data(), count)))
                return {};
            XXH3_64bits_update(state.get(), buffer.data(), count);
        }
    }
    return std::to_string(XXH3_64bits_digest(state.get()));
}
} // namespace XMP
