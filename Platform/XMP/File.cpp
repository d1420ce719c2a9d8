#include "XMP/File.h"

#include "KRXFoundation/PathUtils.h"
#include "XMP/Alternatives.h"
#include "XMP/Content.h"
#include "XMP/Internal.h"
#include "XMP/LegacyTexts.h"
#include "XMP/Markup.h"
#include "XMP/PngPacket.h"

#include <boost/endian/conversion.hpp>
#include <exempi/xmp.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>

namespace XMP
{
namespace
{
/// A file that one of the toolkit's handlers has open. Without Close, nothing is written.
class HandledFile
{
public:
    /// Keeps the handler away from markup that it must not parse, unless the caller sees to that.
    HandledFile(const Content& inContent, XmpOpenFileOptions inAccess, bool inIsMarkupChecked = false)
    {
        if (!inIsMarkupChecked && inContent.HasMarkupTooCostlyToParse())
            throw Error(ErrorCode::kBadXML);

        const auto options = static_cast<XmpOpenFileOptions>(inAccess | XMP_OPEN_USESMARTHANDLER);
        if (!Call(xmp_files_open, mHandle.get(), KRX::PathUtils::ToNativePath(inContent.GetPath()).c_str(), options))
            throw Error(ErrorCode::kNoFileHandler);
    }

    /// What the handler makes of the packet and of the texts that the format keeps in older forms. It takes a
    /// value that has no text for absent, and of some formats drops what the older forms lack.
    Meta Get() const
    {
        Meta meta = Meta::Create();
        meta.GetTree().NoteMayHavePairs();
        Call(xmp_files_get_xmp, mHandle.get(), meta.GetTree().mHandle);
        return meta;
    }

    /// The packet as it is in the file, which the handler finds without reading it. Empty if there is none.
    std::string GetPacket() const
    {
        const std::unique_ptr<_XmpString, decltype(&xmp_string_free)> packet(xmp_string_new(), xmp_string_free);
        XmpPacketInfo info{};
        if (!Call(xmp_files_get_xmp_xmpstring, mHandle.get(), packet.get(), &info))
            return {};
        return {xmp_string_cstr(packet.get()), xmp_string_len(packet.get())};
    }

    void Put(const Meta& inMeta) const { CallOrThrow(xmp_files_put_xmp, mHandle.get(), inMeta.GetTree().mHandle); }
    void Close() const { CallOrThrow(xmp_files_close, mHandle.get(), XMP_CLOSE_NOOPTION); }

private:
    const ToolkitHold mToolkit;
    const std::unique_ptr<_XmpFile, decltype(&xmp_files_free)> mHandle{CallOrThrow(xmp_files_new), xmp_files_free};
};

bool IsOfPacket(std::string_view inNamespace)
{
    return !IsMirrorOfNativeChunks(inNamespace);
}

/// The properties at the top of the tree that mirror native chunks.
std::vector<Node> FindMirrors(const Meta& inMeta)
{
    std::vector<std::string> namespaces;
    VisitNodes(
        inMeta, nullptr, nullptr,
        [&](const Node& inNode)
        {
            if (IsMirrorOfNativeChunks(inNode.mNamespace))
                namespaces.push_back(inNode.mNamespace);
        },
        true);
    std::vector<Node> mirrors;
    for (const std::string& uri : namespaces)
        VisitNodes(
            inMeta, uri.c_str(), nullptr, [&](const Node& inNode) { mirrors.push_back(inNode); }, true);
    return mirrors;
}

/// The tree without the mirrors that it may have, and with those of the file, so that the handler keeps every native
/// chunk as it is.
Meta WithMirrorsOfFile(const Meta& inMeta, const Meta& inStored)
{
    if (FindMirrors(inMeta).empty() && FindMirrors(inStored).empty())
        return inMeta;
    Meta meta = Meta::Create();
    meta.AddMissingProperties(inMeta, IsOfPacket);
    meta.AddMissingProperties(inStored, IsMirrorOfNativeChunks);
    return meta;
}

void WriteInPlace(const KRX::String& inPath, const Meta& inMeta)
{
    const HandledFile file(Content(inPath), XMP_OPEN_FORUPDATE);

    // The handler compares with what it read, and would go on after a packet that it can't read.
    const Meta stored = file.Get();
    file.Put(WithMirrorsOfFile(inMeta, stored));
    file.Close();
}

/// The packet's chunk of a WAV or an AIFF file. A PNG file's are told apart elsewhere.
bool IsPacketChunk(const Content& inContent, const Content::OtherChunk& inChunk)
{
    return inChunk.mType == "_PMX" || (inChunk.mType == "APPL" && inContent.Read(inChunk, 4) == "XMP ");
}

std::atomic<std::uint64_t> sReconciledReads{0};

/// What the handler makes of the packet and of the older forms together.
Meta ReadReconciled(const HandledFile& inFile)
{
    ++sReconciledReads;
    return inFile.Get();
}

/// Whether the handler's read could add to the packet's tree: only by a property that it makes of an older form and
/// that the packet lacks. A file that this library wrote has all of those in its packet.
bool MayReconcileAdd(const LegacyTextsMeaning& inLegacyTexts, const Meta& inMeta)
{
    return !inLegacyTexts.mProperties || !std::ranges::all_of(*inLegacyTexts.mProperties, [&](const Path& inProperty)
                                                              { return inMeta.Has(inProperty); });
}

/// The file's own packet, and what the handler reads from older forms where the packet has nothing. The mirrors of
/// those forms are left out: the handler never writes them into a packet.
Meta ReadPacketAndLegacyTexts(const Content& inContent)
{
    // Taking the packet parses nothing, and the packet is then parsed within bounds.
    const HandledFile file(inContent, XMP_OPEN_READ, true);
    const std::string packet = file.GetPacket();
    const auto dropMirrors = [](const Meta& inMeta)
    {
        for (const Node& mirror : FindMirrors(inMeta))
            CallOrThrow(xmp_delete_property, inMeta.GetTree().mHandle, mirror.mNamespace.c_str(), mirror.mPath.c_str());
        return inMeta;
    };
    Meta meta = dropMirrors(Meta::Parse(packet));

    // The handler's read parses the packet once more, and adds nothing to it but what it takes from older forms. Where
    // it would read markup too costly to parse, the file counts as malformed, also when the read can be spared.
    // Of another format, only the handler knows the older forms.
    const std::optional<LegacyTextsMeaning> legacyTexts =
        inContent.IsOfKnownFormat() ? std::optional(FindMeaningOfLegacyTexts(inContent)) : std::nullopt;
    if (legacyTexts && !legacyTexts->mIsAny)
        return meta;
    if (inContent.HasMarkupTooCostlyToParse([&](const Content::OtherChunk& inChunk)
                                            { return !IsPacketChunk(inContent, inChunk); }))
        throw Error(ErrorCode::kBadXML);
    if (legacyTexts && !MayReconcileAdd(*legacyTexts, meta))
        return meta;

    // Older forms hold one language of a text at most, and what the packet holds is all there already.
    if (packet.empty())
    {
        Meta legacy = dropMirrors(ReadReconciled(file));
        legacy.GetTree().mMayHavePairs = false;
        return legacy;
    }
    try
    {
        const bool mayHavePairs = meta.GetTree().mMayHavePairs;
        meta.AddMissingProperties(ReadReconciled(file), IsOfPacket);
        meta.GetTree().mMayHavePairs = mayHavePairs;
    }
    catch (const Error& error)
    {
        // The handler reads no packet in UTF-32, which was read above. It then gives no older forms either.
        if (error.GetCode() != ErrorCode::kBadXML)
            throw;
    }
    return meta;
}

/// What a packet can hold of the tree.
std::vector<Node> ListPacketNodes(const Meta& inMeta)
{
    std::vector<Node> nodes = inMeta.ListNodes();
    std::erase_if(nodes, [](const Node& inNode) { return IsMirrorOfNativeChunks(inNode.mNamespace); });
    return nodes;
}

std::size_t CountPackets(const Content& inContent)
{
    return CountPngPackets(inContent) + std::ranges::count_if(inContent.GetOtherChunks(),
                                                              [&](const Content::OtherChunk& inChunk)
                                                              { return IsPacketChunk(inContent, inChunk); });
}

/// Where the packet's text begins in its chunk.
std::uint64_t GetPacketStart(const Content::OtherChunk& inChunk)
{
    constexpr std::uint64_t kApplicationSignatureSize = 4;
    return inChunk.mType == "APPL" ? kApplicationSignatureSize : 0;
}

/// The toolkit can't read a packet in UTF-32, and would put its own in its place without a word. So the copy gets such
/// a packet in UTF-8 first, in the same chunk and padded to its size.
void ConvertWidePacket(const Content& inContent)
{
    for (const Content::OtherChunk& chunk : inContent.GetOtherChunks())
    {
        if (!IsPacketChunk(inContent, chunk))
            continue;
        const std::uint64_t start = GetPacketStart(chunk);
        const std::string data = inContent.Read(chunk).substr(start);
        const std::optional<std::string> utf8 = ToUTF8(data);
        if (!utf8 || data.starts_with(*utf8) || utf8->size() > data.size())
            continue;
        const std::string text = *utf8 + std::string(data.size() - utf8->size(), ' ');
        KRX::File file;
        if (KRX::ResultFailed(file.Open(inContent.GetPath(), KRX::FileAccess::kReadWrite)) ||
            KRX::ResultFailed(file.WriteAt(chunk.mOffset + start, text.data(), text.size())) ||
            KRX::ResultFailed(file.Close()))
            throw Error(ErrorCode::kWriteFailure);
    }
}

/// Puts spaces where the toolkit wrote guards into the packet's chunk, so that no reader sees them.
void EraseGuards(const Content& inContent, std::string_view inGuard)
{
    KRX::File file;
    if (KRX::ResultFailed(file.Open(inContent.GetPath(), KRX::FileAccess::kReadWrite)))
        throw Error(ErrorCode::kWriteFailure);
    for (const Content::OtherChunk& chunk : inContent.GetOtherChunks())
    {
        if (!chunk.mIsMarkup)
            continue;
        std::string data = inContent.Read(chunk);
        bool isChanged = false;
        for (std::size_t at = data.find(inGuard); at != std::string::npos; at = data.find(inGuard, at))
        {
            data.replace(at, inGuard.size(), inGuard.size(), ' ');
            isChanged = true;
        }
        if (!isChanged)
            continue;
        if (data.size() != chunk.mSize || KRX::ResultFailed(file.WriteAt(chunk.mOffset, data.data(), data.size())))
            throw Error(ErrorCode::kWriteFailure);
        if (chunk.mType == "iTXt")
        {
            // A PNG chunk ends with the checksum of its type and its data.
            const std::string body = chunk.mType + data;
            const std::uint32_t checksum = boost::endian::native_to_big(
                static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
            if (KRX::ResultFailed(file.WriteAt(chunk.mOffset + chunk.mSize, &checksum, sizeof checksum)))
                throw Error(ErrorCode::kWriteFailure);
        }
    }
    if (KRX::ResultFailed(file.Close()))
        throw Error(ErrorCode::kWriteFailure);
}

void ThrowIfFailed(KRX::Result inResult)
{
    if (inResult == kKRInstanceBusy)
        throw Error(ErrorCode::kExternalFailure);
    if (inResult == kKRDiskFull)
        throw Error(ErrorCode::kDiskSpace);
    if (KRX::ResultFailed(inResult))
        throw Error(ErrorCode::kWriteFailure);
}
} // namespace

std::optional<FileFormat> IdentifyFile(const KRX::String& inPath)
{
    // The handlers would wait for ever on a pipe.
    const std::string path = KRX::PathUtils::ToNativePath(inPath);
    if (std::error_code error; !std::filesystem::is_regular_file(path, error))
        return {};

    const ToolkitHold toolkit;
    const Silence silence;
    const XmpFileType type = xmp_files_check_file_format(path.c_str());
    XmpFileFormatOptions options{};
    if (type == XMP_FT_UNKNOWN || !xmp_files_get_format_info(type, &options))
        return {};
    std::uint32_t flags = 0; // The toolkit sets bits that lie outside its enumeration's range.
    std::memcpy(&flags, &options, sizeof flags);
    return FileFormat{.mCanWrite = (flags & XMP_FMT_CAN_INJECT_XMP) != 0 && (flags & XMP_FMT_CAN_EXPAND) != 0,
                      .mIsRIFF = type == XMP_FT_WAV || type == XMP_FT_AVI,
                      .mUsesSidecar = (flags & (XMP_FMT_USE_SIDECAR_XMP | XMP_FMT_FOLDER_BASED_FORMAT)) != 0};
}

std::uint64_t CountReconciledReads()
{
    return sReconciledReads;
}

Meta ReadFile(const KRX::String& inPath)
{
    const Content content(inPath);
    if (const std::optional<Meta> meta = ReadUnusualPngPacket(content))
        return *meta;
    return ReadPacketAndLegacyTexts(content);
}

FileUpdate::FileUpdate(const KRX::String& inPath) : mPath(inPath)
{
    const std::optional<FileFormat> format = IdentifyFile(inPath);
    if (!format)
        throw Error(ErrorCode::kNoFileHandler);
    if (format->mUsesSidecar)
    {
        mStamp.mModificationTime = KRX::File::GetLastModificationTime(inPath).value_or(0);
        return;
    }

    // The toolkit would replace only the last packet, and other programs read the first.
    const Content original(inPath);
    if (original.IsDamaged() || std::ranges::count_if(original.GetOtherChunks(), [&](const Content::OtherChunk& inChunk)
                                                      { return IsPacketChunk(original, inChunk); }) > 1)
        throw Error(ErrorCode::kBadFileFormat);
    ThrowIfFailed(mReplacement.emplace().Begin(inPath));
    const Content content(mReplacement->GetCopyPath());
    mContentSize = content.GetSize();
    mStamp = {mReplacement->GetModificationTime(), content.ComputeDigest()};
}

void FileUpdate::Commit(const Meta& inMeta)
{
    const std::optional<Guard::GuardedTree> guarded = Guard::AddToPairs(inMeta);
    if (!mReplacement)
    {
        // The guards could not be taken out of a packet that lies elsewhere.
        if (guarded)
            throw Error(ErrorCode::kBadValue);
        return WriteInPlace(mPath, inMeta);
    }

    const KRX::String& copy = mReplacement->GetCopyPath();
    try
    {
        RemovePngPackets(Content(copy));
        ConvertWidePacket(Content(copy));
        const ChunkTypes disguised = DisguiseLegacyTexts(Content(copy));
        ThrowIfFailed(mReplacement->WhileNamed([&](const KRX::String& inNamed)
                                               { WriteInPlace(inNamed, guarded ? guarded->mMeta : inMeta); }));
        if (guarded)
            EraseGuards(Content(copy), guarded->mGuard.GetSerialized());
        RevealLegacyTexts(Content(copy), disguised);

        // What the toolkit can't keep makes the write fail, rather than be lost.
        const Content content(copy);
        const std::string packet = HandledFile(content, XMP_OPEN_READ).GetPacket();
        if (content.IsDamaged() || content.GetSize() != mContentSize ||
            content.ComputeDigest() != mStamp.mContentDigest || CountPackets(content) > 1 ||
            (guarded && packet.find(guarded->mGuard.GetSerialized()) != std::string::npos) ||
            ListPacketNodes(Meta::Parse(packet)) != ListPacketNodes(inMeta))
            throw Error(ErrorCode::kWriteFailure);
    }
    catch (const Error& error)
    {
        // The toolkit stops at a short write, and says nothing of why.
        if (error.GetCode() != ErrorCode::kDiskSpace && !mReplacement->HasRoomForCopy(inMeta.Serialize().size()))
            throw Error(ErrorCode::kDiskSpace);
        throw;
    }
    ThrowIfFailed(mReplacement->Commit());
}
} // namespace XMP
