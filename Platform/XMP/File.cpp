#include "XMP/File.h"

#include "KRXFoundation/PathUtils.h"
#include "XMP/Content.h"
#include "XMP/Internal.h"
#include "XMP/LegacyTexts.h"
#include "XMP/PngPacket.h"

#include <exempi/xmp.h>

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
    HandledFile(const Content& inContent, XmpOpenFileOptions inAccess)
    {
        if (inContent.HasMarkupTooDeepToParse())
            throw Error(ErrorCode::kBadXML);

        const auto options = static_cast<XmpOpenFileOptions>(inAccess | XMP_OPEN_USESMARTHANDLER);
        if (!Call(xmp_files_open, mHandle.get(), KRX::PathUtils::ToNativePath(inContent.GetPath()).c_str(), options))
            throw Error(ErrorCode::kNoFileHandler);
    }

    Meta Get() const
    {
        Meta meta = Meta::Create();
        Call(xmp_files_get_xmp, mHandle.get(), meta.GetTree().mHandle);
        return meta;
    }

    void Put(const Meta& inMeta) const { CallOrThrow(xmp_files_put_xmp, mHandle.get(), inMeta.GetTree().mHandle); }
    void Close() const { CallOrThrow(xmp_files_close, mHandle.get(), XMP_CLOSE_NOOPTION); }

private:
    const ToolkitHold mToolkit;
    const std::unique_ptr<_XmpFile, decltype(&xmp_files_free)> mHandle{CallOrThrow(xmp_files_new), xmp_files_free};
};

void WriteInPlace(const KRX::String& inPath, const Meta& inMeta)
{
    const HandledFile file(Content(inPath), XMP_OPEN_FORUPDATE);

    // The handler compares with what it read, and would go on after a packet that it can't read.
    file.Get();
    file.Put(inMeta);
    file.Close();
}

void ThrowIfFailed(KRX::Result inResult)
{
    if (KRX::ResultFailed(inResult))
        throw Error(inResult == kKRInstanceBusy ? ErrorCode::kExternalFailure : ErrorCode::kWriteFailure);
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

Meta ReadFile(const KRX::String& inPath)
{
    const Content content(inPath);
    if (const std::optional<Meta> meta = ReadUnusualPngPacket(content))
        return *meta;
    return HandledFile(content, XMP_OPEN_READ).Get();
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

    if (Content(inPath).IsDamaged())
        throw Error(ErrorCode::kBadFileFormat);
    ThrowIfFailed(mReplacement.emplace().Begin(inPath));
    const Content content(mReplacement->GetCopyPath());
    mContentSize = content.GetSize();
    mStamp = {mReplacement->GetModificationTime(), content.ComputeDigest()};
}

void FileUpdate::Commit(const Meta& inMeta)
{
    if (!mReplacement)
        return WriteInPlace(mPath, inMeta);

    const KRX::String& copy = mReplacement->GetCopyPath();
    RemovePngPacket(Content(copy));
    const ChunkTypes disguised = DisguiseLegacyTexts(Content(copy));
    ThrowIfFailed(mReplacement->WhileNamed([&](const KRX::String& inNamed) { WriteInPlace(inNamed, inMeta); }));
    RevealLegacyTexts(Content(copy), disguised);

    const Path instanceID(Schema::kMediaManagement, "InstanceID");
    const Content content(copy);
    if (content.IsDamaged() || content.GetSize() != mContentSize || content.ComputeDigest() != mStamp.mContentDigest ||
        ReadFile(copy).GetText(instanceID) != inMeta.GetText(instanceID))
        throw Error(ErrorCode::kWriteFailure);
    ThrowIfFailed(mReplacement->Commit());
}
} // namespace XMP
