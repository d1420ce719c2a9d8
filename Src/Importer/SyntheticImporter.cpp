/*
 * Serves a medium that has no file, with the file type in place of a path. Create gives an
 * importer without streams; Open then opens the first instance and sets up file stream 0, so
 * GetSource has nothing to hand out before that. Video comes from the stream object itself, while
 * each audio request gets a new source for its context and frame rate. Field order and alpha are
 * answered with fixed values, without asking the plug-in.
 */
#include "Src/Importer/SyntheticImporter.h"

#include "KRXFoundation/StringUtils.h"
#include "QLN/Inc/Importer/IImporterInstance.h"
#include "QLN/Inc/Importer/IMediaModule.h"
#include "Src/Importer/AudioImporterStream.h"
#include "Src/Importer/VideoImporterStream.h"
#include "Src/Source/SyntheticAudioSource.h"
#include "Src/TextUtils.h"
#include "zefkit/Contract.h"

namespace QLN
{
KRX::InterfaceRef<SyntheticImporter>
SyntheticImporter::Create(const KRX::InterfaceRef<IImporterModulePrivate>& inModule, std::int32_t inFileType,
                          const ImportSettings& inSettings)
{
    zefkit::Require(inModule != nullptr, "inModule != NULL");
    return KRX::InterfaceRef<SyntheticImporter>::Adopt(new SyntheticImporter(inModule, inFileType, inSettings));
}

SyntheticImporter::SyntheticImporter(const KRX::InterfaceRef<IImporterModulePrivate>& inModule, std::int32_t inFileType,
                                     const ImportSettings& inSettings)
    : Extends(Kind::kSynthetic, inModule, inFileType, inSettings)
{
}

KRX::Result SyntheticImporter::Open(KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies)
{
    // Held for the whole of Open, so that opening the instance, naming it and setting up its
    // streams happen under one lock.
    const KRX::AutoLock lock(GetLock());
    OpenInstance(*mFirstInstance, ioPrivateData, false);
    mFirstInstance->SetName(mFirstInstance->GetFilePath());
    bool needsAnotherInstance = false;
    // InitializeStreams needs somewhere to report that it wants another instance; the answer isn't
    // used here.
    return InitializeStreams(ioPrivateData, ioDependencies, 0, needsAnotherInstance);
}

KRX::String SyntheticImporter::GetFilePath() const
{
    // The type 0x41424344 gives "1094861636", and one with all bits set gives "-1".
    return LongToString(GetFileType());
}

KRX::Result SyntheticImporter::GetSource(const KRX::Guid& inMediaType, std::uint32_t inIndex,
                                         const KWK::BinaryData& inContext, KRX::FrameRate inFrameRate,
                                         const KRX::String&, KRX::InterfaceRef<KWK::ISource>& outSource)
{
    if (inMediaType == TWL::kMediaType_Video)
    {
        outSource = GetVideoStream(inIndex);
        // An index without a stream gives kKRUnsupported and leaves a null source.
        return zefkit::Require(outSource != nullptr, "inIndex < mVideoStreams.size()") ? kKRSuccess : kKRUnsupported;
    }
    // Another media type isn't an error: the result is kKRSuccess and outSource stays untouched,
    // so a caller should set it to null beforehand.
    if (inMediaType != TWL::kMediaType_Audio)
        return kKRSuccess;

    // Cleared before the checks, so that a refused request doesn't leave an earlier source in
    // place.
    outSource = nullptr;
    const auto stream = GetAudioStream(inIndex);
    // The rate is tested only if the stream exists, and zero or less is refused before a source is
    // made.
    if (!zefkit::Require(stream != nullptr, "inIndex < mAudioStreams.size()") ||
        !zefkit::Require(inFrameRate > KRX::kFrameRate_Zero, "inFrameRate > KRX::kFrameRate_Zero"))
        return kKRUnsupported;
    outSource = SyntheticAudioSource::Create(stream, inContext, inFrameRate).Query<KWK::ISource>();
    return kKRSuccess;
}

KWK::BinaryData SyntheticImporter::GetMediaIdentityData() const
{
    // The name alone is the identity, so importers of one plug-in give the same bytes whatever
    // their file types or settings.
    const std::string name = KRX::StringUtils::ToMultiByte(GetModule().Query<IMediaModule>()->GetMatchName());
    return {name.begin(), name.end()};
}

Importer::Interpretation<KWK::FieldOrder> SyntheticImporter::GetFieldOrderInfo(const KWK::BinaryData&)
{
    return {KWK::FieldOrder::kUnknown};
}

std::optional<Importer::Interpretation<Importer::AlphaInfo>> SyntheticImporter::GetAlphaInfo(const KWK::BinaryData&)
{
    return Interpretation<AlphaInfo>{};
}

KRX::Result SyntheticImporter::InitializeStreams(KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                                                 std::uint32_t inFileStream, bool& outNeedsAnotherInstance)
{
    return InitializeStream(ioPrivateData, ioDependencies, inFileStream, {}, outNeedsAnotherInstance);
}

std::vector<KRX::String> SyntheticImporter::GetAnalysisLines(std::uint32_t inFileStream,
                                                             const TWL::AnalysisOptions& inOptions) const
{
    return BuildAnalysisLines(inFileStream, inOptions, mFirstInstance->GetFilePath());
}

KRX::Guid GetSyntheticImporterImplementationID()
{
    return SyntheticImporter::kIID;
}
} // namespace QLN
