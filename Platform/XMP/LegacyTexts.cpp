/*
 * Finds the text chunks of a file, tells which properties they feed, and overwrites their
 * four-character types to hide them or bring them back. FindTexts gathers the texts for all three
 * public functions and also looks inside a LIST chunk of kind INFO. DisguiseLegacyTexts answers
 * the types it hid, and RevealLegacyTexts needs that set because a disguised type has lost its
 * first character. Only Rename writes to the file, and it leaves sizes and offsets as they were.
 */
#include "XMP/LegacyTexts.h"

#include "KRXFoundation/File.h"
#include "XMP/Error.h"
#include "zefkit/Unicode.h"

#include <boost/endian/conversion.hpp>

#include <algorithm>
#include <span>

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
    // As it stands in the file, so with the mark if it is disguised.
    std::string mType;
    // Counted from the start of the file; Rename writes there without looking at what it replaces.
    std::uint64_t mTypeOffset;
    bool mIsUTF8;
    bool mIsListItem; ///< Of a RIFF INFO list, not a chunk of its own.
};

/// What the toolkit's read makes of a chunk, as measured (the tests hold it to the toolkit).
struct Meaning
{
    std::string_view mType;
    Schema mSchema;
    std::string_view mProperty;
};

constexpr Meaning kListItemMeanings[] = {
    {"INAM", Schema::kDublinCore, "title"},        {"IART", Schema::kDynamicMedia, "artist"},
    {"ICMT", Schema::kDynamicMedia, "logComment"}, {"ICOP", Schema::kDublinCore, "rights"},
    {"ICRD", Schema::kBasic, "CreateDate"},        {"IENG", Schema::kDynamicMedia, "engineer"},
    {"IGNR", Schema::kDynamicMedia, "genre"},      {"IKEY", Schema::kDublinCore, "subject"},
    {"IMED", Schema::kDublinCore, "source"},       {"ISBJ", Schema::kDublinCore, "description"},
    {"ISFT", Schema::kBasic, "CreatorTool"},       {"ISRF", Schema::kDublinCore, "type"},
};

/// Items of which it makes no property: at most a mirror.
constexpr std::string_view kUnmappedListItems[] = {"IPRD", "ISRC", "ITCH", "IARL", "ICMS", "ICRP", "IDIM",
                                                   "IDPI", "ILGT", "IPLT", "ISHP", "ITRK", "ILNG", "IWRI"};

// FindTexts also takes from here which chunks count as texts, so a type added here becomes subject
// to disguise as well.
constexpr Meaning kChunkMeanings[] = {
    {"NAME", Schema::kDublinCore, "title"},  {"AUTH", Schema::kDublinCore, "creator"},
    {"(c) ", Schema::kDublinCore, "rights"}, {"ANNO", Schema::kDynamicMedia, "logComment"},
    {"DISP", Schema::kDublinCore, "title"},
};

// Bytes that aren't valid don't survive the way to UTF-16 and back, so the result differs from the
// input.
bool IsUTF8(std::string_view inText)
{
    return zefkit::utility::UTF16ToValidUTF8(zefkit::utility::UTF8ToUTF16(inText)) == inText;
}

/// No type in use starts with it, and the other three characters still tell those of a format apart.
constexpr char kDisguiseMark = '~';

// "INAM" becomes "~NAM", and a type that is already disguised comes back unchanged.
std::string Disguise(const std::string& inType)
{
    return kDisguiseMark + inType.substr(1);
}

// inOffset is where inList begins in the file, at the word "INFO", which the loop skips.
void AddItemsOfList(std::string_view inList, std::uint64_t inOffset, std::vector<Text>& ioTexts)
{
    for (std::size_t at = kTypeSize; at + kChunkHeaderSize <= inList.size();)
    {
        const std::size_t size =
            boost::endian::load_little_u32(reinterpret_cast<const unsigned char*>(&inList[at + kTypeSize]));
        ioTexts.push_back({std::string(inList.substr(at, kTypeSize)), inOffset + at,
                           IsUTF8(inList.substr(at + kChunkHeaderSize, size)), true});
        // An odd size is followed by a padding byte that it doesn't count: a first item at 4 with
        // 5 bytes of text puts the next at 4 + 8 + 5 + 1 = 18.
        at += kChunkHeaderSize + size + size % 2;
    }
}

/// Those that are disguised too.
std::vector<Text> FindTexts(const Content& inContent)
{
    std::vector<Text> texts;
    for (const Content::OtherChunk& chunk : inContent.GetOtherChunks())
    {
        const auto is = [&](std::string_view inType)
        { return chunk.mType == inType || chunk.mType == Disguise(std::string(inType)); };
        // Reads just the first bytes, so that a list or a display chunk of another kind is passed
        // over without reading it whole.
        const auto startsWith = [&](std::string_view inStart)
        { return inContent.Read(chunk, inStart.size()) == inStart; };
        if (chunk.mType == "LIST" && startsWith("INFO"))
            AddItemsOfList(inContent.Read(chunk), chunk.mOffset, texts);
        else if (std::ranges::any_of(kChunkMeanings, is, &Meaning::mType) &&
                 (!is("DISP") || startsWith(kDisplayedText)))
            texts.push_back({chunk.mType, chunk.mOffset - kChunkHeaderSize, IsUTF8(inContent.Read(chunk)), false});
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

LegacyTextsMeaning FindMeaningOfLegacyTexts(const Content& inContent)
{
    const std::vector<Text> texts = FindTexts(inContent);
    // The list starts out present but empty, so a file with nothing but unmapped items answers "no
    // properties", not "unknown".
    LegacyTextsMeaning meaning{.mIsAny = !texts.empty(), .mProperties = std::vector<Path>()};
    for (const Text& text : texts)
    {
        if (text.mIsListItem && std::ranges::count(kUnmappedListItems, text.mType) > 0)
            continue;
        const std::span<const Meaning> meanings =
            text.mIsListItem ? std::span<const Meaning>(kListItemMeanings) : std::span<const Meaning>(kChunkMeanings);
        const auto known = std::ranges::find(meanings, text.mType, &Meaning::mType);
        if (known == meanings.end())
        {
            // Disguised types such as "~NAM" end here too, as no table has them. The loop must
            // stop, because there is no list left to add to.
            meaning.mProperties.reset();
            break;
        }
        // A property can come up twice, as NAME and DISP both stand for the title.
        meaning.mProperties->emplace_back(known->mSchema, known->mProperty);
    }
    return meaning;
}

ChunkTypes DisguiseLegacyTexts(const Content& inContent)
{
    const std::vector<Text> texts = FindTexts(inContent);
    ChunkTypes types;
    // The types are gathered before anything is renamed, so that a valid INAM ahead of an invalid
    // one is hidden along with it.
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
        // Judged by the texts as found before any renaming, so bringing back one of two "~NAM"
        // items doesn't make the other look replaced.
        const bool isReplaced = std::ranges::count(texts, type, &Text::mType) > 0;
        for (const Text& text : texts)
        {
            // If the file now has an INAM, a "~NAM" that isn't UTF-8 keeps its disguise; without
            // one it becomes INAM again. A valid text gets its name back either way.
            if (text.mType == Disguise(type) && (text.mIsUTF8 || !isReplaced))
                Rename(inContent.GetPath(), text, type);
        }
    }
}
} // namespace XMP
