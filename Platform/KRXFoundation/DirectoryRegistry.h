#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/String.h"

/// The folders that the host has named. [any thread]
namespace KRX::DirectoryRegistry
{
/// Where the plug-ins' text files lie, such as the interpretation rules.
inline constexpr std::string_view kLocalizedPluginsKey = "plugins.localized";

KRX_EXPORT void RegisterDirectory(std::string_view inKey, String inFolder);

/// Empty if the host has named no such folder.
KRX_EXPORT String FindDirectory(std::string_view inKey);
} // namespace KRX::DirectoryRegistry
