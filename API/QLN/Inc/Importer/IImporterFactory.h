#pragma once

#include "QLN/Inc/Importer/IMediaModule.h"

namespace QLN
{
/// The class that has the two interfaces below. The library's start-up registers it with the class factory.
inline constexpr KRX::Guid kImporterFactoryClassID{"ABBB22E3-1D4D-4c87-8BFF-3162577F0528"};

/// Imports files. [any thread]
class IMediaInfoFactory : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"D1CDE6FB-7E90-4D4F-927D-D524641184B7"};

    /// Gives the importer that is alive for this path and private data, or else a new one from the first module
    /// that takes the file, in order of priority. The private data and the dependencies come back as that importer
    /// uses them.
    ///
    /// Answers kKRNoError with an importer. Without one it answers kKRNoImporter if no module claims the extension,
    /// kKRDeclined if a setup declined, or the failure of the last module tried.
    virtual KRX::Result CreateMediaInfo(const KRX::String& inPath, KRX::FrameRate inVideoRate,
                                        KRX::FrameRate inAudioRate, const KRX::Rect& inFrameRect,
                                        KWK::PixelAspectRatio inPixelAspectRatio, bool inImportAsNumberedStills,
                                        bool& outHasMultipleSequences, KRX::InterfaceRef<TWL::IMediaInfo>& outMediaInfo,
                                        KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                                        bool inNoSetup) = 0;
};

/// The registry of importer modules. [any thread]
class IImporterFactory : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"8DB73A9C-526F-4145-B454-98603C920FC2"};

    /// Adds a module that doesn't come from a plug-in file, with its formats. Register before importing: the modules
    /// for an extension are settled by the first import that finds any.
    virtual void RegisterModule(const KRX::InterfaceRef<IMediaModule>& inModule) = 0;

    /// These append, in the order of registration.
    virtual void GetModules(MediaModules& ioModules) const = 0;
    virtual void GetSyntheticModules(MediaModules& ioModules) const = 0;
    virtual void GetStillModules(MediaModules& ioModules) const = 0;
    virtual void GetAudioModules(MediaModules& ioModules) const = 0;
    virtual void GetMovieModules(MediaModules& ioModules) const = 0;

    /// A new importer from that module, for the format that the instance string names. It isn't pooled.
    /// A setup that declines gives kKRUnsupported.
    virtual KRX::Result CreateImporter(const KRX::InterfaceRef<IMediaModule>& inMediaModule,
                                       const KRX::String& inInstanceString, const KRX::String& inPath,
                                       KRX::FrameRate inVideoRate, KRX::FrameRate inAudioRate,
                                       const KRX::Rect& inFrameRect, KWK::PixelAspectRatio inPixelAspectRatio,
                                       KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                                       KRX::InterfaceRef<TWL::IMediaInfo>& outMediaInfo) = 0;

    /// The same from the first module whose match name begins with the prefix, or kKRNoImporter.
    /// A setup that declines gives kKRDeclined and no importer; a file-less plug-in then leaves its own path.
    virtual KRX::Result
    CreateMediaInfoByInstanceString(const KRX::String& inMatchNamePrefix, const KRX::String& inInstanceString,
                                    KRX::FrameRate inVideoRate, KRX::FrameRate inAudioRate,
                                    const KRX::Rect& inFrameRect, KWK::PixelAspectRatio inPixelAspectRatio,
                                    KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                                    KRX::InterfaceRef<TWL::IMediaInfo>& outMediaInfo, KRX::String& ioPath) = 0;

    /// The ID is the decimal text of a draw type, or else of a file type, in either byte order. Null if unknown.
    virtual KRX::InterfaceRef<IMediaModule> FindModule(const KRX::String& inID) const = 0;

    virtual bool ImporterIsStill(std::int32_t inFileType) const = 0;

    /// Judged by the extension.
    virtual bool IsStillFile(const KRX::String& inPath) const = 0;

    /// The ID is the decimal text of a draw type or a file type.
    virtual bool IsSyntheticImporter(const KRX::String& inID) const = 0;

    /// From now on new importers aren't kept for the next request. It can't be undone.
    virtual void DisableImporterPooling() = 0;
};
} // namespace QLN
