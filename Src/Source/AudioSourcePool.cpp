/*
 * Shares audio sources through a multimap of weak references, grouped by document GUID under one
 * mutex. A lookup narrows to the document, then compares whole keys. Adding doesn't look for an
 * equal key, so duplicates can stand side by side.
 */
#include "Src/Source/AudioSourcePool.h"

#include "Src/Source/AudioSourceImpl.h"

namespace QLN
{
KRX::InterfaceRef<AudioSourcePool> GetAudioSourcePoolSingleton()
{
    return KRX::AcquireSingleton<AudioSourcePool>();
}

KRX::InterfaceRef<SNW::IAudioSource> AudioSourcePool::FindSource(const AudioSourceKey& inKey) const
{
    // Only the source that is handed out is ever taken, so no last reference goes under the lock.
    const std::lock_guard lock(mLock);
    // Equal GUIDs keep their insertion order, so the first match that still locks is the oldest;
    // expired entries are passed over, not erased.
    for (auto [entry, end] = mSources.equal_range(inKey.mDocumentGuid); entry != end; ++entry)
        if (entry->second.mKey == inKey)
            if (auto source = entry->second.mWeakSource.Lock())
                return source;
    return nullptr;
}

void AudioSourcePool::AddSource(const KRX::InterfaceRef<SNW::IAudioSource>& inSource, AudioSourceKey inKey)
{
    if (!inSource.Query<AudioSourceImpl>())
        return;

    // Copied first, because the next line moves the key away.
    const KRX::Guid documentGuid = inKey.mDocumentGuid;
    AudioSourcePoolEntry entry{KRX::WeakRef(inSource.Get()), std::move(inKey)};
    const std::lock_guard lock(mLock);
    mSources.emplace(documentGuid, std::move(entry));
}

void AudioSourcePool::RemoveSource(const KRX::Guid& inDocumentGuid) noexcept
{
    const std::lock_guard lock(mLock);
    // Erasing from a multimap leaves the other iterators valid, so the end fetched once still
    // holds.
    for (auto [entry, end] = mSources.equal_range(inDocumentGuid); entry != end;)
        entry = entry->second.mWeakSource.IsExpired() ? mSources.erase(entry) : std::next(entry);
}

std::size_t AudioSourcePool::GetEntryCount() const
{
    const std::lock_guard lock(mLock);
    return mSources.size();
}
} // namespace QLN
