#pragma once

#include "KRXFoundation/Singleton.h"
#include "QLN/Inc/Importer/FileTypeServer.h"
#include "QLN/Inc/Importer/IImporterFactory.h"
#include "Socketry/PluginModule.h"

namespace QLN
{
/// The type of plug-in for which the factory is registered with the plug-in loader.
inline constexpr KRX::Guid kImporterPluginModuleType{"BA1058CD-0007-44E4-BF1A-0EF51307B979"};

/// The process's one registry of importer modules, and the place where importers are made. Modules are never taken out
/// of it. No importer is made under its lock. [any thread]
class ImporterFactory final : public KRX::StaticSingleton<IPluginModuleFactory, IImporterFactory, IMediaInfoFactory>
{
public:
    /// The factory, built if there is none. Only that one can be counted, so make no other.
    KRX_EXPORT static KRX::InterfaceRef<ImporterFactory> Create();

    KRX_EXPORT ImporterFactory();
    KRX_EXPORT ~ImporterFactory() override;

    /// The type's first extension, in upper case and with its dot; empty if it has none.
    KRX_EXPORT KRX::String FindExtensionFromFileType(std::int32_t inFileType) const;

    /// The type's module of the highest priority, or null.
    KRX_EXPORT KRX::InterfaceRef<IMediaModule> FindImporterModule(std::int32_t inFileType) const;

    virtual bool ImporterCanWriteMetaData(std::int32_t inFileType) const;

    /// Enters the module's file types and extensions, all at once. It doesn't join the list of modules by this.
    void RegisterFormats(const KRX::InterfaceRef<IMediaModule>& inModule);

    // IPluginModuleFactory
    KRX::InterfaceRef<IPluginModule> CreatePluginModule(const KRX::InterfaceRef<IPlugin>& inPlugin) override;
    ProbedPluginModule ProbePluginModule(const KRX::InterfaceRef<IPlugin>& inPlugin) override;
    bool AddPluginModule(const KRX::InterfaceRef<KRX::KRXUnknown>& inModule) override;

    // IImporterFactory
    void RegisterModule(const KRX::InterfaceRef<IMediaModule>& inModule) override;
    void GetModules(MediaModules& ioModules) const override;
    void GetSyntheticModules(MediaModules& ioModules) const override;
    void GetStillModules(MediaModules& ioModules) const override;
    void GetAudioModules(MediaModules& ioModules) const override;
    void GetMovieModules(MediaModules& ioModules) const override;
    KRX::Result CreateImporter(const KRX::InterfaceRef<IMediaModule>& inMediaModule,
                               const KRX::String& inInstanceString, const KRX::String& inPath,
                               KRX::FrameRate inVideoRate, KRX::FrameRate inAudioRate, const KRX::Rect& inFrameRect,
                               KWK::PixelAspectRatio inPixelAspectRatio, KWK::BinaryData& ioPrivateData,
                               TWL::DependencyMap& ioDependencies,
                               KRX::InterfaceRef<TWL::IMediaInfo>& outMediaInfo) override;
    KRX::Result CreateMediaInfoByInstanceString(const KRX::String& inMatchNamePrefix,
                                                const KRX::String& inInstanceString, KRX::FrameRate inVideoRate,
                                                KRX::FrameRate inAudioRate, const KRX::Rect& inFrameRect,
                                                KWK::PixelAspectRatio inPixelAspectRatio,
                                                KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                                                KRX::InterfaceRef<TWL::IMediaInfo>& outMediaInfo,
                                                KRX::String& ioPath) override;
    KRX::InterfaceRef<IMediaModule> FindModule(const KRX::String& inID) const override;
    bool ImporterIsStill(std::int32_t inFileType) const override;
    bool IsStillFile(const KRX::String& inPath) const override;
    bool IsSyntheticImporter(const KRX::String& inID) const override;
    void DisableImporterPooling() override { mPoolingDisabled = true; }

    // IMediaInfoFactory
    KRX::Result CreateMediaInfo(const KRX::String& inPath, KRX::FrameRate inVideoRate, KRX::FrameRate inAudioRate,
                                const KRX::Rect& inFrameRect, KWK::PixelAspectRatio inPixelAspectRatio,
                                bool inImportAsNumberedStills, bool& outHasMultipleSequences,
                                KRX::InterfaceRef<TWL::IMediaInfo>& outMediaInfo, KWK::BinaryData& ioPrivateData,
                                TWL::DependencyMap& ioDependencies, bool inNoSetup) override;

private:
    struct Request;

    void* FindInterface(const KRX::Guid& inIID) noexcept override;

    void AddExtensions(std::int32_t inFileType, const KRX::String& inFilter);
    void AddCrossReference(std::int32_t inFileType, std::int32_t inModuleKey, std::int32_t inFlags,
                           const KRX::InterfaceRef<IMediaModule>& inModule);
    void GetModulesOfKind(bool (FileTypeServer::*inIsOfKind)(std::int32_t) const, MediaModules& ioModules) const;
    KRX::InterfaceRef<IMediaModule> FindModuleByMatchName(const KRX::String& inPrefix) const;

    template <class Predicate>
    KRX::InterfaceRef<IMediaModule> FindFirstModule(const Predicate& inMatches) const;

    KRX::Result ImportPath(Request& ioRequest);
    KRX::Result AskModulesForPath(Request& ioRequest);
    KRX::Result AskModuleForFormat(IMediaModule& ioModule, const KRX::String& inInstanceString, Request& ioRequest);
    void NumberImporter(const KRX::InterfaceRef<TWL::IMediaInfo>& inImporter);

    mutable KRX::CriticalSection mFactoryLock;
    MediaModules mModules;          ///< In the order of registration. Guarded by mFactoryLock.
    FileTypeServer mFileTypeServer; ///< Guarded by mFactoryLock.
    std::atomic<std::int32_t> mNextUniqueID = 1;
    std::atomic<bool> mPoolingDisabled = false;
};
} // namespace QLN
