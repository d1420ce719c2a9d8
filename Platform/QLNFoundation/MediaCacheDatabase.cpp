/*
 * Keeps a table of cache files in one database, which all instances in the process share. Both
 * methods turn the key into fields through ToFields. A lookup then checks that the file is still
 * on disk, and a registration writes only if the table doesn't hold the same row already. Callers
 * get instances through the class factory, where the class registers itself.
 */
#include "QLNFoundation/MediaCacheDatabase.h"

#include "KRXFoundation/CacheDatabase.h"
#include "KRXFoundation/ClassFactory.h"
#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/Implements.h"
#include "KRXFoundation/PathUtils.h"
#include "KRXFoundation/StringUtils.h"

namespace QLN
{
namespace
{
using KRX::StringUtils::ToMultiByte;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS cache_files (document BLOB, content_state BLOB, stream INTEGER, kind BLOB,"
    " media_path BLOB, cache_path BLOB UNIQUE, PRIMARY KEY (document, content_state, stream, kind)) WITHOUT ROWID";

KRX::CacheDatabase& Database()
{
    static KRX::Immortal<KRX::CacheDatabase> sDatabase(kSchema);
    return *sDatabase;
}

// The order must match the key columns of the table and the placeholders in the statements below.
KRX::CacheDatabase::Row ToFields(const MediaCacheKey& inKey)
{
    return {ToMultiByte(inKey.mDocumentID.AsString()), ToMultiByte(inKey.mContentStateID.AsString()),
            inKey.mStreamIndex, inKey.mKind};
}

class MediaCacheDatabase final : public KRX::Implements<IMediaCacheDatabase>
{
public:
    std::optional<KRX::String> FindCacheFile(const MediaCacheKey& inKey) override
    {
        const auto rows = Database().Read({"SELECT CAST(cache_path AS BLOB) FROM cache_files"
                                           " WHERE document = ? AND content_state = ? AND stream = ? AND kind = ?",
                                           ToFields(inKey)});
        if (rows.empty())
            return std::nullopt;
        KRX::String path = KRX::MakeString(std::get<std::string>(rows.front().front()));
        // A row whose file is gone stays in the table, and counts as not found while the file is
        // missing.
        return KRX::PathUtils::ExistsOnDisk(path) ? std::optional(std::move(path)) : std::nullopt;
    }

    KRX::Result RegisterCacheFile(const MediaCacheKey& inKey, KRX::StringView inMediaPath,
                                  KRX::StringView inCachePath) override
    {
        // The next process may have another working folder.
        KRX::CacheDatabase::Row fields = ToFields(inKey);
        // The media path comes first and the cache path second, as the last two placeholders of
        // both statements expect.
        for (const KRX::StringView path : {inMediaPath, inCachePath})
            fields.emplace_back(ToMultiByte(KRX::PathUtils::ToNormalizedPath(path)));

        // Files are registered again whenever they are reused, which should leave the disk alone.
        const auto same = Database().Read({"SELECT 1 FROM cache_files WHERE document = ? AND content_state = ?"
                                           " AND stream = ? AND kind = ? AND media_path = ? AND cache_path = ?",
                                           fields});
        if (!same.empty())
            return kKRNoError;
        // Replaces rows that clash in the key or in cache_path, which is unique too. If a file
        // known under key A is registered under key B, A's row goes and a lookup of A finds
        // nothing.
        return Database().Write({{"INSERT OR REPLACE INTO cache_files VALUES (?, ?, ?, ?, ?, ?)", fields}});
    }
};

/// Runs when the platform layer is loaded, which is before any of its users runs.
[[gnu::constructor]] void RegisterMediaCacheDatabaseClass()
{
    KRX::ClassFactory::RegisterKRXClass(
        kMediaCacheDatabaseClassID, "kMediaCacheDatabaseClassID", "MediaCacheDatabase",
        [](KRX::InterfaceRef<KRX::KRXUnknown>& outInstance)
        { outInstance = KRX::MakeRef<MediaCacheDatabase>()->GetSelfRef(); },
        &KRX::KRXGetClassCategories);
}
} // namespace

void SetMediaCacheDatabaseFile(KRX::StringView inPath)
{
    Database().SetFile(inPath);
}
} // namespace QLN
