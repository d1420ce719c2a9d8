#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/String.h"

/// The examples take "/shoot/Take 1.wav" apart. [any thread]
namespace KRX::PathUtils
{
inline constexpr char16_t kSeparator = u'/';

/// "/shoot/", with its separator; empty for a bare name.
KRX_EXPORT String GetFullDirectoryPart(StringView inPath);

/// "Take 1.wav"
KRX_EXPORT String GetFullFilePart(StringView inPath);

/// "Take 1"
KRX_EXPORT String GetFilePart(StringView inPath);

/// ".wav": the name from its last dot on; empty if it has none.
KRX_EXPORT String GetExtensionPart(StringView inPath);

/// The folder, ready for a name to be appended. An empty one stays empty.
KRX_EXPORT String AddTrailingSlash(StringView inFolder);

/// An absolute path to the same place, without ".", ".." or doubled separators. A link is followed only where a ".."
/// comes after it. An empty path stays empty.
KRX_EXPORT String ToNormalizedPath(StringView inPath);

/// The path as the system's calls take it. One that holds a NUL gives the empty path, which names nothing.
KRX_EXPORT std::string ToNativePath(StringView inPath);

/// The path on one line, with a replacement mark for each character that can't be shown.
KRX_EXPORT String GetDisplayStringFromPath(StringView inPath);

/// The name without control characters and without any of \ / : * ? " < > |, which some disks refuse.
KRX_EXPORT String RemoveIllegalFileNameCharacters(StringView inName);

/// The path itself if its name is free, else the first free one of "Take 1_1.wav", "Take 1_2.wav" and so on.
/// Somebody else may take the name next: claim it with FileDisposition::kCreateExclusive.
KRX_EXPORT String MakeUniqueFilename(StringView inPath);

/// Whether there is a file, a folder or anything else at the path.
KRX_EXPORT bool ExistsOnDisk(StringView inPath);

/// Whether the file or folder exists and may not be written. One whose write bits are all off is read-only for the
/// superuser too.
KRX_EXPORT bool IsReadOnly(StringView inPath);
} // namespace KRX::PathUtils
