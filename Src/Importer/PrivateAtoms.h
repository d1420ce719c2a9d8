#pragma once

#include "KRXFoundation/FourCC.h"

struct PluginLoggingInfoRecord;

namespace QLN
{
// The tags of the atoms that the host writes, big-endian.
inline constexpr std::uint32_t kPixelAspectRatioAtomTag = KRX::FourCC("TssA");
inline constexpr std::uint32_t kProjectLinkAtomTag = KRX::FourCC("TssL");
inline constexpr std::uint32_t kCreatorAtomTag = KRX::FourCC("Cr8r");

// The tags of the atoms that plug-ins provide, little-endian.
inline constexpr std::uint32_t kTimeRangesAtomTag = KRX::FourCC("ADsc");
inline constexpr std::uint32_t kFieldOrderAtomTag = KRX::FourCC("Fiel");
inline constexpr std::uint32_t kFieldInfoAtomTag = KRX::FourCC("FIEL");
inline constexpr std::uint32_t kProgressiveAtomTag = KRX::FourCC("Lmvr"); ///< Only its presence counts.
inline constexpr std::uint32_t kAlphaAtomTag = KRX::FourCC("ALFA");

/// Whether each of the record's texts ends within its field, and holds no control character.
bool IsValidTimeInfoRecord(const PluginLoggingInfoRecord& inRecord);
} // namespace QLN
