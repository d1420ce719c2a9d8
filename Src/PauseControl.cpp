/*
 * Pauses and resumes the background work as a whole, and keeps the list of players that can be
 * quieted. PauseWorkerThreads records the new state, then passes it to the audio source queue, the
 * deferred importer processing, the work queues and the registered callbacks, in that order. One
 * lock covers that whole round, so two changes can't interleave. The player list is separate, with
 * a lock of its own.
 */
#include "QLN/Inc/PauseControl.h"

#include "KRXFoundation/ClassFactory.h"
#include "KRXFoundation/CriticalSection.h"
#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/SharedObject.h"
#include "QLN/Inc/IAudioSourceQueue.h"
#include "QLN/Inc/Importer/ImporterDeferredProcessing.h"
#include "QLNFoundation/WorkQueues.h"
#include "Src/PauseControl.h"

#include <algorithm>
#include <vector>

namespace QLN
{
namespace
{
struct PauseCallbackEntry
{
    PauseCallback mCallback;
    KRX::Guid mID;
};

struct PauseState
{
    // A callback that registers or unregisters enters this lock again on its own thread, so it has
    // to be one that allows that.
    KRX::CriticalSection mPauseLock; ///< Guards the rest, and is held while callbacks run.
    bool mWorkerThreadsPaused = false;
    std::vector<PauseCallbackEntry> mPauseCallbacks;
};

PauseState& GetPauseState()
{
    static KRX::Immortal<PauseState> sState;
    return *sState;
}

auto& GetPlayerList()
{
    static KRX::Immortal<KRX::SharedObject<KRX::InterfaceRef<IQuietablePlayerList>>> sQuietablePlayerList;
    return *sQuietablePlayerList;
}

void PauseWorkQueues(bool inPause)
{
    const auto apply = [inPause](KRX::ThreadedWorkQueue& ioQueue) { inPause ? ioQueue.Pause() : ioQueue.Resume(); };
    KRX::SharedThreadedWorkQueue& shared = KRX::SharedThreadedWorkQueue::Instance();
    for (const KRX::WorkPriority priority : KRX::kWorkPriorities)
        apply(shared.Retrieve(priority));
    for (const KRX::WorkPriority priority : KRX::kWorkPriorities)
        apply(shared.RetrieveSingleThreaded(priority));
    apply(GetLowPriorityRenderQueue());
    apply(GetDeferredMediaProcessingQueue());
}

void TellCallbacks(const PauseState& inState)
{
    // A callback may register and unregister others, or itself.
    for (const PauseCallbackEntry& entry : std::vector(inState.mPauseCallbacks))
    {
        // The copy keeps the loop valid while the real list changes, and this test keeps it
        // current: if one callback unregisters a later one, that one isn't called any more. One
        // added during the round isn't in the copy, but RegisterPauseCallback has already told it
        // the state.
        if (std::ranges::count(inState.mPauseCallbacks, entry.mID, &PauseCallbackEntry::mID) > 0)
            entry.mCallback(inState.mWorkerThreadsPaused);
    }
}
} // namespace

void PauseWorkerThreads(bool inPause)
{
    PauseState& state = GetPauseState();
    const KRX::AutoLock lock(state.mPauseLock);

    // Without a library nothing pauses, and the host is told so: the state stays as it was, or the next start would
    // take up a pause that the host never saw take effect.
    const auto conformQueue = KRX::CreateClassInstanceRef(kAudioSourceQueueClassID).Query<IAudioSourceQueue>();
    if (!conformQueue)
        throw KRX::NullInterfaceException();
    // Set before the others are told, so that a callback that asks AreWorkerThreadsPaused gets the
    // new value.
    state.mWorkerThreadsPaused = inPause;
    conformQueue->SetPaused(inPause);
    ImporterDeferredProcessing::Pause(inPause);
    PauseWorkQueues(inPause);
    TellCallbacks(state);
}

bool AreWorkerThreadsPaused()
{
    PauseState& state = GetPauseState();
    // While another thread changes the pause, this waits until its callbacks have returned.
    const KRX::AutoLock lock(state.mPauseLock);
    return state.mWorkerThreadsPaused;
}

KRX::Guid RegisterPauseCallback(const PauseCallback& inCallback)
{
    PauseState& state = GetPauseState();
    const KRX::AutoLock lock(state.mPauseLock);
    // The callback learns the present state under the same lock that adds it, so no change can
    // slip in between. If it throws, it isn't registered.
    inCallback(state.mWorkerThreadsPaused);
    state.mPauseCallbacks.push_back({inCallback, KRX::Guid::CreateUnique()});
    return state.mPauseCallbacks.back().mID;
}

bool UnregisterPauseCallback(const KRX::Guid& inID)
{
    PauseState& state = GetPauseState();
    const KRX::AutoLock lock(state.mPauseLock);
    const auto hasID = [inID](const PauseCallbackEntry& inEntry) { return inEntry.mID == inID; };
    // False for an ID that is unknown or already removed. As callbacks run under the lock, one
    // removed from another thread isn't running any more when this returns.
    return std::erase_if(state.mPauseCallbacks, hasID) > 0;
}

KRX::InterfaceRef<IQuietablePlayerList> GetQuietablePlayerListSingleton()
{
    // The reference is copied out while the read access lasts, so StopAllPlayers calls the list
    // without holding its lock.
    return *GetPlayerList().Read();
}

void SetQuietablePlayerListSingleton(KRX::InterfaceRef<IQuietablePlayerList> inPlayers)
{
    // The old list goes with the parameter, after the lock.
    std::swap(*GetPlayerList().Write(), inPlayers);
}

void StopAllPlayers()
{
    GetQuietablePlayerListSingleton()->QuietAllPlayers();
}

void NotifyAllPlayersDisplayHasChanged()
{
    // A display change only quiets the players; nothing here starts them again.
    StopAllPlayers();
}
} // namespace QLN
