#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/String.h"

#include <cstdint>

/// Runs of image files whose names differ only in the frame number before the extension, such as shot0001.png,
/// shot0002.png and so on. A frame number may have any number of digits. [any thread]
namespace QLN::NumberedStills
{
/// Whether the file's name ends in a digit before its extension.
KRX_EXPORT bool IsIncrementalFilePath(const KRX::String& inPath);

/// Adds inDelta to the frame number and keeps its padding; a name without a number counts as frame 0.
/// A delta of zero gives the path itself, and false. A step below frame 0 gives an empty path and false, as does a path
/// with fewer than two characters before its number: pass full paths. The two paths may be one object.
KRX_EXPORT bool IncrementFilePath(const KRX::String& inPath, KRX::String& outPath, std::int32_t inDelta);

/// The path that IncrementFilePath gives: that of the file so many frames after the first.
inline KRX::String GetFramePath(const KRX::String& inFirst, std::int32_t inFrame)
{
    KRX::String path;
    IncrementFilePath(inFirst, path, inFrame);
    return path;
}

/// Puts the number before the extension, padded to as many digits as inWidthReference has.
KRX_EXPORT void GenerateNumberedFileName(const KRX::String& inPath, std::int32_t inNumber,
                                         std::int32_t inWidthReference, KRX::String& outPath);

/// How many files there are from this one up to the first gap: 0 if it is missing, 1 if it has no number.
KRX_EXPORT std::int32_t CountNumberedStillsFrames(const KRX::String& inPath);
} // namespace QLN::NumberedStills
