/*
 * Moves metadata between callers' records or raw bytes and the file's two stores, the XMP working
 * copy and the plug-in's private atoms. The atom getters rebuild a record from texts in the XMP,
 * while the setters check it, swap it and hand it to SetPrivateDataAtom. GetMetaData and
 * SetMetaData choose the store by kind, and a successful SetMetaData also posts a change message.
 */
#include "QLN/Inc/Importer/FileImporter.h"

#include "Src/Importer/FileImporterData.h"
#include "Src/Importer/PrivateAtoms.h"
#include "Src/Metadata/CreatorAtom.h"
#include "Src/TextUtils.h"

namespace QLN
{
namespace
{
/// Checks the record, and has the plug-in store it big-endian.
template <class Record>
KRX::Result StoreRecord(FileImporter& ioImporter, const KWK::BinaryData& inPrivateData, std::uint32_t inTag,
                        Record inRecord, int (*inValidate)(const Record*), int (*inSwap)(Record*))
{
    // Validation comes before the swap, so it is given the fields in the caller's byte order. The
    // record came by value, so the caller's own is not swapped.
    int error = inValidate(&inRecord);
    if (error == 0)
        error = inSwap(&inRecord);
    if (error != 0)
        return Importer::ImporterErrorToKRXResult(error);

    const auto* const bytes = reinterpret_cast<const std::uint8_t*>(&inRecord);
    return ioImporter.SetPrivateDataAtom(inPrivateData, inTag, {bytes, bytes + sizeof inRecord});
}
} // namespace

KRX::Result FileImporter::GetCreatorAtom(CreatorAtomRecord& ioRecord) const
{
    const auto data = mData.Read();
    const std::optional<std::string> extension = data->mXMPMeta.GetText(NotePaths::Extension());
    const std::optional<std::string> flags = data->mXMPMeta.GetText(NotePaths::InvocationFlags());
    // Checked before the record is touched, so an unsupported answer leaves it as it was. A text
    // must be shorter than its field: one of 16 bytes would take at most 15.
    if (!extension || extension->size() >= sizeof ioRecord.mExtension || !flags ||
        flags->size() >= sizeof ioRecord.mInvocationFlags)
        return kKRUnsupported;

    CR8R_InitializeCreatorAtom(&ioRecord);
    WriteTextField(ioRecord.mExtension, *extension);
    WriteTextField(ioRecord.mInvocationFlags, *flags);
    // Optional, unlike the two texts before it: without it the field keeps what initialization
    // gave it.
    if (const std::optional<std::string> tool = data->mXMPMeta.GetText(NotePaths::CreatorTool()))
        WriteTextField(ioRecord.mCreatorTool, *tool);
    return kKRNoError;
}

KRX::Result FileImporter::SetCreatorAtom(const KWK::BinaryData& inPrivateData, const CreatorAtomRecord& inRecord)
{
    return StoreRecord(*this, inPrivateData, kCreatorAtomTag, inRecord, CR8R_ValidateCreatorAtom, CR8R_SwapCreatorAtom);
}

KRX::Result FileImporter::GetProjectLinkAtom(ProjectLinkAtomRecord& ioRecord) const
{
    const auto data = mData.Read();
    const std::optional<std::string> path = data->mXMPMeta.GetText(NotePaths::ProjectPath());
    if (!path)
        return kKRUnsupported;

    EMBED_InitializeProjectLinkAtom(&ioRecord);
    WriteTextField(ioRecord.mProjectPath, *path);
    const std::string type = data->mXMPMeta.GetText(NotePaths::ProjectType()).value_or("");
    // The position in the table is the enumerator's value, so both must keep the same order: the
    // third name, at index 2, gives type 2. A name that isn't in the table leaves the type from
    // initialization.
    if (const auto found = std::ranges::find(kProjectLinkTypeNames, type); found != kProjectLinkTypeNames.end())
        ioRecord.mProjectType = static_cast<ProjectLinkType>(found - kProjectLinkTypeNames.begin());
    return kKRNoError;
}

KRX::Result FileImporter::SetProjectLinkAtom(const KWK::BinaryData& inPrivateData,
                                             const ProjectLinkAtomRecord& inRecord)
{
    return StoreRecord(*this, inPrivateData, kProjectLinkAtomTag, inRecord, EMBED_ValidateProjectLinkAtom,
                       EMBED_SwapProjectLinkAtom);
}

KRX::Result FileImporter::GetMetaData(const KWK::BinaryData& inPrivateData, TWL::MetaDataKind inKind,
                                      std::uint32_t inTag, KWK::BinaryData& outData)
{
    if (inKind == TWL::kMetaDataKindXMP)
        return SerializeXMP(outData);
    if (inKind != TWL::kMetaDataKindPrivateAtom)
        return kKRFailed;

    KWK::BinaryData atom;
    const KRX::Result result = GetPrivateDataAtom(inPrivateData, inTag, atom);
    // An empty atom still succeeds, but leaves outData as the caller passed it.
    if (KRX::ResultSucceeded(result) && !atom.empty())
        outData = std::move(atom);
    return result;
}

KRX::Result FileImporter::SetMetaData(const KWK::BinaryData& inPrivateData, TWL::MetaDataKind inKind,
                                      std::uint32_t inTag, const KWK::BinaryData& inData)
{
    KRX::Result result = kKRFailed;
    if (inKind == TWL::kMetaDataKindXMP)
        result = ReplaceXMP(inData);
    else if (inKind == TWL::kMetaDataKindPrivateAtom)
        result = SetPrivateDataAtom(inPrivateData, inTag, inData);

    if (KRX::ResultSucceeded(result))
        KRX::StationUtils::PostMessageToUIThread(mStationID, TWL::MediaMetaDataChangedMessage());
    return result;
}
} // namespace QLN
