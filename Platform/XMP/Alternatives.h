#pragma once

#include "XMP/Meta.h"

// Whenever the toolkit parses or serializes a language alternative of two items, one of them "x-default", it gives
// the other the text of "x-default"; a file would lose its second language at each write. With a third item it keeps
// them all. So each crossing gets a guard: an item in a language that no file has, which is taken out again on the
// other side before anybody sees it.
namespace XMP
{
/// Guards every alternative of the packet's text before it is parsed.
std::string GuardAlternatives(std::string_view inPacket);

/// Takes the guards out of a tree that was parsed from a guarded text.
void RemoveGuards(const Meta& ioMeta);

/// A copy of the tree in which every alternative of two items is guarded; nothing if it has none.
std::optional<Meta> GuardTwoItemAlternatives(const Meta& inMeta);

/// How the toolkit serializes a guard.
std::string_view GetSerializedGuard();

/// Takes the lines of the serialized guards out of a packet.
std::string DropGuardLines(std::string inPacket);
} // namespace XMP
