/*
 * Carries language alternatives of two items across the toolkit in both directions. Before
 * parsing, AddToText splices guards into the text, and RemoveFrom deletes them from the resulting
 * tree. Before serializing, AddToPairs puts them into a copy of the tree, and DropLines cuts them
 * from the packet. Removal goes by the language that a Guard remembers, so the Guard that the
 * adding step returned has to do it.
 */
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
    // If the plain tag is taken, this tries x-guard-of-alternatives-2, then -3, until one is free.
    for (int number = 2; inIsTaken(language); ++number)
        language = std::string(kGuardLanguage) + '-' + std::to_string(number);
    return language;
}

/// The piece is in lower case.
bool ContainsIgnoringCase(std::string_view inText, std::string_view inPiece)
{
    const auto lower = [](char inByte) { return inByte >= 'A' && inByte <= 'Z' ? inByte - 'A' + 'a' : inByte; };
    return std::search(inText.begin(), inText.end(), inPiece.begin(), inPiece.end(),
                       [&](char inA, char inB) { return lower(inA) == inB; }) != inText.end();
}
} // namespace

// mSerialized is built from mLanguage, which therefore has to stay declared before it.
Guard::Guard(std::string inLanguage)
    : mLanguage(std::move(inLanguage)),
      mSerialized("<rdf:li xml:lang=\"" + mLanguage + "\">" + std::string(kGuardText) + "</rdf:li>")
{
}

std::optional<Guard::GuardedText> Guard::AddToText(std::string_view inUTF8, const std::vector<ItemPlace>& inPairs)
{
    if (inPairs.empty())
        return {};

    // Letter case is ignored because parsing lowers it: an item tagged X-Guard-Of-Alternatives
    // would end up with the guard's own language, and RemoveFrom would delete it.
    GuardedText guarded{
        Guard(ChooseLanguage([&](const std::string& inLanguage) { return ContainsIgnoringCase(inUTF8, inLanguage); })),
        {}};
    // The end of the source text copied so far. The places have to be in ascending order: with
    // offsets 100 and 250, the output is bytes 0 to 99, a guard, bytes 100 to 249, a guard, and
    // the rest.
    std::size_t copied = 0;
    for (const ItemPlace& place : inPairs)
    {
        const std::string item = place.mPrefix + ":li";
        guarded.mText.append(inUTF8.substr(copied, place.mOffset - copied));
        guarded.mText.append("<" + item + " xml:lang=\"" + guarded.mGuard.mLanguage + "\">");
        guarded.mText.append(kGuardText).append("</" + item + ">");
        copied = place.mOffset;
    }
    guarded.mText.append(inUTF8.substr(copied));
    return guarded;
}

void Guard::RemoveFrom(const Meta& ioMeta) const
{
    // Collected first and deleted afterwards, so that the tree doesn't change during the walk.
    std::vector<Node> guards;
    VisitNodes(ioMeta, nullptr, nullptr,
               [&](const Node& inNode)
               {
                   if (inNode.mValue == mLanguage && inNode.mPath.ends_with(kLanguageQualifier))
                       guards.push_back(inNode);
               });

    ioMeta.GetTree().NoteMayHavePairs();

    // The last first: a guard of an outer array comes before those inside its items, whose paths it would shift.
    for (auto guard = guards.rbegin(); guard != guards.rend(); ++guard)
    {
        // Cuts the qualifier off to get the item: dc:title[1]/?xml:lang becomes dc:title[1].
        const std::string item = guard->mPath.substr(0, guard->mPath.size() - kLanguageQualifier.size());
        CallOrThrow(xmp_delete_property, ioMeta.GetTree().mHandle, guard->mNamespace.c_str(), item.c_str());
    }
}

std::optional<Guard::GuardedTree> Guard::AddToPairs(const Meta& inMeta)
{
    // Every serialization asks, so the walk looks at forms alone, passes over qualifiers, and skips the items of the
    // languages' arrays.
    const Text schema;
    const Text path;
    _Xmp* const tree = inMeta.GetTree().mHandle;
    const Walk iterator =
        StartWalk(inMeta, nullptr, nullptr, static_cast<XmpIterOptions>(XMP_ITER_PROPERTIES | XMP_ITER_OMITQUALIFIERS));
    std::vector<std::pair<std::string, std::string>> pairs;
    std::uint32_t form = 0;
    while (Call(xmp_iterator_next, iterator.get(), schema.GetHandle(), path.GetHandle(), nullptr, &form))
    {
        if (!XMP_IS_ARRAY_ALTTEXT(form))
            continue;
        const std::string uri = schema.Get();
        const std::string item = path.Get();
        // Indexes start at 1, so an item [2] without a [3] means exactly two items.
        if (Call(xmp_has_property, tree, uri.c_str(), (item + "[2]").c_str()) &&
            !Call(xmp_has_property, tree, uri.c_str(), (item + "[3]").c_str()))
            pairs.emplace_back(uri, item);
        Call(xmp_iterator_skip, iterator.get(), XMP_ITER_SKIPSUBTREE);
    }
    if (pairs.empty())
        return {};

    // An exact comparison is enough here, unlike in AddToText, because the tree's tags are in
    // lower case already.
    std::set<std::string, std::less<>> languages;
    VisitNodes(inMeta, nullptr, nullptr,
               [&](const Node& inNode)
               {
                   if (inNode.mPath.ends_with(kLanguageQualifier))
                       languages.insert(inNode.mValue);
               });

    // The toolkit's own copy would share the tree.
    GuardedTree guarded{
        Guard(ChooseLanguage([&](const std::string& inLanguage) { return languages.contains(inLanguage); })),
        Meta::Create()};
    guarded.mMeta.AddMissingProperties(inMeta);
    _Xmp* const copy = guarded.mMeta.GetTree().mHandle;
    for (const auto& [uri, array] : pairs)
    {
        // The appended item is the third, since only arrays of two were collected. Being last, it
        // shifts no path that is still to be used.
        const std::string guard = array + "[3]";
        CallOrThrow(xmp_append_array_item, copy, uri.c_str(), array.c_str(), 0, std::string(kGuardText).c_str(), 0);
        CallOrThrow(xmp_set_property, copy, uri.c_str(), (guard + std::string(kLanguageQualifier)).c_str(),
                    guarded.mGuard.mLanguage.c_str(), 0);
    }
    return guarded;
}

std::string Guard::DropLines(std::string inPacket) const
{
    for (std::size_t at = inPacket.find(mSerialized); at != std::string::npos; at = inPacket.find(mSerialized))
    {
        // Takes the indentation along, back to the character after the last one that isn't a
        // space.
        const std::size_t start = inPacket.find_last_not_of(' ', at - 1) + 1;
        // Adds 1 for a line break after the guard, so that no blank line remains, and 0 if
        // something else or nothing follows.
        const std::size_t end = at + mSerialized.size() + (inPacket.substr(at + mSerialized.size(), 1) == "\n");
        inPacket.erase(start, end - start);
    }
    return inPacket;
}
} // namespace XMP
