#pragma once

#include "Kestwick/BinaryData.h"
#include "XMP/Document.h"
#include "XMP/Error.h"

namespace QLN
{
struct FileXMP
{
    XMP::Meta mMeta; ///< Null if no packet could be read, or it is malformed.
    bool mIsWritable = false;
};

/// Reads through the host's reader if it has set one, and parses the packet. [any thread]
FileXMP ReadXMPFromPath(const KRX::String& inPath, bool inAllowWrite);
} // namespace QLN

// What the metadata manager does with one file. It sees to it that nobody writes that file meanwhile.
namespace QLN::MetadataManager
{
/// The date by which a file is compared with its last save: local, and 30 seconds early, because whoever saves notes
/// the time before the file is written.
XMP::DateTime FileTimeToXMPDateTime(KRX::FileTime inTime);

bool CanHandleFile(const KRX::String& inPath);

/// Whether the file is of the movie family, by its extension.
bool NeedsReelgateLock(const KRX::String& inPath);

struct StoredPacket
{
    KWK::BinaryData mPacket; ///< Empty if the toolkit failed.
    bool mIsWritable = false;
    bool mNeedsWriteBack = false;
};

/// Whether the file's format takes a packet, and the file's own can't be read: it is malformed, too costly, or the
/// file is damaged.
bool HasUnreadablePacket(const KRX::String& inPath);

/// The packet always notes a change of the content, also where it may not be written back.
StoredPacket ReadPacket(const KRX::String& inPath, bool inAllowWrite);

/// Saves the packet's properties under the identity that the file has, or under the packet's if it has none yet.
/// Throws XMP::Error, and then the file is as it was.
void WritePacket(const KRX::String& inPath, const KWK::BinaryData& inPacket);
} // namespace QLN::MetadataManager
