/*
 * Finds the XMP packets among a PNG file's text chunks, decodes one that the toolkit passes over,
 * and cuts packets out of the file. FindPackets serves all three public functions and puts packets
 * in the usual form first, so that a look at the front tells whether there is one. Reading then
 * goes through DecodeText, which peels off the chunk's fields and undoes compression and hex
 * digits, to Meta::Parse. Removal works on the file itself, by way of CutOut.
 */
#include "XMP/PngPacket.h"

#include "KRXFoundation/File.h"
#include "XMP/Error.h"

#include <boost/algorithm/hex.hpp>
#include <zlib.h>

#include <algorithm>
#include <functional>

namespace XMP
{
namespace
{
using namespace std::string_view_literals;

// Four bytes of length and four of type stand before a chunk's data, and a checksum of four bytes
// follows it.
constexpr std::size_t kChunkHeaderSize = 8;
constexpr std::size_t kChecksumSize = 4;
constexpr std::size_t kMaxKeywordSize = 79;

/// What follows the keyword in the usual form: its terminator, no compression, no method, no language, no translation.
constexpr std::string_view kUsualFields = "\0\0\0\0\0"sv;

/// Older programs write the packet under this keyword: a line with its name, one with its length, and then hex digits.
constexpr std::string_view kRawProfileKeyword = "Raw profile type xmp";

struct Packet
{
    Content::OtherChunk mChunk;
    bool mIsUsual;
};

/// Those in the usual form come first.
std::vector<Packet> FindPackets(const Content& inContent)
{
    std::vector<Packet> packets;
    for (const Content::OtherChunk& chunk : inContent.GetOtherChunks())
    {
        if (chunk.mType != "iTXt" && chunk.mType != "zTXt" && chunk.mType != "tEXt")
            continue;
        // 79 + 5 = 84 bytes are enough for the longest keyword and the fields behind it, so large
        // chunks aren't read whole just to be told apart.
        const std::string start = inContent.Read(chunk, kMaxKeywordSize + kUsualFields.size());
        // Going through c_str() ends the view at the first zero byte, which is the keyword's
        // terminator.
        const std::string_view keyword = start.c_str();
        if (keyword == kRawProfileKeyword)
            packets.push_back({chunk, false});
        else if (keyword.starts_with("XML:") && keyword.ends_with(".xmp"))
            packets.push_back({chunk, chunk.mType == "iTXt" && start.substr(keyword.size()).starts_with(kUsualFields)});
    }
    // True sorts before false, and the stable sort keeps the given order within both groups.
    std::ranges::stable_sort(packets, std::greater(), &Packet::mIsUsual);
    return packets;
}

/// Takes what comes before the next inEnd off the front, and that too.
std::string_view TakeField(std::string_view& ioRest, char inEnd = '\0')
{
    const std::size_t end = ioRest.find(inEnd);
    if (end == std::string_view::npos)
        throw Error(ErrorCode::kBadFileFormat);
    const std::string_view field = ioRest.substr(0, end);
    ioRest.remove_prefix(end + 1);
    return field;
}

std::string Inflate(std::string_view inBytes)
{
    constexpr std::size_t kUsualSize = 1 << 16;
    // The chunk doesn't tell the size of its text, so the room doubles until it fits: 100,000
    // bytes fail with 65,536 and succeed with 131,072. The limit keeps a small chunk from claiming
    // memory without end.
    for (std::size_t room = kUsualSize; room <= Content::kMaxTextSize; room *= 2)
    {
        std::string text(room, '\0');
        uLongf size = room;
        const int status = uncompress(reinterpret_cast<Bytef*>(text.data()), &size,
                                      reinterpret_cast<const Bytef*>(inBytes.data()), inBytes.size());
        if (status == Z_OK)
            return text.erase(size);
        if (status != Z_BUF_ERROR)
            break;
    }
    throw Error(ErrorCode::kBadFileFormat);
}

std::string DecodeRawProfile(std::string_view inProfile)
try
{
    // The stated length is dropped unchecked, since the digits run to the end of the text.
    constexpr int kLinesBeforeDigits = 3; // The first is empty.
    for (int line = 0; line < kLinesBeforeDigits; ++line)
        TakeField(inProfile, '\n');
    std::string digits(inProfile);
    std::erase(digits, '\n');
    // An odd number of digits, or a character that is no hex digit, throws hex_decode_error, which
    // becomes a bad file format below.
    return boost::algorithm::unhex(digits);
}
catch (const boost::algorithm::hex_decode_error&)
{
    throw Error(ErrorCode::kBadFileFormat);
}

std::string DecodeText(std::string_view inType, std::string_view inData)
{
    const std::string_view keyword = TakeField(inData);
    bool isCompressed = inType == "zTXt";
    if (inType == "iTXt")
    {
        // The flag is a byte of its own without a terminator, so it is taken by count and not by
        // TakeField. With no data left, nothing is removed, and the next TakeField throws.
        isCompressed = !inData.starts_with('\0');
        inData.remove_prefix(std::min<std::size_t>(inData.size(), 1));
    }
    if (inType != "tEXt")
        TakeField(inData); // The method of compression, which is always zero.
    if (inType == "iTXt")
    {
        TakeField(inData); // The language.
        TakeField(inData); // The keyword in that language.
    }

    const std::string text = isCompressed ? Inflate(inData) : std::string(inData);
    return keyword == kRawProfileKeyword ? DecodeRawProfile(text) : text;
}

bool CutOut(const KRX::String& inPath, std::uint64_t inStart, std::uint64_t inEnd)
{
    KRX::File file;
    if (KRX::ResultFailed(file.Open(inPath, KRX::FileAccess::kReadWrite)) || inEnd > file.SizeOnDisk())
        return false;
    // The rest of the file moves down over the gap, and the size shrinks only after that was
    // written. Cutting 100 to 300 out of 1,000 bytes moves 700 bytes to 100 and leaves 800.
    std::string rest(file.SizeOnDisk() - inEnd, '\0');
    return KRX::ResultSucceeded(file.ReadAt(inEnd, rest.data(), rest.size())) &&
           KRX::ResultSucceeded(file.WriteAt(inStart, rest.data(), rest.size())) &&
           KRX::ResultSucceeded(file.SetSize(inStart + rest.size())) && KRX::ResultSucceeded(file.Close());
}
} // namespace

std::optional<Meta> ReadUnusualPngPacket(const Content& inContent)
{
    const std::vector<Packet> packets = FindPackets(inContent);
    if (packets.empty() || packets.front().mIsUsual)
        return {};
    const Content::OtherChunk& chunk = packets.front().mChunk;
    const std::string text = DecodeText(chunk.mType, inContent.Read(chunk));
    return Meta::Parse(text);
}

void RemovePngPackets(const Content& inContent)
{
    std::vector<Packet> packets = FindPackets(inContent);
    // Checked before the first cut, so a refused file stays as it was.
    if (std::ranges::count_if(packets, &Packet::mIsUsual) > 1)
        throw Error(ErrorCode::kBadFileFormat);

    // The last first, so that the offsets of the others stay right.
    std::ranges::sort(packets, std::greater(), [](const Packet& inPacket) { return inPacket.mChunk.mOffset; });
    for (const Packet& packet : packets)
    {
        const Content::OtherChunk& chunk = packet.mChunk;
        // The chunk's offset and size cover its data alone. For 100 bytes of data at 41, the cut
        // goes from 33 to 145 and takes the header and the checksum along.
        if (!CutOut(inContent.GetPath(), chunk.mOffset - kChunkHeaderSize, chunk.mOffset + chunk.mSize + kChecksumSize))
            throw Error(ErrorCode::kWriteFailure);
    }
}

std::size_t CountPngPackets(const Content& inContent)
{
    return FindPackets(inContent).size();
}
} // namespace XMP
