#pragma once

#include "Src/Source/AudioPeakFile.h"

// What the process has learnt about peak files, so that searches needn't read the same headers over and over.
// [any thread]
namespace QLN
{
/// Whether that is a complete peak file of exactly this audio, and the one of its copies that was seen last: of two
/// files of the same audio, only the later is valid. A file's header is read when its path is first seen, and again
/// only once its size or its modification time has changed.
bool IsPeakFileValid(const KRX::String& inPath, const PeakFileIdentity& inIdentity);

/// The file that IsPeakFileValid last found to be of this audio, if it still is. Otherwise empty.
KRX::String FindPeakFilePath(const PeakFileIdentity& inIdentity);

void ClearPeakFileLookupCache();
} // namespace QLN
