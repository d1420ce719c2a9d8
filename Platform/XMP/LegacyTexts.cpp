#include "XMP/LegacyTexts.h"

#include "KRXFoundation/File.h"
#include "XMP/Error.h"
#include "zefkit/Unicode.h"

#include <boost/endian/conversion.hpp>

#include <algorithm>

namespace XMP
{
namespace
{
using namespace std::string_view_literals;

constexpr std::size_t kTypeSize = 4;
constexpr std::size_t kChunkHeaderSize = 8;

/// A display chunk starts with its kind, and may as well hold a picture.
constexpr std::string_view kDisplayedText = "\1\0\0\0"sv;

struct Text
{
    std::string mType;
    std::uint64_t mTypeOffset;
    bool mIsUTF8;
};

bool IsUTF8(std::string_view inText)
{
    return zefkit::utility::UTF16ToValidUTF8(zefkit::utility::UTF8ToUTF16(inText)) == inText;
}

/// No type in use starts with it, and the other three characters still tell those of a format apart.
constexpr char kDisguiseMark = '~';

std::string Disguise(const std::string& inType)
{
    return kDisguiseMark + inType.substr(1);
}

void AddItemsOfList(std::string_view inList, std::uint64_t inOffset, std::vector<Text>& ioTexts)
{
    for (std::size_t at = kTypeSize; at + kChunkHeaderSize <= inList.size();)
    {
        const std::size_t size =
            boost::endian::load_little_u32(reinterpret_cast<const unsigned char*>(&inList[at + kTypeSize]));
        ioTexts.push_back({std::string(inList.substr(at, kTypeSize)), inOffset + at,
                           IsUTF8(inList.substr(at + kChunkHeaderSize, size))});
        at += kChunkHeaderSize + size + size % 2;
    }
}

/// Those that are disguised too.
std::vector<Text> FindTexts(const Content& inContent)
{
    std::vector<Text> texts;
    for (const Content::OtherChunk& chunk : inContent.GetOtherChunks())
    {
        const auto is = [&](const std::string& inType)
        { return chunk.mType == inType || chunk.mType == Disguise(inType); };
        const auto startsWith = [&](std::string_view inStart)
        { return inContent.Read(chunk, inStart.size()) == inStart; };
        if (chunk.mType == "LIST" && startsWith("INFO"))
            AddItemsOfList(inContent.Read(chunk), chunk.mOffset, texts);
        else if (is("NAME") || is("AUTH") || is("(c) ") || is("ANNO") || (is("DISP") && startsWith(kDisplayedText)))
            texts.push_back({chunk.mType, chunk.mOffset - kChunkHeaderSize, IsUTF8(inContent.Read(chunk))});
    }
    return texts;
}

void Rename(const KRX::String& inPath, const Text& inText, const std::string& inType)
{
    KRX::File file;
    if (KRX::ResultFailed(file.Open(inPath, KRX::FileAccess::kReadWrite)) ||
        KRX::ResultFailed(file.WriteAt(inText.mTypeOffset, inType.data(), kTypeSize)) ||
        KRX::ResultFailed(file.Close()))
        throw Error(ErrorCode::kWriteFailure);
}
} // namespace

bool HasLegacyTexts(const Content& inContent)
{
    return !FindTexts(inContent).empty();
}

ChunkTypes DisguiseLegacyTexts(const Content& inContent)
{
    const std::vector<Text> texts = FindTexts(inContent);
    ChunkTypes types;
    for (const Text& text : texts)
    {
        if (!text.mIsUTF8 && !text.mType.starts_with(kDisguiseMark))
            types.insert(text.mType);
    }
    for (const Text& text : texts)
    {
        if (types.contains(text.mType))
            Rename(inContent.GetPath(), text, Disguise(text.mType));
    }
    return types;
}

void RevealLegacyTexts(const Content& inContent, const ChunkTypes& inTypes)
{
    const std::vector<Text> texts = FindTexts(inContent);
    for (const std::string& type : inTypes)
    {
        const bool isReplaced = std::ranges::count(texts, type, &Text::mType) > 0;
        for (const Text& text : texts)
        {
            if (text.mType == Disguise(type) && (text.mIsUTF8 || !isReplaced))
                Rename(inContent.GetPath(), text, type);
        }
    }
}
} // namespace XMP
