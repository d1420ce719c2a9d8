#pragma once

#include "QLN/Inc/Importer/ImporterModule.h"
#include "SDK/ImporterProtocol.h"
#include "Socketry/PluginModule.h"

namespace QLN
{
inline constexpr KRX::Guid kLocalImporterModuleImplementationID{"81A222DE-3101-4FAD-93B1-3A56FDBEB76A"};

/// A file that was taken for an importer can't be loaded, or has no usable "IMPT" resource.
class ImporterPluginFailure : public KRX::Exception
{
public:
    ImporterPluginFailure() : Exception("QLN::PluginEntry failed!") {}
};

/// The module of a plug-in that runs in this process. It loads and starts the plug-in with the first call, and shuts
/// it down when it goes. [any thread]
class LocalImporterModule final : public KRX::Extends<ImporterModule, IPluginModule, KRX::Self<LocalImporterModule>>
{
public:
    static constexpr KRX::Guid kIID = kLocalImporterModuleImplementationID;

    /// Throws NullInterfaceException unless the plug-in is a PluginImpl.
    explicit LocalImporterModule(const KRX::InterfaceRef<IPlugin>& inPlugin);
    ~LocalImporterModule() override;

    /// Starts the plug-in afresh and learns what it can do. Answers kKRPluginCallFailed if it doesn't start, or is
    /// older than version 7; throws ImporterPluginFailure if the file is no importer. Call it before anything else.
    KRX::Result LoadPlugin();

    /// Takes this module out of the accelerator database, unless another has its place by now.
    void UnregisterAcceleratorHandler();

    // IPluginModule
    std::string GetCategory() const override { return "Importer"; }
    KRX::Result WriteRegistryCache(KRX::RegistryKey& ioKey, bool& outStartupFlagged) override;
    KRX::Result ReadRegistryCache(const KRX::RegistryKey& inKey) override;

    // IMediaModule
    KRX::String GetMatchName() const override;
    KRX::String GetTitle() const override { return mPlugin->GetTitle(); }

    // IImporterModulePrivate
    std::int32_t CallStatic(std::int32_t inSelector, void* ioParam1, void* ioParam2) override;
    std::int32_t CallInstance(std::int32_t inRemoteID, const KWK::BinaryData& inContext, std::int32_t inSelector,
                              void* ioParam1, void* ioParam2) override;
    std::int32_t Open(const KWK::BinaryData& inContext, const ImportSettings& inSettings, bool inImportAsNumberedStills,
                      OpenMediaRecord& ioRecord, std::intptr_t& ioFileHandle, std::int32_t& outRemoteID) override;
    std::int32_t GetInfo(std::int32_t inImporterRemoteID, const KWK::BinaryData& inContext, FileAccessRecord& ioAccess,
                         FileInfoRecord& ioInfo, std::int32_t& outRemoteID, bool& outPending,
                         bool& outRemoteInfoFlag) override;
    std::int32_t ReopenInstance(std::int32_t inRemoteID, OpenMediaRecord& ioRecord,
                                std::intptr_t& ioFileHandle) override;
    std::int32_t OpenSynthetic(const KWK::BinaryData& inContext, const ImportSettings& inSettings,
                               std::int32_t& outRemoteID) override;
    bool InitializationFailed() const override { return mInitializationFailed; }
    KRX::String GetAcceleratorHandlerName() const override;
    KRX::String GetPluginPath() const override { return mPlugin->GetFullPath(); }

    // There is no other process.
    KRX::Result GetRemoteStatus(std::int32_t) override { return kKRNoError; }
    KRX::Result GetRemoteValue(std::int32_t, std::string_view) override { return kKRUnspecifiedFailure; }
    KRX::Result CancelRemote(std::int32_t) override { return kKRNoError; }
    KRX::Guid GetRemoteRequestGuid(std::int32_t, const KWK::BinaryData&, void*) override { return {}; }

private:
    ProtocolVersion GetProtocolVersion() override;

    /// The one road to the plug-in.
    std::int32_t CallEntry(std::int32_t inSelector, void* ioParam1, void* ioParam2);

    /// Answers kImportResultOk once the plug-in runs, else why it doesn't. The next call tries again.
    std::int32_t EnsureStarted();
    ProtocolVersion ProbeVersion();
    std::int32_t CallStarted(std::int32_t inSelector, void* ioParam1, void* ioParam2);
    std::int32_t CallGuarded(std::int32_t inSelector, void* ioParam1, void* ioParam2);
    std::int32_t ReadDrawType();

    std::vector<FileDesc> ReadFormats();

    /// Appends the format at that index, if there is one, and gives the plug-in's answer.
    std::int32_t ReadFormat(std::int32_t inIndex, std::vector<FileDesc>& ioFormats);
    FileDesc DescribeFormat(const FileFormatRecord& inRecord);
    std::vector<FileDescSubtype> ReadSubtypes(std::int32_t inFileType);
    void PublishFormats(std::vector<FileDesc> inFormats);

    const KRX::InterfaceRef<PluginImpl> mPlugin;
    std::atomic<bool> mInitializationFailed = false;

    /// Raised last, so whoever sees it may read the three members below without the lock.
    std::atomic<bool> mLoaded = false;
    ImporterEntry mEntry = nullptr;
    ProtocolVersion mVersion = ProtocolVersion::kNone;
    bool mStartupFlagged = false;

    mutable KRX::CriticalSection mLoadLock; ///< Held while the plug-in starts. Guards the members around it.
    /// What the plug-in writes into as it starts, while other threads go on reading the base's copy.
    ImporterCapabilities mStartupRecord{};
    SDKChar16 mAcceleratorName[kSDKNameCapacity]{};
};
} // namespace QLN
