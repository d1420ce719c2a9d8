#pragma once

#include "KRXFoundation/Rect.h"
#include "SDK/ModuleRecords.h"
#include "Tarnwell/MediaInfo.h"

namespace QLN
{
inline constexpr std::int32_t kFileDescFlagAudioOnly = kFormatFlagAudioOnly;
inline constexpr std::int32_t kFileDescFlagAudioVideo = kFormatFlagAudioVideo;
inline constexpr std::int32_t kFileDescFlagStill = kFormatFlagStill;
inline constexpr std::int32_t kFileDescFlagWritesMetaData = 0x200;
inline constexpr std::int32_t kFileDescFlagCanWriteMetaData = 0x400;

struct FileDescSubtype
{
    std::int32_t mSubtype = 0; ///< A codec's four-character code.
    KRX::String mName;

    friend bool operator==(const FileDescSubtype&, const FileDescSubtype&) = default;
};

/// One format that a module imports.
struct FileDesc
{
    std::int32_t mFileType = 0; ///< A four-character code. As signed decimal text it is the format's instance string.
    KRX::String mDescription;   ///< Such as "Sound (*.wav,*.bwf)".
    KRX::String mFilter;        ///< Such as "*.WAV;*.BWF"; empty for a format without extensions.
    std::int32_t mFlags = 0;    ///< The kFileDescFlag bits.
    /// Empty unless the plug-in lists two or more, and for a module that was read from the registry cache.
    std::vector<FileDescSubtype> mSubtypes = {};

    friend bool operator==(const FileDesc&, const FileDesc&) = default;
};

/// One importer plug-in, as the host sees it. Only CreateMediaInfo needs the plug-in loaded. [any thread]
class IMediaModule : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"D04F7E39-5CFD-42F3-B956-2B8787BC5E52"};

    /// The name under which projects remember the module, and the name that users see.
    virtual KRX::String GetMatchName() const = 0;
    virtual KRX::String GetTitle() const = 0;

    /// Both append, in the plug-in's order of formats.
    virtual void GetSupportedFileTypes(std::vector<FileDesc>& ioFormats) const = 0;
    virtual void GetSupportedInstanceStrings(std::vector<KRX::String>& ioInstanceStrings) const = 0;

    /// Of the modules that claim a file, the one with the highest priority is tried first.
    virtual std::int32_t GetPriority() const = 0;
    virtual bool CheckPriority(std::int32_t inPriority) const = 0;

    /// The four-character code of the plug-in itself.
    virtual std::int32_t GetDrawType() const = 0;

    virtual bool HasSetup() const = 0;

    /// The plug-in makes media without a file.
    virtual bool IsSynthetic() const = 0;

    /// Makes and opens an importer: a synthetic one if the module is synthetic and no file importer is forced.
    /// A plug-in's setup runs first, unless there is private data already or inNoSetup is set; it may change the path.
    /// outMediaInfo is left alone after a failure, and after kKRDeclined from the setup.
    virtual KRX::Result CreateMediaInfo(KRX::InterfaceRef<TWL::IMediaInfo>& outMediaInfo, KRX::String& ioPath,
                                        std::int32_t inFileType, KWK::BinaryData& ioPrivateData,
                                        TWL::DependencyMap& ioDependencies, KRX::FrameRate inVideoRate,
                                        KRX::FrameRate inAudioRate, const KRX::Rect& inFrameRect,
                                        KWK::PixelAspectRatio inPixelAspectRatio, bool inImportAsNumberedStills,
                                        bool& outHasMultipleSequences, bool inNoSetup, bool inForceFileImporter) = 0;
};

using MediaModules = std::vector<KRX::InterfaceRef<IMediaModule>>;

/// The module's formats in a list of their own.
inline std::vector<FileDesc> GetFormats(const IMediaModule& inModule)
{
    std::vector<FileDesc> formats;
    inModule.GetSupportedFileTypes(formats);
    return formats;
}
} // namespace QLN
