/*
 * Keeps a directory of live importers in a multimap by path, plus two maps, by address and by
 * remote ID, that hold iterators into it. AddImporter fills them and Erase clears an entry from
 * all of them, which keeps them in step. FindImporter gathers candidates under the lock, drops the
 * path's expired entries on the way and judges the candidates afterwards.
 */
#include "Src/Importer/ImporterPool.h"

#include "QLN/Inc/Importer/IImporterModulePrivate.h"
#include "QLN/Inc/Importer/IImporterPrivate.h"

namespace QLN
{
std::optional<ImporterPool::Import>
ImporterPool::FindImporter(const KRX::String& inPath, const KWK::BinaryData& inPrivateData, const Filter& inAccepts)
{
    // Any of these may become an importer's last reference, so they outlive the lock.
    std::vector<Import> matches;
    {
        // Equal keys in a multimap keep their order of insertion, so the matches are collected
        // oldest first.
        const KRX::AutoLock lock(mPoolLock);
        auto [position, end] = mImportersByPath.equal_range(inPath);
        while (position != end)
        {
            const ImporterPoolEntry& entry = position->second;
            if (entry.Matches(inPrivateData))
            {
                // The strong reference is taken only once the copy sits in the vector, so an
                // exception while copying can't release an importer under the lock.
                matches.push_back({nullptr, entry.mPrivateData, entry.mDependencies, entry.mFlag});
                matches.back().mImporter = entry.mImporter.Lock();
            }
            position = entry.mImporter.IsExpired() ? Erase(position) : std::next(position);
        }
    }

    for (Import& match : matches)
    {
        // The filter is handed the importer and may call it, so it runs without the lock. An
        // importer that had already expired left a null here and is skipped.
        if (match.mImporter && (!inAccepts || inAccepts(match.mImporter)))
            return std::move(match);
    }
    return std::nullopt;
}

void ImporterPool::AddImporter(const Import& inImport, const KWK::BinaryData& inRequestedPrivateData)
{
    const KRX::WeakRef<TWL::IMediaInfo> importer(inImport.mImporter.Get());
    if (importer.IsExpired())
        return;

    const auto importerPrivate = inImport.mImporter.Query<IImporterPrivate>();
    const std::int32_t remoteID = importerPrivate ? importerPrivate->GetRemoteID() : kLocalRemoteID;
    KRX::String path = inImport.mImporter->GetFilePath();
    ImporterPoolEntry entry{.mImporter = importer,
                            .mAddress = inImport.mImporter.Get(),
                            .mDependencies = inImport.mDependencies,
                            .mFlag = inImport.mHasMultipleSequences,
                            .mRemoteID = remoteID,
                            .mPrivateData = inImport.mPrivateData,
                            .mOriginalPrivateData = inRequestedPrivateData};

    // RemoveImporter enters this lock again on the same thread, so the lock has to stay recursive.
    const KRX::AutoLock lock(mPoolLock);
    // An importer of another library doesn't take its entry with it, and this one may have got its address.
    RemoveImporter(*inImport.mImporter);
    const auto position = mImportersByPath.emplace(std::move(path), std::move(entry));
    mEntriesByImporter.emplace(inImport.mImporter.Get(), position);
    if (remoteID != kLocalRemoteID && remoteID != kUnassignedRemoteID)
        mImportersByRemoteID.emplace(remoteID, position);
}

void ImporterPool::RemoveImporter(const KRX::String& inPath)
{
    const KRX::AutoLock lock(mPoolLock);
    if (const auto [first, end] = mImportersByPath.equal_range(inPath); first != end)
        Erase(first);
}

void ImporterPool::RemoveImporter(const TWL::IMediaInfo& inImporter)
{
    const KRX::AutoLock lock(mPoolLock);
    if (const auto found = mEntriesByImporter.find(&inImporter); found != mEntriesByImporter.end())
        Erase(found->second);
}

KRX::InterfaceRef<TWL::IMediaInfo> ImporterPool::FindImporterByID(std::int32_t inRemoteID)
{
    const KRX::AutoLock lock(mPoolLock);
    const auto found = mImportersByRemoteID.find(inRemoteID);
    return found == mImportersByRemoteID.end() ? nullptr : found->second->second.mImporter.Lock();
}

ImporterPool::Entries::iterator ImporterPool::Erase(Entries::iterator inEntry)
{
    // With a duplicate remote ID, emplace kept the earlier entry, so the iterator is compared
    // before the index is cleared. Both indexes go before the entry itself, because the last erase
    // invalidates inEntry.
    const auto indexed = mImportersByRemoteID.find(inEntry->second.mRemoteID);
    if (indexed != mImportersByRemoteID.end() && indexed->second == inEntry)
        mImportersByRemoteID.erase(indexed);
    mEntriesByImporter.erase(inEntry->second.mAddress);
    return mImportersByPath.erase(inEntry);
}

// If a request with A made the plug-in settle on B, later requests with A or with B both match. An
// empty request matches only an entry whose mPrivateData is empty too.
bool ImporterPool::ImporterPoolEntry::Matches(const KWK::BinaryData& inPrivateData) const
{
    // A request without data leaves the choice of settings to the plug-in, which may choose anew each time.
    return inPrivateData == mPrivateData || (!inPrivateData.empty() && inPrivateData == mOriginalPrivateData);
}

KRX::InterfaceRef<ImporterPool> GetImporterPoolSingleton()
{
    return KRX::AcquireSingleton<ImporterPool>();
}
} // namespace QLN
