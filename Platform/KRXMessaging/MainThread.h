#pragma once

#include "KRXFoundation/Export.h"

#include <chrono>
#include <functional>

namespace KRX
{
/// Queues the call for the main thread and returns at once, also on that thread. Calls and station messages keep the
/// order in which they were queued. An exception from a call is reported, and goes no further. [any thread]
KRX_EXPORT void AsyncCallFromMainThread(std::function<void()> inCall);

/// The main thread, or user-interface thread, is the one on which the host pumps.
namespace MainThread
{
/// Runs the calls and delivers the messages that wait now, and answers whether there were any. With none, it first
/// waits up to that long for one.
KRX_EXPORT bool Pump(std::chrono::milliseconds inTimeout = {});

/// Pumps until the condition holds, and answers false if the time runs out first. The condition is asked after each
/// call or message, and every few milliseconds besides, so it may also watch what other threads do.
KRX_EXPORT bool PumpUntil(const std::function<bool()>& inCondition, std::chrono::milliseconds inTimeout);
} // namespace MainThread
} // namespace KRX
