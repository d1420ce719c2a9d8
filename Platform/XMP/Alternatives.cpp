#include "XMP/Alternatives.h"

#include "XMP/Internal.h"
#include "XMP/Markup.h"

#include <exempi/xmp.h>

#include <algorithm>
#include <set>

namespace XMP
{
namespace
{
/// A private language tag. Where an item has it already, a number follows.
constexpr std::string_view kGuardLanguage = "x-guard-of-alternatives";
constexpr std::string_view kGuardText = "guard";
constexpr std::string_view kLanguageQualifier = "/?xml:lang";

/// The first of the guard's languages that the test doesn't find.
template <class IsTaken>
std::string ChooseLanguage(IsTaken inIsTaken)
{
    std::string language(kGuardLanguage);
    for (int number = 2; inIsTaken(language); ++number)
        language = std::string(kGuardLanguage) + '-' + std::to_string(number);
    return language;
}

bool ContainsIgnoringCase(std::string_view inText, std::string_view inPiece)
{
    const auto lower = [](char inByte) { return inByte >= 'A' && inByte <= 'Z' ? inByte - 'A' + 'a' : inByte; };
    return !std::ranges::search(inText, inPiece, [&](char inA, char inB) { return lower(inA) == inB; }).empty();
}
} // namespace

Guard::Guard(std::string inLanguage)
    : mLanguage(std::move(inLanguage)),
      mSerialized("<rdf:li xml:lang=\"" + mLanguage + "\">" + std::string(kGuardText) + "</rdf:li>")
{
}

Guard Guard::ForText(std::string_view inUTF8)
{
    return Guard(
        ChooseLanguage([&](const std::string& inLanguage) { return ContainsIgnoringCase(inUTF8, inLanguage); }));
}

Guard Guard::ForTree(const Meta& inMeta)
{
    std::set<std::string, std::less<>> languages;
    VisitNodes(inMeta, nullptr, nullptr,
               [&](const Node& inNode)
               {
                   if (inNode.mPath.ends_with(kLanguageQualifier))
                       languages.insert(inNode.mValue);
               });
    return Guard(ChooseLanguage([&](const std::string& inLanguage) { return languages.contains(inLanguage); }));
}

std::string Guard::AddToText(std::string_view inUTF8) const
{
    return AddItemToAlternatives(inUTF8, GetRDFURI(), mLanguage, kGuardText);
}

void Guard::RemoveFrom(const Meta& ioMeta) const
{
    std::vector<Node> guards;
    VisitNodes(ioMeta, nullptr, nullptr,
               [&](const Node& inNode)
               {
                   if (inNode.mValue == mLanguage && inNode.mPath.ends_with(kLanguageQualifier))
                       guards.push_back(inNode);
               });

    // The last first: a guard of an outer array comes before those inside its items, whose paths it would shift.
    for (auto guard = guards.rbegin(); guard != guards.rend(); ++guard)
    {
        const std::string item = guard->mPath.substr(0, guard->mPath.size() - kLanguageQualifier.size());
        CallOrThrow(xmp_delete_property, ioMeta.GetTree().mHandle, guard->mNamespace.c_str(), item.c_str());
    }
}

std::optional<Meta> Guard::AddToPairs(const Meta& inMeta) const
{
    std::vector<Node> pairs;
    VisitNodes(inMeta, nullptr, nullptr,
               [&](const Node& inNode)
               {
                   if (XMP_IS_ARRAY_ALTTEXT(inNode.mForm) &&
                       Call(xmp_has_property, inMeta.GetTree().mHandle, inNode.mNamespace.c_str(),
                            (inNode.mPath + "[2]").c_str()) &&
                       !Call(xmp_has_property, inMeta.GetTree().mHandle, inNode.mNamespace.c_str(),
                             (inNode.mPath + "[3]").c_str()))
                       pairs.push_back(inNode);
               });
    if (pairs.empty())
        return {};

    // The toolkit's own copy would share the tree.
    Meta copy = Meta::Create();
    copy.AddMissingProperties(inMeta);
    for (const Node& pair : pairs)
    {
        _Xmp* const tree = copy.GetTree().mHandle;
        const std::string guard = pair.mPath + "[3]";
        CallOrThrow(xmp_append_array_item, tree, pair.mNamespace.c_str(), pair.mPath.c_str(), 0,
                    std::string(kGuardText).c_str(), 0);
        CallOrThrow(xmp_set_property, tree, pair.mNamespace.c_str(), (guard + std::string(kLanguageQualifier)).c_str(),
                    mLanguage.c_str(), 0);
    }
    return copy;
}

std::string Guard::DropLines(std::string inPacket) const
{
    for (std::size_t at = inPacket.find(mSerialized); at != std::string::npos; at = inPacket.find(mSerialized))
    {
        const std::size_t start = inPacket.find_last_not_of(' ', at - 1) + 1;
        const std::size_t end = at + mSerialized.size() + (inPacket.substr(at + mSerialized.size(), 1) == "\n");
        inPacket.erase(start, end - start);
    }
    return inPacket;
}
} // namespace XMP
