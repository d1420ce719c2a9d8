/*
 * Reads and saves the XMP packet of one media file, and keeps the identity in it in step with the
 * file's content. ReadPacket takes the embedded tree, brings its identity up to date and
 * serializes it; it only reports that a write-back is due, and WritePacket is what saves a packet.
 * ReadXMPFromPath stands apart: it asks Pelorin, which picks the host's reader or the manager's,
 * and parses what comes back. The reading functions turn XMP::Error into an empty or negative
 * answer, while WritePacket lets it through.
 */
#include "Src/Metadata/PacketFile.h"

#include "HoneywortSupport/SDKErrors.h"
#include "KRXFoundation/PathUtils.h"
#include "KRXFoundation/StringUtils.h"
#include "QLN/Inc/Pelorin.h"
#include "Reelgate/Lock.h"
#include "Src/Metadata/Identity.h"
#include "Src/TextUtils.h"
#include "XMP/Content.h"
#include "zefkit/DebugDatabase.h"
#include "zefkit/Localizer.h"

#include <chrono>

namespace QLN
{
FileXMP ReadXMPFromPath(const KRX::String& inPath, bool inAllowWrite)
{
    KWK::BinaryData packet;
    bool isWritable = false;
    if (KRX::ResultFailed(Pelorin::ReadMetadataFromPath(inPath, inAllowWrite, packet, isWritable)))
        return {};
    try
    {
        // A malformed packet throws before the pair is complete, so the writable flag is lost with
        // it.
        return {XMP::Meta::Parse(packet), isWritable};
    }
    catch (const XMP::Error&)
    {
        return {};
    }
}
} // namespace QLN

namespace QLN::MetadataManager
{
namespace
{
void WarnOfInconsistentFile(const KRX::String& inPath)
{
    const KRX::String text = zefkit::config::Localize(
        "$$$/Tessaly/Nimbrel/Quillane/Pelorin/InconsistentFileError=File importer detected an inconsistency in the "
        "file structure of %1.  Reading and writing this file's metadata (XMP) has been disabled.");
    SDKErrors::SetSDKWarningString(KRX::ParseString(text, KRX::PathUtils::GetFullFilePart(inPath)));
}

/// A file whose packet can't be read gives an empty tree, and is not writable.
FileXMP ReadEmbeddedXMP(const KRX::String& inPath)
{
    // Without a format the try block does nothing, and the last line gives the empty tree.
    const std::optional<XMP::FileFormat> format = XMP::IdentifyFile(inPath);
    try
    {
        if (format)
            return {XMP::ReadFile(inPath), format->mCanWrite && System::FileReplacement::IsPossible(inPath) &&
                                               zefkit::DebugDatabase::GetBool("AllowXMPWriteToFile", true)};
    }
    catch (const XMP::Error& error)
    {
        const XMP::ErrorCode code = error.GetCode();
        // Only the branch that has tested format can throw, so it may be dereferenced here.
        if (format->mIsRIFF && (code == XMP::ErrorCode::kBadValue || code == XMP::ErrorCode::kBadFileFormat))
            WarnOfInconsistentFile(inPath);
    }
    return {XMP::Meta::Create(), false};
}

XMP::ContentState TestContent(const XMP::Document& inDocument, const KRX::String& inPath)
{
    // A file whose time can't be read is taken to date from time 0, less the usual margin.
    return inDocument.TestContent(inPath,
                                  FileTimeToXMPDateTime(KRX::File::GetLastModificationTime(inPath).value_or(0)));
}

/// Answers whether the tree is to be written back.
bool BringIdentityUpToDate(XMP::Meta& ioMeta, const KRX::String& inPath, bool inAllowWrite)
try
{
    // IDs that can't reach the file would be other ones at each import.
    const auto canWriteBack = [&] { return inAllowWrite && !XMP::Content(inPath).IsDamaged(); };

    // The document works on ioMeta itself, so its changes are in the tree that ReadPacket
    // serializes.
    XMP::Document document(ioMeta);
    if (document.GetDocumentID().empty())
    {
        if (!canWriteBack())
            return false;
        document.EnsureIDs(inPath);
        return true;
    }

    // A file that was only touched gets a new stamp, which spares later imports from reading it through.
    const XMP::ContentState state = TestContent(document, inPath);
    if (state == XMP::ContentState::kChanged)
        document.NoteContentChange(inPath);
    // An unchanged file answers false without the damage check. A changed one that may not be
    // written has had its change noted in the tree, and still answers false.
    return state != XMP::ContentState::kUnchanged && canWriteBack();
}
catch (const XMP::Error&)
{
    // A history that can't take a change vouches for nothing. The file goes by its path and its time instead.
    XMP::Document(ioMeta).TakeIdentityFrom(XMP::Meta::Create());
    return false;
}
} // namespace

XMP::DateTime FileTimeToXMPDateTime(KRX::FileTime inTime)
{
    constexpr std::chrono::seconds kTimeToSave{30};
    // The floor goes towards the past on both sides of zero: 100.9 s becomes 100 and ends as 70,
    // -0.5 s becomes -1 and ends as -31.
    const auto time = std::chrono::floor<std::chrono::seconds>(std::chrono::nanoseconds(inTime));
    return XMP::DateTime::InLocalZone((time - kTimeToSave).count());
}

bool CanHandleFile(const KRX::String& inPath)
{
    return XMP::IdentifyFile(inPath).has_value();
}

bool NeedsReelgateLock(const KRX::String& inPath)
{
    return FilterClaimsExtension(u"*.mov;*.3gp;*.3g2;*.mp4;*.m4v;*.m4a;*.dv", KRX::PathUtils::GetExtensionPart(inPath));
}

bool HasUnreadablePacket(const KRX::String& inPath)
{
    if (!CanHandleFile(inPath))
        return false;
    try
    {
        // The tree is dropped, since only a throw matters here.
        XMP::ReadFile(inPath);
        return false;
    }
    catch (const XMP::Error&)
    {
        return true;
    }
}

StoredPacket ReadPacket(const KRX::String& inPath, bool inAllowWrite)
try
{
    System::FileReplacement::Recover(inPath);
    FileXMP file = ReadEmbeddedXMP(inPath);
    // This changes file.mMeta, so it has to come before Serialize. Permission and writability go
    // in as one flag, so a read-only file never asks for a write-back.
    const bool needsWriteBack = BringIdentityUpToDate(file.mMeta, inPath, inAllowWrite && file.mIsWritable);
    return {file.mMeta.Serialize(), file.mIsWritable, needsWriteBack};
}
catch (const XMP::Error&)
{
    return {};
}

void WritePacket(const KRX::String& inPath, const KWK::BinaryData& inPacket)
{
    // Declared first, so that it is released last, after the update is done with the file.
    std::optional<reelgate::Lock> movieLock;
    if (NeedsReelgateLock(inPath))
        movieLock.emplace();

    // A malformed packet throws here, before an update of the file is begun. So does the next line
    // if the file's own packet can't be read.
    XMP::Meta meta = XMP::Meta::Parse(inPacket);
    const XMP::Meta stored = XMP::ReadFile(inPath);
    XMP::FileUpdate update(inPath);

    // The packet may be older than the file's last save, and even than the file.
    XMP::Document document(meta);
    // The state is tested anew at each call, because the identity it is tested against may have
    // been replaced in between.
    const auto hasContentChanged = [&] { return TestContent(document, inPath) == XMP::ContentState::kChanged; };
    // A file with a document ID keeps its own identity. One without an ID gets the packet's,
    // unless the content no longer matches that; then the packet's is replaced by the file's,
    // which has no ID, and the next step provides for the IDs.
    if (!XMP::Document(stored).GetDocumentID().empty() || hasContentChanged())
        document.TakeIdentityFrom(stored);
    EnsureIDsKeepingDerivedOnes(meta, inPath);
    if (hasContentChanged())
        document.NoteContentChange(inPath);

    // The stamp has to be in the tree before Commit writes it.
    document.PrepareForSave(update.GetStamp());
    update.Commit(meta);
}
} // namespace QLN::MetadataManager
