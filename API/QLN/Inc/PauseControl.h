#pragma once

#include "KRXFoundation/Unknown.h"

#include <boost/function.hpp>

namespace QLN
{
/// Pauses or resumes conforming, indexing and the work queues, then tells the pause callbacks in the order of their
/// registration. Calls don't nest: the last one decides, also across a shut-down of the library, which leaves a pause
/// as it is. Throws NullInterfaceException before the library has been started. [any thread]
KRX_EXPORT void PauseWorkerThreads(bool inPause);

/// Called with true to pause and false to resume, on the thread that asks, while no other pause call can run.
using PauseCallback = boost::function<void(bool)>;

/// Calls the callback at once with the present state, and gives the ID that unregisters it. One that is empty, or
/// throws in that first call, is not kept. [any thread]
KRX_EXPORT KRX::Guid RegisterPauseCallback(const PauseCallback& inCallback);

/// False for an ID that isn't registered. [any thread, also inside a callback]
KRX_EXPORT bool UnregisterPauseCallback(const KRX::Guid& inID);

/// The host's players.
class IQuietablePlayerList : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"7D3B58A1-C624-4E0F-9A87-52E1F6B0D4C9"};

    virtual void QuietAllPlayers() = 0;
};

/// Null until the host sets one. [any thread]
KRX_EXPORT KRX::InterfaceRef<IQuietablePlayerList> GetQuietablePlayerListSingleton();
KRX_EXPORT void SetQuietablePlayerListSingleton(KRX::InterfaceRef<IQuietablePlayerList> inPlayers);

/// Both quiet all players, and throw NullInterfaceException without a list. [any thread]
KRX_EXPORT void StopAllPlayers();
KRX_EXPORT void NotifyAllPlayersDisplayHasChanged();
} // namespace QLN
