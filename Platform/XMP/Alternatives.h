#pragma once

#include "XMP/Markup.h"
#include "XMP/Meta.h"

// Whenever the toolkit parses or serializes a language alternative of two items, one of them "x-default", it gives
// the other the text of "x-default"; a file would lose its second language at each write. With a third item it keeps
// them all. So each crossing gets a guard: an item in a language that none of the items has, which is taken out again
// on the other side before anybody sees it.
namespace XMP
{
/// The guard of one crossing. [one thread at a time]
class Guard
{
public:
    struct GuardedText;
    struct GuardedTree;

    /// A packet's text, to be parsed, with a guard first in each of its alternatives of two items (as SurveyMarkup
    /// finds them), in a language that the text doesn't hold in any letter case; nothing if it has none.
    static std::optional<GuardedText> AddToText(std::string_view inUTF8, const std::vector<ItemPlace>& inPairs);

    /// Takes the guards out of a tree that was parsed from a guarded text.
    void RemoveFrom(const Meta& ioMeta) const;

    /// A copy of the tree in which every alternative of two items is guarded by an item in a language that no item of
    /// the tree has; nothing if it has no such alternative.
    static std::optional<GuardedTree> AddToPairs(const Meta& inMeta);

    /// How the toolkit serializes the guard.
    const std::string& GetSerialized() const { return mSerialized; }

    /// Takes the lines of the serialized guards out of a packet.
    std::string DropLines(std::string inPacket) const;

private:
    explicit Guard(std::string inLanguage);

    std::string mLanguage; ///< In lower case, to which the toolkit turns every tag.
    std::string mSerialized;
};

struct Guard::GuardedText
{
    Guard mGuard;
    std::string mText;
};

struct Guard::GuardedTree
{
    Guard mGuard;
    Meta mMeta;
};
} // namespace XMP
