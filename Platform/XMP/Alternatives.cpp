#include "XMP/Alternatives.h"

#include "XMP/Internal.h"
#include "XMP/Markup.h"

#include <exempi/xmp.h>

#include <algorithm>

namespace XMP
{
namespace
{
/// A private language tag, in the lower case to which the toolkit turns every tag.
constexpr std::string_view kGuardLanguage = "x-guard-of-alternatives";
constexpr std::string_view kGuardText = "guard";
constexpr std::string_view kLanguageQualifier = "/?xml:lang";

constexpr std::string_view kSerializedGuard = R"(<rdf:li xml:lang="x-guard-of-alternatives">guard</rdf:li>)";
} // namespace

std::string GuardAlternatives(std::string_view inPacket)
{
    return AddItemToAlternatives(inPacket, GetRDFURI(), kGuardLanguage, kGuardText);
}

void RemoveGuards(const Meta& ioMeta)
{
    std::vector<Node> guards;
    VisitNodes(ioMeta, nullptr, nullptr,
               [&](const Node& inNode)
               {
                   if (inNode.mValue == kGuardLanguage && inNode.mPath.ends_with(kLanguageQualifier))
                       guards.push_back(inNode);
               });

    // The last first: a guard of an outer array comes before those inside its items, whose paths it would shift.
    for (auto guard = guards.rbegin(); guard != guards.rend(); ++guard)
    {
        const std::string item = guard->mPath.substr(0, guard->mPath.size() - kLanguageQualifier.size());
        CallOrThrow(xmp_delete_property, ioMeta.GetTree().mHandle, guard->mNamespace.c_str(), item.c_str());
    }
}

std::optional<Meta> GuardTwoItemAlternatives(const Meta& inMeta)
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
                    std::string(kGuardLanguage).c_str(), 0);
    }
    return copy;
}

std::string_view GetSerializedGuard()
{
    return kSerializedGuard;
}

std::string DropGuardLines(std::string inPacket)
{
    for (std::size_t at = inPacket.find(kSerializedGuard); at != std::string::npos;
         at = inPacket.find(kSerializedGuard))
    {
        const std::size_t start = inPacket.find_last_not_of(' ', at - 1) + 1;
        const std::size_t end =
            at + kSerializedGuard.size() + (inPacket.substr(at + kSerializedGuard.size(), 1) == "\n");
        inPacket.erase(start, end - start);
    }
    return inPacket;
}
} // namespace XMP
