#pragma once

#include "KRXFoundation/FrameRate.h"
#include "KRXFoundation/Result.h"
#include "KRXFoundation/String.h"

// Cache files come in pairs of one name: "Take 1 48000.cfa" and "Take 1 48000.pek". [any thread]
namespace QLN
{
inline constexpr KRX::StringView kConformedAudioExtension = u".cfa";
inline constexpr KRX::StringView kPeakFileExtension = u".pek";

/// The file of the same folder and name that has that extension.
KRX::String GetSiblingPath(KRX::StringView inPath, KRX::StringView inExtension);

/// The display name without its folder, its extension and what a file's name can't hold.
KRX::String MakeCacheBaseName(KRX::StringView inDisplayName);

/// The rate as it stands in names and keys: its integer part.
std::int32_t GetWholeRate(KRX::FrameRate inRate);

/// Makes an empty .cfa and .pek in the folder, under a name that no other thread or process gets, and gives the path
/// of the .cfa. Empty, with no file left, if that fails. The folder ends in a separator.
KRX::String ClaimCacheFiles(const KRX::String& inFolder, KRX::StringView inDisplayName, KRX::FrameRate inRate);
} // namespace QLN
