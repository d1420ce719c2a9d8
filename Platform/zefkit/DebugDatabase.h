#pragma once

#include "KRXFoundation/Export.h"

#include <string_view>

/// Switches for developers, which last as long as the process. [any thread]
namespace zefkit::DebugDatabase
{
KRX_EXPORT bool GetBool(std::string_view inName, bool inDefault);
KRX_EXPORT void SetBool(std::string_view inName, bool inValue);
} // namespace zefkit::DebugDatabase
