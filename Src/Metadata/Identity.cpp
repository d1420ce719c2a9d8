#include "Src/Metadata/Identity.h"

#include "KRXFoundation/PathUtils.h"
#include "KRXFoundation/StringUtils.h"
#include "QLN/Inc/Importer/Importer.h"
#include "Src/Metadata/PacketFile.h"

namespace QLN
{
namespace
{
// These keep the three kinds of ID apart from each other, and from other hashes.
constexpr std::string_view kDocumentIDHashPrefix = "The document that lies at this path";
constexpr std::string_view kContentStateIDHashPrefix = "The content at this time, with this path";
constexpr std::string_view kMediaStateHashPrefix = "The media file as of this time.";
static_assert(kDocumentIDHashPrefix.size() == 35 && kContentStateIDHashPrefix.size() == 40 &&
              kMediaStateHashPrefix.size() == 31);

/// The note of derived IDs is this, the document ID, a blank and the content-state ID.
constexpr std::string_view kFormerIDsLabel = "formerly ";

KRX::FileTime GetModificationTime(const KRX::String& inPath)
{
    return KRX::File::GetLastModificationTime(inPath).value_or(0);
}

/// A relative path is made absolute first, or files of one name in different folders would share their IDs.
KRX::Guid FinishWithPath(IDBuilder& ioBuilder, const KRX::String& inPath)
{
    return ioBuilder.AddText(KRX::PathUtils::ToNormalizedPath(inPath)).GetID();
}

KRX::Guid DeriveDocumentID(const KRX::String& inPath)
{
    return FinishWithPath(IDBuilder().AddText(kDocumentIDHashPrefix), inPath);
}

std::string MakeFormerIDsNote(const DocumentIDs& inIDs)
{
    return std::string(kFormerIDsLabel) +
           KRX::StringUtils::ToMultiByte(inIDs.mDocumentID.AsString() + u' ' + inIDs.mContentStateID.AsString());
}

std::optional<DocumentIDs> ReadFormerIDsNote(std::string_view inNote)
{
    constexpr std::size_t kLength = KRX::Guid::kTextLength;
    if (!inNote.starts_with(kFormerIDsLabel) || inNote.size() != kFormerIDsLabel.size() + kLength + 1 + kLength)
        return {};
    return DocumentIDs{KRX::Guid(inNote.substr(kFormerIDsLabel.size(), kLength)),
                       KRX::Guid(inNote.substr(inNote.size() - kLength))};
}

std::optional<DocumentIDs> ReadDocumentIDs(const XMP::Document& inDocument, const KRX::String& inPath)
{
    const KRX::Guid documentID = GuidFromText(inDocument.GetDocumentID());
    if (documentID.IsNull())
        return {};

    const std::string changeID = inDocument.GetPartChangeID(XMP::kPartContent);
    if (changeID.empty())
        return DocumentIDs{documentID, documentID};

    const std::optional<XMP::Document::Origin> origin = inDocument.GetOrigin();
    const std::optional<DocumentIDs> former = origin ? ReadFormerIDsNote(origin->mNote) : std::nullopt;
    if (!former || former->mDocumentID != DeriveDocumentID(inPath))
        return DocumentIDs{documentID, GuidFromText(changeID)};
    return changeID == origin->mChangeID ? *former : DocumentIDs{former->mDocumentID, GuidFromText(changeID)};
}
} // namespace

KRX::Guid HashValueToGuid(const KRX::HashValue& inHash)
{
    KRX::Guid guid;
    guid.mData1 = inHash.mState[0];
    guid.mData2 = static_cast<std::uint16_t>(inHash.mState[1] >> 16);
    guid.mData3 = static_cast<std::uint16_t>(inHash.mState[1]);
    std::uint64_t rest = std::uint64_t{inHash.mState[2]} << 32 | inHash.mByteCount;
    for (auto byte = guid.mData4.rbegin(); byte != guid.mData4.rend(); ++byte, rest >>= 8)
        *byte = static_cast<std::uint8_t>(rest);
    return guid;
}

KRX::HashValue HashText(std::string_view inText)
{
    return IDBuilder().AddText(inText).GetHash();
}

KRX::Guid GuidFromText(std::string_view inText)
{
    return inText.empty() ? KRX::Guid() : HashValueToGuid(HashText(inText));
}

std::optional<DocumentIDs> ReadDocumentIDsFromXMP(const XMP::Meta& inMeta, const KRX::String& inPath)
{
    try
    {
        return inMeta ? ReadDocumentIDs(XMP::Document(inMeta), inPath) : std::nullopt;
    }
    catch (const XMP::Error&)
    {
        return {};
    }
}

DocumentIDs DeriveDocumentIDsFromPath(const KRX::String& inPath)
{
    IDBuilder contentState;
    contentState.AddText(kContentStateIDHashPrefix).AddValue(GetModificationTime(inPath));
    return {DeriveDocumentID(inPath), FinishWithPath(contentState, inPath)};
}

DocumentIDs GetDocumentIDs(const XMP::Meta& inMeta, const KRX::String& inPath)
{
    const std::optional<DocumentIDs> ids = ReadDocumentIDsFromXMP(inMeta, inPath);
    return ids ? *ids : DeriveDocumentIDsFromPath(inPath);
}

void EnsureIDsKeepingDerivedOnes(XMP::Meta& ioMeta, const KRX::String& inPath)
{
    XMP::Document(ioMeta).EnsureIDs(inPath, MakeFormerIDsNote(DeriveDocumentIDsFromPath(inPath)));
}

KRX::Result GetDocumentIDAndContentStateFromPath(const KRX::String& inPath, bool inAllowWrite, KRX::Guid& outDocumentID,
                                                 KRX::Guid& outContentStateID)
{
    if (!KRX::PathUtils::ExistsOnDisk(inPath))
        return kKRFileNotFound;
    const DocumentIDs ids = GetDocumentIDs(ReadXMPFromPath(inPath, inAllowWrite).mMeta, inPath);
    outDocumentID = ids.mDocumentID;
    outContentStateID = ids.mContentStateID;
    return kKRNoError;
}

KRX::Guid Importer::ComputeMediaStateID(const KRX::String& inPath)
{
    return IDBuilder().AddText(kMediaStateHashPrefix).AddValue(GetModificationTime(inPath)).GetID();
}
} // namespace QLN
