#pragma once

namespace QLN
{
/// Offers plug-ins the library's five suites. One that can't be registered fails a contract, and the others follow.
void RegisterHostSuites();
} // namespace QLN
