#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/Result.h"

#include <spawn.h>

#include <string>
#include <vector>

namespace System
{
/// Starts a program and leaves it to itself: nobody has to wait for it, and of our open files it gets the three
/// standard streams alone. The first argument names it, by a path or by a name to look up in PATH. No shell sees the
/// arguments. An empty working folder stands for our own.
/// Answers when the program runs, or why it can't: kKRFileNotFound, kKRAccessDenied or kKRFailed. [any thread]
KRX_EXPORT KRX::Result LaunchProcess(const std::vector<std::string>& inArguments, const std::string& inWorkingFolder);

/// Sets up attributes for posix_spawn with inFlags, under which the program starts with every signal at its default
/// action and none blocked, whatever the thread that starts it has set. Destroy them with posix_spawnattr_destroy.
KRX_EXPORT void InitializeSpawnAttributes(posix_spawnattr_t& outAttributes, short inFlags);

/// How many threads of this process can run at once.
KRX_EXPORT std::size_t GetProcessorCount();
} // namespace System
