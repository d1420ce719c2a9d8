#pragma once

#include "KRXFoundation/String.h"

/// The extensions of project files.
namespace QLN
{
inline constexpr KRX::StringView kExtensionTSB = u".tsb";   ///< A Tessaly 6 bin.
inline constexpr KRX::StringView kExtensionTSW = u".tsw";   ///< A Tessaly 6 storyboard.
inline constexpr KRX::StringView kExtensionTQJ = u".tqj";   ///< A Tessaly 6 project.
inline constexpr KRX::StringView kExtensionTSLX = u".tslx"; ///< A Tessaly project.
inline constexpr KRX::StringView kExtensionLVP = u".lvp";   ///< A Lumivar project.
inline constexpr KRX::StringView kExtensionLVPX = u".lvpx"; ///< A Lumivar project in XML.
inline constexpr KRX::StringView kExtensionEDL = u".edl";   ///< An edit decision list.
} // namespace QLN
