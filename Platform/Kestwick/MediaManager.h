#pragma once

#include "KRXFoundation/Unknown.h"

namespace KWK
{
/// Names an entry within its cache, which chooses it.
using EntryID = std::uint64_t;

/// How dear an entry is to make again. The lowest is purged first.
enum class CachePriority : std::int32_t
{
    kWaveformBlock = 1,
    kFinishedFrame = 2, ///< Below audio, or a budget full of frames would leave playback no block to read.
    kAudioBlock = 3,    ///< Read from a cache file, or synthetic.
    kRawFrame = 5,
    kRenderedAudioBlock = 100, ///< Rendered on demand.
};

/// A cache whose memory the media manager accounts. The manager holds it weakly, so its class must also list
/// KRX::IWeakReferenceCapable. A purge may hold the last reference, on any thread: a cache is best an object of its
/// own, whose destructor takes no lock but its own.
class IMediaMap : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"1EB06A45-CE3B-41F5-BF45-4143F19EDA2B"};

    /// The ID that the cache got from CreateClientID. It must take no lock.
    virtual std::int32_t GetClientID() const = 0;

    /// Drops the entry and unregisters it, both under the cache's own lock, and answers true; also for an entry that
    /// another thread has just dropped. False if a reader is inside: the entry stays registered. [any thread]
    virtual bool PurgeEntry(EntryID inEntry) = 0;
};

/// Keeps the memory of all caches within one budget. [any thread]
///
/// Registering, marking and unregistering only keep the books, and ask a cache for nothing but its ID: it may call them
/// under its own lock, and from its destructor.
class IMediaManager : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"D07A92E4-3B6C-41F8-A5D3-8E24C71B690F"};

    virtual std::int32_t CreateClientID() = 0;

    /// Accounts the entry as the one most recently used, in place of any of that cache with the same ID.
    virtual void RegisterEntry(EntryID inEntry, std::size_t inByteCount, CachePriority inPriority,
                               IMediaMap& ioCache) = 0;

    /// Allocates nothing and never waits: a use that meets another thread in the manager goes unnoted.
    virtual void MarkEntryUsed(EntryID inEntry, const IMediaMap& inCache) noexcept = 0;

    /// An entry that isn't registered is ignored.
    virtual void UnregisterEntry(EntryID inEntry, const IMediaMap& inCache) noexcept = 0;

    /// Purges entries on this thread until the budget is kept or the rest refuse: lowest priority first, and there the
    /// least recently used. A cache calls it after adding an entry, once it has let go of its own lock; that very entry
    /// may go. Within the budget it takes no lock.
    virtual void PurgeOverBudget() = 0;

    /// Purges at once what no longer fits. At first the budget is a quarter of the machine's memory, and 1 GiB at most.
    virtual void SetBudget(std::size_t inByteCount) = 0;
    virtual std::size_t GetBudget() const = 0;
    virtual std::size_t GetBytesInUse() const = 0;
};

/// The one manager of the process; never null.
KRX_EXPORT KRX::InterfaceRef<IMediaManager> GetMediaManager();
} // namespace KWK
