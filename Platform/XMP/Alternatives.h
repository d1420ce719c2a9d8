#pragma once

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
    /// One whose language the text doesn't hold, in any letter case.
    static Guard ForText(std::string_view inUTF8);

    /// One whose language no item of the tree has.
    static Guard ForTree(const Meta& inMeta);

    /// Guards every alternative of a packet's text before it is parsed.
    std::string AddToText(std::string_view inUTF8) const;

    /// Takes the guards out of a tree that was parsed from a guarded text.
    void RemoveFrom(const Meta& ioMeta) const;

    /// A copy of the tree in which every alternative of two items is guarded; nothing if it has none.
    std::optional<Meta> AddToPairs(const Meta& inMeta) const;

    /// How the toolkit serializes the guard.
    const std::string& GetSerialized() const { return mSerialized; }

    /// Takes the lines of the serialized guards out of a packet.
    std::string DropLines(std::string inPacket) const;

private:
    explicit Guard(std::string inLanguage);

    std::string mLanguage; ///< In lower case, to which the toolkit turns every tag.
    std::string mSerialized;
};
} // namespace XMP
