#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/String.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace XMP
{
/// Where the samples or pixels of a WAV, AIFF or PNG file lie, with the chunks that say how to read them: all that a
/// change of metadata must leave alone. Of a file in another format it knows nothing.
class KRX_EXPORT Content
{
public:
    /// Larger content has no digest: an import would wait too long for it.
    static constexpr std::uint64_t kMaxDigestedSize = std::uint64_t{256} << 20;

    /// Far more than any packet has. A damaged size may claim all of a long recording.
    static constexpr std::uint64_t kMaxTextSize = std::uint64_t{100} << 20;

    /// A chunk that is no part of the content. Its offset and its size are those of its data.
    struct OtherChunk
    {
        std::string mType;
        std::uint64_t mOffset;
        std::uint64_t mSize;
        bool mIsMarkup;
    };

    /// Walks the file's chunks, without reading what is in them.
    explicit Content(KRX::String inPath);

    /// WAV, AIFF or PNG.
    bool IsOfKnownFormat() const { return mIsOfKnownFormat; }

    /// The chunks don't add up, as in a file that was cut short or a recording that was never finished.
    bool IsDamaged() const { return mIsDamaged; }

    /// Reads the chunks that hold XML, those that pass the test or all, and answers whether the toolkit must be kept
    /// away from one (see Markup.h).
    bool HasMarkupTooCostlyToParse(const std::function<bool(const OtherChunk&)>& inIsRead = {}) const;

    std::uint64_t GetSize() const;

    /// Reads and hashes the content. Empty if it is unknown, damaged, too large or can't be read.
    std::string ComputeDigest() const;

    const KRX::String& GetPath() const { return mPath; }

    /// Those that aren't empty, in the file's order.
    const std::vector<OtherChunk>& GetOtherChunks() const { return mOtherChunks; }

    /// The start of the chunk's data; empty if it can't be read.
    std::string Read(const OtherChunk& inChunk, std::uint64_t inMaxSize = kMaxTextSize) const;

private:
    struct Range
    {
        std::uint64_t mOffset;
        std::uint64_t mSize;
    };

    KRX::String mPath;
    std::vector<Range> mRanges;
    std::vector<OtherChunk> mOtherChunks;
    bool mIsOfKnownFormat = false;
    bool mIsDamaged = false;
};
} // namespace XMP
