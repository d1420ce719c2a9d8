#pragma once

#include "KRXFoundation/Singleton.h"
#include "Tarnwell/MediaInfo.h"

#include <functional>
#include <optional>
#include <unordered_map>

namespace QLN
{
/// Remembers the importers that are alive, by exact path and private data, so that a file is opened only once.
/// It keeps none of them alive. Its lock is a leaf: it neither calls nor releases an importer under it. [any thread]
class ImporterPool final : public KRX::StaticSingleton<KRX::Self<ImporterPool>>
{
public:
    static constexpr KRX::Guid kIID{"9F39ECB8-F27C-4819-B50C-33C2CCBC29E9"};

    /// What an import leaves its caller with.
    struct Import
    {
        KRX::InterfaceRef<TWL::IMediaInfo> mImporter;
        KWK::BinaryData mPrivateData = {}; ///< As the plug-in left it.
        TWL::DependencyMap mDependencies = {};
        bool mHasMultipleSequences = false;
    };

    using Filter = std::function<bool(const KRX::InterfaceRef<TWL::IMediaInfo>&)>;

    /// The oldest live importer of the path that uses this private data or was asked for with it, and that the filter
    /// accepts, if there is one.
    std::optional<Import> FindImporter(const KRX::String& inPath, const KWK::BinaryData& inPrivateData,
                                       const Filter& inAccepts = {});

    /// Files the importer under the path that it has now. One that can't be held weakly isn't pooled.
    void AddImporter(const Import& inImport, const KWK::BinaryData& inRequestedPrivateData);

    /// Removes the oldest entry of the path.
    void RemoveImporter(const KRX::String& inPath);

    /// Removes this importer's own entry, whatever its path has become. For its destructor: it isn't called.
    void RemoveImporter(const TWL::IMediaInfo& inImporter);

    /// Finds an importer that runs in another process by its remote ID. Null if there is none.
    KRX::InterfaceRef<TWL::IMediaInfo> FindImporterByID(std::int32_t inRemoteID);

private:
    struct ImporterPoolEntry
    {
        KRX::WeakRef<TWL::IMediaInfo> mImporter;
        const TWL::IMediaInfo* mAddress; ///< Only ever compared.
        TWL::DependencyMap mDependencies;
        bool mFlag; ///< The file holds several sequences.
        std::int32_t mRemoteID;
        KWK::BinaryData mPrivateData;
        KWK::BinaryData mOriginalPrivateData;

        bool Matches(const KWK::BinaryData& inPrivateData) const;
    };

    using Entries = std::multimap<KRX::String, ImporterPoolEntry>;

    Entries::iterator Erase(Entries::iterator inEntry);

    KRX::CriticalSection mPoolLock; ///< Guards all three maps.
    Entries mImportersByPath;
    std::unordered_map<const TWL::IMediaInfo*, Entries::iterator> mEntriesByImporter;
    std::map<std::int32_t, Entries::iterator> mImportersByRemoteID;
};

KRX::InterfaceRef<ImporterPool> GetImporterPoolSingleton();
} // namespace QLN
