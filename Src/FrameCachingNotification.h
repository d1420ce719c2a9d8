#pragma once

namespace QLN::Pelorin
{
/// Calls the host's frame-caching notification, if it has set one. [any thread]
void NotifyFrameCached();
} // namespace QLN::Pelorin
