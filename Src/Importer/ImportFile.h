#pragma once

#include "QLN/Inc/Importer/ImportSettings.h"
#include "Tarnwell/MediaInfo.h"

namespace QLN
{
struct ImportedFile
{
    KRX::Result mResult = kKRFailed;
    KRX::InterfaceRef<TWL::IMediaInfo> mImporter; ///< Null unless the import succeeded.
    KWK::BinaryData mPrivateData;
    TWL::DependencyMap mDependencies;
};

enum class ImportSetup
{
    kSkipped,
    kAllowed, ///< A plug-in that has settings may show them.
};

/// How the library imports a file for its own ends: through the factory, as a single file, with no private data to
/// start from. Answers kKRNoImporter before the library's first start. [any thread]
ImportedFile ImportFile(const KRX::String& inPath, const ImportSettings& inSettings,
                        ImportSetup inSetup = ImportSetup::kSkipped);
} // namespace QLN
