/*
 * Asks the importer factory to open a path with the given settings, and returns the importer, its
 * private data, the dependencies and the result together.
 */
#include "Src/Importer/ImportFile.h"

#include "KRXFoundation/ClassFactory.h"
#include "QLN/Inc/Importer/IImporterFactory.h"

namespace QLN
{
ImportedFile ImportFile(const KRX::String& inPath, const ImportSettings& inSettings, ImportSetup inSetup)
{
    constexpr bool kAsNumberedStills = false;
    bool hasMultipleSequences = false;
    ImportedFile file;
    const auto factory = KRX::CreateClassInstanceRef(kImporterFactoryClassID).Query<IMediaInfoFactory>();
    // Without a factory the other fields stay as they were default-constructed, so callers should
    // look at mResult before using mImporter.
    if (!factory)
        file.mResult = kKRNoImporter;
    else
        file.mResult = factory->CreateMediaInfo(inPath, inSettings.mVideoRate, inSettings.mAudioRate,
                                                inSettings.mFrameRect, inSettings.mPixelAspectRatio, kAsNumberedStills,
                                                hasMultipleSequences, file.mImporter, file.mPrivateData,
                                                file.mDependencies, inSetup == ImportSetup::kSkipped);
    return file;
}
} // namespace QLN
