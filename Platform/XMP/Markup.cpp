#include "XMP/Markup.h"

#include "zefkit/Unicode.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <vector>

namespace XMP
{
namespace
{
/// A stretch in which angle brackets are only text.
struct Aside
{
    std::string_view mStart;
    std::string_view mEnd;
};

constexpr std::array kAsides{Aside{"<!--", "-->"}, Aside{"<![CDATA[", "]]>"}, Aside{"<?", "?>"}};

constexpr std::string_view kSpace = " \t\r\n";

using namespace std::string_view_literals;

/// An encoding of Unicode other than UTF-8, with its byte order mark and the form of "<" in it.
struct Encoding
{
    std::string_view mMark;
    std::string_view mBracket;
    std::size_t mUnitSize;
    bool mIsBigEndian;
};

/// UTF-32 first, whose marks begin like those of UTF-16.
constexpr std::array kEncodings{
    Encoding{"\0\0\xFE\xFF"sv, "\0\0\0<"sv, 4, true},
    Encoding{"\xFF\xFE\0\0"sv, "<\0\0\0"sv, 4, false},
    Encoding{"\xFE\xFF"sv, "\0<"sv, 2, true},
    Encoding{"\xFF\xFE"sv, "<\0"sv, 2, false},
};

constexpr char16_t kReplacementCharacter = u'\uFFFD';

/// Lone surrogates are left for the conversion to UTF-8, which replaces them.
void AppendUnit(KRX::String& ioText, std::uint32_t inUnit, std::size_t inUnitSize)
{
    constexpr std::uint32_t kFirstOutsideBasicPlane = 0x10000;
    constexpr std::uint32_t kLastCodePoint = 0x10FFFF;
    constexpr std::uint32_t kSurrogateBits = 10;
    if (inUnitSize == 2 || inUnit < kFirstOutsideBasicPlane)
        ioText.push_back(static_cast<char16_t>(inUnit));
    else if (inUnit > kLastCodePoint)
        ioText.push_back(kReplacementCharacter);
    else
    {
        const std::uint32_t offset = inUnit - kFirstOutsideBasicPlane;
        ioText.push_back(static_cast<char16_t>(0xD800 + (offset >> kSurrogateBits)));
        ioText.push_back(static_cast<char16_t>(0xDC00 + (offset & ((1U << kSurrogateBits) - 1))));
    }
}

/// The tag or the aside with which the text starts; nothing where it has no end, which stops a parser too.
std::optional<std::string_view> ReadTag(std::string_view inText)
{
    for (const Aside& aside : kAsides)
    {
        if (!inText.starts_with(aside.mStart))
            continue;
        const std::size_t end = inText.find(aside.mEnd, aside.mStart.size());
        return end != std::string_view::npos ? std::optional(inText.substr(0, end + aside.mEnd.size())) : std::nullopt;
    }

    char quote = '\0';
    for (std::size_t i = 1; i < inText.size() && inText[i] != '<'; ++i)
    {
        if (quote != '\0')
            quote = inText[i] == quote ? '\0' : quote;
        else if (inText[i] == '"' || inText[i] == '\'')
            quote = inText[i];
        else if (inText[i] == '>')
            return inText.substr(0, i + 1);
    }
    return std::nullopt;
}

/// A start tag, an end tag or an empty element.
struct Element
{
    std::string_view mName;
    std::vector<std::pair<std::string_view, std::string_view>> mAttributes;
    bool mIsEnd = false;
    bool mIsEmpty = false;
};

/// Nothing for an aside or a declaration.
std::optional<Element> ReadElement(std::string_view inTag)
{
    if (inTag.starts_with("<!") || inTag.starts_with("<?"))
        return {};
    Element element;
    element.mIsEnd = inTag.starts_with("</");
    element.mIsEmpty = inTag.ends_with("/>");
    std::string_view rest = inTag.substr(element.mIsEnd ? 2 : 1);
    rest.remove_suffix(element.mIsEmpty ? 2 : 1);

    element.mName = rest.substr(0, rest.find_first_of(kSpace));
    rest.remove_prefix(element.mName.size());
    while (true)
    {
        const std::size_t nameStart = rest.find_first_not_of(kSpace);
        const std::size_t equals = rest.find('=');
        const std::size_t quote = rest.find_first_of("\"'", equals);
        if (nameStart == std::string_view::npos || equals == std::string_view::npos || quote == std::string_view::npos)
            break;
        const std::size_t end = rest.find(rest[quote], quote + 1);
        if (end == std::string_view::npos)
            break;
        std::string_view name = rest.substr(nameStart, equals - nameStart);
        name = name.substr(0, name.find_first_of(kSpace));
        element.mAttributes.emplace_back(name, rest.substr(quote + 1, end - quote - 1));
        rest.remove_prefix(end + 1);
    }
    return element;
}

std::string_view GetLocalName(std::string_view inName)
{
    const std::size_t colon = inName.find(':');
    return colon != std::string_view::npos ? inName.substr(colon + 1) : inName;
}

bool IsDeclaration(std::string_view inAttribute)
{
    return inAttribute == "xmlns" || inAttribute.starts_with("xmlns:");
}

/// Calls inVisit (element, offset after its tag) for each element in the text's order, while it answers true.
/// Answers the rest of the text from a tag that has no end, if there is one.
template <class Visit>
std::string_view WalkElements(std::string_view inText, Visit inVisit)
{
    for (std::size_t at = inText.find('<'); at != std::string_view::npos;)
    {
        const std::optional<std::string_view> tag = ReadTag(inText.substr(at));
        if (!tag)
            return inText.substr(at);
        at += tag->size();
        if (const std::optional<Element> element = ReadElement(*tag); element && !inVisit(*element, at))
            break;
        at = inText.find('<', at);
    }
    return {};
}

/// The toolkit's count of names: those of one element's children and attributes, or of the properties in all the
/// descriptions of a packet, which it keeps together.
class NameCounter
{
public:
    void Enter(const Element& inElement)
    {
        // Items of an array don't count; every other element is a name inside its parent.
        if (!mOpen.empty() && GetLocalName(inElement.mName) != "li")
            ++mCounts[mOpen.back()];

        const bool isDescription = GetLocalName(inElement.mName) == "Description" && mOpen.size() == mRDFDepth;
        if (GetLocalName(inElement.mName) == "RDF")
            mRDFDepth = mOpen.size() + 1;
        const std::size_t group = isDescription ? kDescriptions : mCounts.size();
        if (group != kDescriptions)
            mCounts.push_back(0);
        mCounts[group] += std::ranges::count_if(inElement.mAttributes, [](const auto& inAttribute)
                                                { return !IsDeclaration(inAttribute.first); });
        if (!inElement.mIsEmpty)
            mOpen.push_back(group);
        else
            Close(group);
    }

    void Leave()
    {
        if (mOpen.empty())
            return;
        Close(mOpen.back());
        mOpen.pop_back();
    }

    std::size_t GetDepth() const { return mOpen.size(); }

    std::uint64_t GetPairs() const
    {
        std::uint64_t pairs = mPairs + mCounts[kDescriptions] * mCounts[kDescriptions];
        for (const std::size_t group : mOpen)
            pairs += group != kDescriptions ? mCounts[group] * mCounts[group] : 0;
        return pairs;
    }

private:
    static constexpr std::size_t kDescriptions = 0;

    void Close(std::size_t inGroup)
    {
        if (inGroup == kDescriptions)
            return;
        mPairs += mCounts[inGroup] * mCounts[inGroup];
        mCounts.resize(inGroup); // Groups are made and closed in order.
    }

    std::vector<std::uint64_t> mCounts{0};
    std::vector<std::size_t> mOpen;
    std::size_t mRDFDepth = 0; ///< Where descriptions begin; 0 before the RDF element.
    std::uint64_t mPairs = 0;
};

/// Finds the alternative arrays of RDF that have two items, element by element.
class PairFinder
{
public:
    explicit PairFinder(std::string_view inRDFNamespace) : mRDFNamespace(inRDFNamespace) {}

    /// inEnd is the offset after the element's tag.
    void Visit(const Element& inElement, std::size_t inEnd)
    {
        if (inElement.mIsEnd)
        {
            mDepth -= mDepth > 0 ? 1 : 0;
            if (!mOpen.empty() && mOpen.back().mDepth == mDepth)
            {
                if (mOpen.back().mItemCount == 2)
                    mPlaces.push_back(mOpen.back().mFirstItem);
                mOpen.pop_back();
            }
            return;
        }

        for (const auto& [name, value] : inElement.mAttributes)
        {
            if (name.starts_with("xmlns:") && value == mRDFNamespace && !mRDFNamespace.empty())
                mPrefixes.emplace(name.substr(name.find(':') + 1));
        }
        const std::optional<std::string_view> name = FindRDFName(inElement.mName);
        if (name == "li" && !mOpen.empty() && mOpen.back().mDepth + 1 == mDepth)
            ++mOpen.back().mItemCount;
        if (inElement.mIsEmpty)
            return;
        if (name == "Alt")
            mOpen.push_back({mDepth, {inEnd, std::string(inElement.mName.substr(0, inElement.mName.find(':')))}});
        ++mDepth;
    }

    /// In the text's order.
    std::vector<ItemPlace> Take()
    {
        std::ranges::sort(mPlaces, {}, &ItemPlace::mOffset);
        return std::move(mPlaces);
    }

private:
    struct OpenAlternative
    {
        std::size_t mDepth; ///< Of its element.
        ItemPlace mFirstItem;
        int mItemCount = 0;
    };

    /// The local name, if the element is one of RDF.
    std::optional<std::string_view> FindRDFName(std::string_view inName) const
    {
        const std::size_t colon = inName.find(':');
        if (colon == std::string_view::npos || !mPrefixes.contains(inName.substr(0, colon)))
            return {};
        return inName.substr(colon + 1);
    }

    std::string_view mRDFNamespace;
    std::set<std::string, std::less<>> mPrefixes;
    std::vector<OpenAlternative> mOpen;
    std::size_t mDepth = 0;
    std::vector<ItemPlace> mPlaces;
};
} // namespace

std::optional<std::string> ToUTF8(std::string_view inMarkup)
{
    const auto startsWith = [&](std::string_view inStart) { return inMarkup.starts_with(inStart); };
    const Encoding* encoding = nullptr;
    for (const Encoding& candidate : kEncodings)
    {
        if (startsWith(candidate.mMark) || startsWith(candidate.mBracket))
        {
            encoding = &candidate;
            break;
        }
    }
    if (encoding == nullptr)
    {
        const std::size_t end = inMarkup.find_last_not_of('\0');
        return std::string(inMarkup.substr(0, end == std::string_view::npos ? 0 : end + 1));
    }

    if (startsWith(encoding->mMark))
        inMarkup.remove_prefix(encoding->mMark.size());
    const std::size_t unitSize = encoding->mUnitSize;
    const std::string_view rest = inMarkup.substr(inMarkup.size() - inMarkup.size() % unitSize);
    if (rest.find_first_not_of('\0') != std::string_view::npos)
        return {};
    inMarkup.remove_suffix(rest.size());
    KRX::String text;
    text.reserve(inMarkup.size() / unitSize);
    for (std::size_t at = 0; at < inMarkup.size(); at += unitSize)
    {
        std::uint32_t unit = 0;
        for (std::size_t i = 0; i < unitSize; ++i)
        {
            const std::size_t byte = encoding->mIsBigEndian ? i : unitSize - 1 - i;
            unit = unit << 8 | static_cast<std::uint8_t>(inMarkup[at + byte]);
        }
        AppendUnit(text, unit, unitSize);
    }
    text.erase(text.find_last_not_of(u'\0') + 1);

    // A declaration would name the encoding that the text had.
    std::string utf8 = zefkit::utility::UTF16ToValidUTF8(text);
    if (const std::size_t end = utf8.find("?>");
        utf8.starts_with("<?xml") && end != std::string::npos &&
        kSpace.find(utf8[std::string_view("<?xml").size()]) != std::string::npos)
        utf8.erase(0, end + 2);
    return utf8;
}

MarkupSurvey SurveyMarkup(std::string_view inUTF8, std::string_view inRDFNamespace)
{
    // Spaces don't count, so that a packet has the same size whether or not it is indented and padded.
    if (inUTF8.size() > kMaxPacketSize &&
        std::ranges::count_if(inUTF8, [](char inByte) { return kSpace.find(inByte) == std::string_view::npos; }) >
            static_cast<std::ptrdiff_t>(kMaxPacketSize))
        return {true, {}};

    NameCounter counter;
    PairFinder pairs(inRDFNamespace);
    bool isTooCostly = false;
    const std::string_view unfinished =
        WalkElements(inUTF8,
                     [&](const Element& inElement, std::size_t inEnd)
                     {
                         if (inElement.mIsEnd)
                             counter.Leave();
                         else
                             counter.Enter(inElement);
                         pairs.Visit(inElement, inEnd);
                         isTooCostly = counter.GetDepth() > kMaxPacketDepth || counter.GetPairs() > kMaxNamePairs;
                         return !isTooCostly;
                     });
    // Only a document with declarations of its own has further tags inside one.
    isTooCostly |= unfinished.starts_with("<!DOCTYPE");
    return {isTooCostly, isTooCostly ? std::vector<ItemPlace>() : pairs.Take()};
}

bool IsTooCostlyToParse(std::string_view inUTF8)
{
    return SurveyMarkup(inUTF8, {}).mIsTooCostly;
}

} // namespace XMP
