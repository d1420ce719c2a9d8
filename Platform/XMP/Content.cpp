#include "XMP/Content.h"

#include "KRXFoundation/File.h"
#include "XMP/Markup.h"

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

constexpr std::string_view kLongWavMagic = "RF64";
constexpr std::size_t kLongSize = 2 * kWordSize;
constexpr std::uint64_t kSeeLongSize = 0xFFFFFFFF;

enum LongSize
{
    kFormSize,
    kMediaSize,
};

/// How a format lays out its chunks.
struct Container
{
    std::string_view mMagic;
    std::string_view mFormType; ///< What follows the form's size. Empty for a format whose chunks fill the file.
    bool mIsBigEndian;
    std::string_view mMediaChunk;
    std::string_view mDescribingChunks;
    std::string_view mMarkupChunks;
    std::uint64_t mLeastMediaSize = 0; ///< The fields that come before the samples.

    bool IsForm() const { return !mFormType.empty(); }

    /// Readers take a chunk that is named like the form for the start of another file.
    bool AllowsType(std::string_view inType) const
    {
        return inType != mMagic &&
               std::ranges::all_of(inType, [](char inByte) { return inByte >= ' ' && inByte <= '~'; });
    }

    /// The padding or the checksum after a chunk's data.
    std::uint64_t GetTrailerSize(std::uint64_t inDataSize) const { return IsForm() ? inDataSize % 2 : kWordSize; }
};

constexpr std::array kContainers{
    Container{"RIFF", "WAVE", false, "data", "fmt ,fact", "_PMX,iXML"},
    Container{kLongWavMagic, "WAVE", false, "data", "fmt ,fact", "_PMX,iXML"},
    Container{"FORM", "AIF", true, "SSND", "COMM", "APPL", 2 * kWordSize},
    Container{"\x89PNG\r\n\x1A\n", "", true, "IDAT", "IHDR,PLTE,tRNS,gAMA,cHRM,sRGB,iCCP,acTL,fcTL,fdAT", "iTXt"},
};

struct Chunk
{
    std::string mType;
    std::uint64_t mDataSize = 0;

    bool IsAmong(std::string_view inTypes) const { return inTypes.find(mType) != std::string_view::npos; }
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
    return chunk;
}

struct Layout
{
    std::uint64_t mFirstChunk = 0;
    std::uint64_t mEnd = 0;
    std::optional<std::uint64_t> mLongMediaSize;
};

/// A WAV file that may outgrow 32 bits starts with a chunk that has the sizes of the form and of the samples.
std::optional<std::uint64_t> ReadLongSize(const KRX::File& inFile, LongSize inWhich)
{
    const std::string size = ReadBytes(inFile, kFormHeaderSize + kChunkHeaderSize + inWhich * kLongSize, kLongSize);
    if (size.empty() || ReadBytes(inFile, kFormHeaderSize, kWordSize) != "ds64")
        return {};
    // No file is that long, and sums of such sizes can't wrap.
    constexpr std::uint64_t kMaxSize = std::uint64_t{1} << 60;
    return std::min(ReadWord(size, false) | ReadWord(size.substr(kWordSize), false) << 32, kMaxSize);
}

Layout ReadLayout(const KRX::File& inFile, const Container& inContainer, std::string_view inHeader)
{
    if (!inContainer.IsForm())
        return {inContainer.mMagic.size(), inFile.SizeOnDisk(), {}};

    std::uint64_t size = ReadWord(inHeader.substr(kWordSize), inContainer.mIsBigEndian);
    if (inContainer.mMagic != kLongWavMagic)
        return {kFormHeaderSize, kChunkHeaderSize + size, {}};
    if (size == kSeeLongSize)
        size = ReadLongSize(inFile, kFormSize).value_or(size);
    return {kFormHeaderSize, kChunkHeaderSize + size, ReadLongSize(inFile, kMediaSize)};
}

/// Whether all readers will agree on where the chunk's samples end.
bool SettleMediaSize(Chunk& ioChunk, const Container& inContainer, const Layout& inLayout)
{
    if (inLayout.mLongMediaSize && ioChunk.mDataSize == kSeeLongSize)
        ioChunk.mDataSize = *inLayout.mLongMediaSize;
    return ioChunk.mDataSize >= inContainer.mLeastMediaSize &&
           ioChunk.mDataSize == inLayout.mLongMediaSize.value_or(ioChunk.mDataSize);
}

/// Whether a write would harm what follows the last chunk, which ends at that offset.
bool IsRestAtRisk(const KRX::File& inFile, const Container& inContainer, std::uint64_t inOffset, bool inEndsWithMedia)
{
    // The toolkit drops what follows the last chunk of a PNG file.
    if (!inContainer.IsForm())
        return inOffset < inFile.SizeOnDisk();

    // A recorder that lost power leaves sizes that stop short of its samples. New chunks would land among those.
    const std::optional<Chunk> next = ReadChunk(inFile, inContainer, inOffset);
    return next && (inEndsWithMedia || next->mType == inContainer.mMediaChunk);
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
    mIsOfKnownFormat = true;

    const std::uint64_t fileSize = file.SizeOnDisk();
    const Layout layout = ReadLayout(file, *container, header);
    std::uint64_t offset = layout.mFirstChunk;
    bool endsWithMedia = false;
    while (offset + kChunkHeaderSize <= layout.mEnd)
    {
        std::optional<Chunk> chunk = ReadChunk(file, *container, offset);
        // The toolkit reads on after a chunk with a bad name, so its markup has to be found all the same.
        mIsDamaged |= !chunk || !container->AllowsType(chunk->mType);
        if (!chunk)
            return;
        endsWithMedia = chunk->mType == container->mMediaChunk;
        mIsDamaged |= endsWithMedia && !SettleMediaSize(*chunk, *container, layout);

        const std::uint64_t start = offset + kChunkHeaderSize;
        mIsDamaged |= start + chunk->mDataSize > std::min(layout.mEnd, fileSize);
        const Range range{start, std::min(chunk->mDataSize, fileSize - start)};
        if (endsWithMedia || chunk->IsAmong(container->mDescribingChunks))
            mRanges.push_back(range);
        else if (range.mSize > 0)
            mOtherChunks.push_back({chunk->mType, start, range.mSize, chunk->IsAmong(container->mMarkupChunks)});
        offset = start + chunk->mDataSize + container->GetTrailerSize(chunk->mDataSize);
    }

    mIsDamaged |= IsRestAtRisk(file, *container, offset, endsWithMedia);
}

bool Content::HasMarkupTooCostlyToParse(const std::function<bool(const OtherChunk&)>& inIsRead) const
{
    return std::ranges::any_of(mOtherChunks,
                               [&](const OtherChunk& inChunk)
                               {
                                   if (!inChunk.mIsMarkup || (inIsRead && !inIsRead(inChunk)))
                                       return false;
                                   const std::optional<std::string> text =
                                       inChunk.mSize <= kMaxTextSize ? ToUTF8(Read(inChunk)) : std::nullopt;
                                   return !text || IsTooCostlyToParse(*text);
                               });
}

std::string Content::Read(const OtherChunk& inChunk, std::uint64_t inMaxSize) const
{
    KRX::File file;
    if (KRX::ResultFailed(file.Open(mPath)))
        return {};
    return ReadBytes(file, inChunk.mOffset, std::min(inChunk.mSize, inMaxSize));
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
