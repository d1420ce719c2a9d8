#include "QLN/Inc/EmbeddedMetadata.h"

#include "KDM/Application.h"
#include "KRXFoundation/StringUtils.h"
#include "Src/Importer/ImportFile.h"
#include "Src/Metadata/CreatorAtom.h"
#include "Tarnwell/MediaMetaData.h"

namespace QLN
{
namespace
{
std::optional<CreatorAtom> ReadInstalledCreator(const XMP::Meta& inMeta)
{
    CreatorAtom creator;
    return inMeta && creator.ReadFromXMP(inMeta) && creator.IsInstalled() ? std::optional(creator) : std::nullopt;
}

KRX::InterfaceRef<TWL::IMediaMetaData> ImportForMetaData(const KRX::String& inPath)
{
    // Any project's settings would do: they have no bearing on the metadata.
    constexpr ImportSettings kSettings{KRX::kFrameRate_VideoNTSC, KRX::kFrameRate_Audio32000,
                                       KRX::Rect::OfSize(640, 480), KWK::kPixelAspectRatio_Square};
    return ImportFile(inPath, kSettings).mImporter.Query<TWL::IMediaMetaData>();
}
} // namespace

void EmbedCreatorAtom(XMP::Meta ioMeta)
{
    if (!ioMeta)
        return;
    switch (KDM::GetApplicationType())
    {
    case KDM::ApplicationType::kLumivar:
        return LumivarEditOriginal().WriteToXMP(ioMeta);
    case KDM::ApplicationType::kTonvale:
        return TonvaleEditOriginal().WriteToXMP(ioMeta);
    case KDM::ApplicationType::kTessaly:
        return TessalyEditOriginal().WriteToXMP(ioMeta);
    default:
        return;
    }
}

KRX::Result InvokeEmbeddedCreator(const XMP::Meta& inMeta, const KRX::String& inMediaPath)
try
{
    const std::optional<CreatorAtom> creator = ReadInstalledCreator(inMeta);
    if (!creator)
        return kKRFailed;
    creator->Launch(inMediaPath);
    return kKRNoError;
}
catch (const std::exception&)
{
    return kKRFailed;
}

bool CanInvokeEmbeddedCreator(const XMP::Meta& inMeta)
{
    return ReadInstalledCreator(inMeta).has_value();
}

KRX::String GetEmbeddedCreatorName(const XMP::Meta& inMeta)
{
    return KRX::MakeString(ReadInstalledCreator(inMeta).value_or(CreatorAtom()).GetCreatorName());
}

void EmbedProjectPath(XMP::Meta ioMeta, const KRX::String& inProjectPath)
{
    if (!ioMeta)
        return;
    ioMeta.SetText(NotePaths::ProjectType(), kProjectLinkTypeNames[kProjectLinkMovie]);
    ioMeta.SetText(NotePaths::ProjectPath(), zefkit::utility::UTF16ToValidUTF8(inProjectPath));
}

KRX::String GetEmbeddedProjectPath(const XMP::Meta& inMeta)
{
    return inMeta ? KRX::MakeString(inMeta.GetText(NotePaths::ProjectPath()).value_or("")) : KRX::String();
}

KRX::String GetEmbeddedProjectPath(const KRX::String& inMediaPath)
{
    const KRX::InterfaceRef<TWL::IMediaMetaData> metaData = ImportForMetaData(inMediaPath);
    KWK::BinaryData packet;
    if (!metaData || KRX::ResultFailed(metaData->GetMetaData({}, TWL::kMetaDataKindXMP, 0, packet)))
        return {};
    return GetEmbeddedProjectPath(XMP::Meta::Parse(packet));
}
} // namespace QLN
