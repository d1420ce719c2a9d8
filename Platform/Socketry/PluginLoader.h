#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/String.h"

#include <optional>
#include <vector>

/// How a host brings its plug-ins in, after it has named the registry's file and started the libraries that use them.
///
/// A file is probed once. As long as its size and its modification time stay the same, later runs take what it offers
/// from the registry, and its code is loaded only when it is called; its start-up code then runs once, in this process.
/// A file whose start-up code failed, in its trial or here, is skipped for that reason until it changes. Any other file
/// that was skipped is tried again in every run, since what it lacked may have been installed. [any thread]
namespace QLN
{
struct SkippedPlugin
{
    KRX::String mPath;
    std::string mReason; ///< One line for the user, in UTF-8.
};

/// Answers nothing when the plug-in is in use, also if it was before.
KRX_EXPORT std::optional<SkippedPlugin> LoadPluginFile(KRX::StringView inPath);

/// Loads the folder's ".so" files in the order of their names. A folder that isn't there is reported like a file.
KRX_EXPORT std::vector<SkippedPlugin> LoadPluginFolder(KRX::StringView inFolder);

/// Lets go of all modules and factories, after the libraries have been shut down. A plug-in is shut down and unloaded
/// as soon as nothing else uses it.
KRX_EXPORT void UnloadPlugins();
} // namespace QLN
