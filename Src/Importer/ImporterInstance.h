#pragma once

#include "KRXFoundation/Implements.h"
#include "Kestwick/FileManager.h"
#include "QLN/Inc/Importer/IImporterInstance.h"
#include "SDK/ImporterProtocol.h"
#include "Src/ManualResetEvent.h"
#include "Src/Metadata/MetadataManager.h"

#include <map>
#include <thread>

namespace QLN
{
inline constexpr KRX::Guid kImporterInstanceImplementationID{"CDE52427-27B6-4257-AF27-4CC429CF3C1D"};

enum class InstanceKind
{
    kFile,
    kSynthetic,
};

/// One plug-in instance, bound to one file or one synthetic source. It starts quiet.
class ImporterInstance final : public KRX::Implements<IImporterInstance, KWK::IOpenFileOwner,
                                                      KRX::Self<ImporterInstance>, KRX::IWeakReferenceCapable>
{
public:
    static constexpr KRX::Guid kIID = kImporterInstanceImplementationID;

    /// Plug-ins reach the importer through the callback instance ID. A null module throws NullInterfaceException.
    ImporterInstance(KRX::InterfaceRef<IImporterModulePrivate> inModule, std::int32_t inFileType, InstanceKind inKind,
                     std::int32_t inCallbackInstanceID);
    ~ImporterInstance() override;

    KRX::CriticalSection& GetLock() const override { return mLock; }
    KRX::InterfaceRef<IImporterModulePrivate> GetModule() const override { return mModule; }
    std::int32_t GetFileType() const override { return mFileType; }
    bool IsFileClosed() const override { return mFileRef == kImporterFileClosed; }
    void* GetPrivateData() const override { return mPrivateData; }
    void SetPrivateData(void* inPrivateData) override { mPrivateData = inPrivateData; }
    KRX::Result Open(const KWK::BinaryData& inContext, const ImportSettings& inSettings, bool inImportAsNumberedStills,
                     std::int32_t& outRemoteID) override;
    KRX::Result Reopen(OpenHint inHint) override;
    KRX::Result Close() override;
    KRX::String GetName() const override;
    void SetName(const KRX::String& inName) override;
    KRX::String GetPath() const override;
    void SetPath(const KRX::String& inPath) override;
    KRX::String GetFilePath() const override { return GetPath(); }
    KRX::String GetNormalizedPath() const override;
    KRX::Result CallSelector(const KWK::BinaryData& inContext, std::int32_t inSelector, void* ioParam2) override;
    std::int32_t CallSelectorLocked(std::int32_t inSelector, void* ioParam1, void* ioParam2, bool inUseFileRef,
                                    OpenHint inHint) override;
    KRX::Result CallPluginCallback(std::int32_t inOperation, void* ioData, const KWK::BinaryData& inContext) override;
    KRX::Result RequestQuiet(QuietReason inReason) override;
    KRX::Result Quiet(QuietReason inReason, std::chrono::milliseconds inTimeout = kQuietTimeout) override;
    KRX::Result ProbeUnquiet(OpenHint inHint = OpenHint::kNone) override;
    KRX::Result BeginUnquiet(OpenHint inHint = OpenHint::kNone) override;
    void EndUnquiet() override;
    KRX::Result GetCreationDateTime(const KWK::BinaryData& inContext, std::int64_t& outDate,
                                    KRX::Time& outTimeOfDay) override;
    std::int32_t CalculateTrimRange(const KWK::BinaryData& inContext, TrimRangeRecord& ioRecord) override;
    std::int32_t CallFileAccessSelector(const KWK::BinaryData& inContext, TrimFileRecord& ioRecord) override;
    std::int32_t CalculateSizes(const KWK::BinaryData& inContext, SizeRecord& ioRecord) override;
    KRX::Result RelocatePath(SettingsRecord& ioSettings,
                             const KRX::InterfaceRef<IImporterModulePrivate>& inModule) override;
    KRX::Result GetInfo(std::int32_t inImporterRemoteID, const KWK::BinaryData& inContext, FileInfoRecord& ioInfo,
                        bool& outPending, bool& outRemoteInfoFlag) override;
    std::uint32_t GetDescribedChannelCount() const override { return mDescribedChannelCount; }
    std::uint64_t CountSequentialRead() override { return ++mAudioMoveCount; }
    KRX::Result SetOpenFileCount(std::uint32_t inCount) override;
    KRX::Result CallSelector48(const KWK::BinaryData& inContext, DeferredStepRecord& ioRecord) override;
    std::int32_t GetRemoteID() const override { return mRemoteID; }
    bool GetKeepInLRU() const override { return mKeepInLRU; }
    KRX::Result CancelOperation() override { return mModule->CancelRemote(mRemoteID); }
    KRX::Guid GetAsyncRequestGuid(const KWK::BinaryData& inContext, void* inRequest) override;

    KRX::Result CloseOpenFile(std::uint32_t inFileIndex) override;

private:
    /// The one handle under which the open-file manager knows an instance.
    static constexpr std::uint32_t kFileIndex = 0;

    struct PluginCallback
    {
        ImporterAsyncCallback mFunction = nullptr;
        void* mContext = nullptr;
    };

    class FileAccess;

    std::int32_t CallInstance(const KWK::BinaryData& inContext, std::int32_t inSelector, void* ioParam1,
                              void* ioParam2);

    /// Runs the call under the lock and with the file held open, or answers why the file can't be opened.
    template <class Call>
    std::int32_t CallWithFileAccess(const Call& inCall);

    bool IsHeld() const;
    bool IsHeldByThisThread() const;

    /// Puts this instance at the newest end of the list of costly open files, and asks the oldest ones to close.
    void TrimOpenInstanceList();

    // These need mLock.
    template <class Call>
    KRX::Result OpenPluginFile(OpenHint inHint, const Call& inOpen);
    KRX::Result ObtainPluginCallback(const KWK::BinaryData& inContext);
    std::int32_t CallWithFileRef(std::int32_t inSelector);
    KRX::Result SuspendFile();
    void ReleasePluginCallback();
    void RegisterFile();
    void UnregisterFile();

    const KRX::InterfaceRef<IImporterModulePrivate> mModule;
    const std::int32_t mFileType;
    const InstanceKind mKind;
    const std::int32_t mCallbackInstanceID;

    std::atomic<ImporterFileHandle> mFileRef = kImporterFileClosed;
    std::atomic<void*> mPrivateData = nullptr;
    std::atomic<std::int32_t> mRemoteID;
    std::atomic<std::uint32_t> mDescribedChannelCount = 0;
    std::atomic<std::uint64_t> mAudioMoveCount = 0;
    std::atomic<bool> mKeepInLRU = false;
    std::atomic<bool> mRegistered = false; ///< The open-file manager knows the file. Changed under mLock.

    mutable KRX::CriticalSection mLock;
    bool mQuiet = true;               ///< Guarded by mLock.
    std::uint32_t mOpenFileCount = 1; ///< Guarded by mLock.
    PluginCallback mPluginCallback;   ///< Guarded by mLock.

    /// Guards the members below it; nothing is called under it. Holds have this lock of their own, so that they can end
    /// while a thread that has mLock waits for just that. They only begin under mLock as well.
    mutable std::mutex mStateLock;
    KRX::String mPath;
    KRX::String mNormalizedPath;
    KRX::String mName;
    /// For each thread that holds the file open, its holds. Each keeps the path that it began with.
    std::map<std::thread::id, std::vector<MetadataManager::FileHold>> mUnquietHolds;
    ManualResetEvent mUnquietGate{true}; ///< Set while there are no holds.
};
} // namespace QLN
