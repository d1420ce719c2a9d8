#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/Result.h"

#include <string>
#include <vector>

namespace System
{
/// Starts a program and leaves it to itself: nobody has to wait for it, and of our open files it gets the three
/// standard streams alone. The first argument names it, by a path or by a name to look up in PATH. No shell sees the
/// arguments. An empty working folder stands for our own.
/// Answers when the program runs, or why it can't: kKRFileNotFound, kKRAccessDenied or kKRFailed. [any thread]
KRX_EXPORT KRX::Result LaunchProcess(const std::vector<std::string>& inArguments, const std::string& inWorkingFolder);

/// How many threads of this process can run at once.
KRX_EXPORT std::size_t GetProcessorCount();
} // namespace System
