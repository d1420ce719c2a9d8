#pragma once

#include "KRXFoundation/CriticalSection.h"
#include "KRXFoundation/Time.h"
#include "QLN/Inc/Importer/IImporterModulePrivate.h"

#include <chrono>

struct DeferredStepRecord;
struct SettingsRecord;
struct SizeRecord;
struct TrimFileRecord;
struct TrimRangeRecord;

namespace QLN
{
/// Who wants a file closed. It makes no difference to how that is done.
enum class QuietReason : std::int32_t
{
    kHousekeeping = 0, ///< The library itself: a refresh, a close, the limit on open files.
    kRequested = 1,    ///< The host: to quiet a medium, to delete it, to write into it or to change its settings.
};

/// What the plug-in is told if its file has to be opened again.
enum class OpenHint : std::int32_t
{
    kNone = 0,
    kReadOnly = 1,
};

/// How long the library waits for the holders of a file before it gives up quieting.
inline constexpr std::chrono::milliseconds kQuietTimeout{1000};

/// A plug-in's state for one file stream of a medium.
///
/// Most of the time an instance is quiet: the plug-in has closed its file and kept the rest. A thread that needs the
/// file holds it open between BeginUnquiet and EndUnquiet. It should take the instance's lock before the hold: a
/// holder that waits for the lock makes a Quiet under that lock time out.
///
/// A context is the importer's private data as the caller holds it. Selectors are the kImportCall numbers. An answer
/// that isn't a Result is the plug-in's own kImportResult number. [any thread]
class IImporterInstance : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"1E4236F7-FF7B-4D1B-BF30-16C41FBBA50B"};

    /// The lock that serialises the plug-in's calls. The getters, SetName, SetPath and EndUnquiet don't wait for it.
    virtual KRX::CriticalSection& GetLock() const = 0;

    virtual KRX::InterfaceRef<IImporterModulePrivate> GetModule() const = 0;
    virtual std::int32_t GetFileType() const = 0;

    /// The plug-in has no file handle.
    virtual bool IsFileClosed() const = 0;

    /// The plug-in's own value for this instance; null for none.
    virtual void* GetPrivateData() const = 0;
    virtual void SetPrivateData(void* inPrivateData) = 0;

    /// Has the plug-in open the path. The file is then open, and nobody holds it.
    virtual KRX::Result Open(const KWK::BinaryData& inContext, const ImportSettings& inSettings,
                             bool inImportAsNumberedStills, std::int32_t& outRemoteID) = 0;

    /// Has the plug-in open the file of a quiet instance again. BeginUnquiet does this when it is needed.
    virtual KRX::Result Reopen(OpenHint inHint) = 0;

    /// Quiets the instance and has the plug-in dispose of its private data, if it has any. Answers kKRSuccess.
    virtual KRX::Result Close() = 0;

    virtual KRX::String GetName() const = 0;
    virtual void SetName(const KRX::String& inName) = 0;

    /// The module's title, until a path is set. The two getters are the same.
    virtual KRX::String GetPath() const = 0;
    virtual void SetPath(const KRX::String& inPath) = 0;
    virtual KRX::String GetFilePath() const = 0;

    /// Sends a selector with the file handle as its first parameter. The caller has the lock and holds the file open.
    /// An exception gives kKRFileNotSupported. Selectors that open, validate a trim or trim aren't sent.
    virtual KRX::Result CallSelector(const KWK::BinaryData& inContext, std::int32_t inSelector, void* ioParam2) = 0;

    /// Takes the lock and holds the file open itself. Only for importers in this process.
    virtual std::int32_t CallSelectorLocked(std::int32_t inSelector, void* ioParam1, void* ioParam2, bool inUseFileRef,
                                            OpenHint inHint) = 0;

    /// Calls the plug-in's asynchronous callback with a kAsyncOp number, with the file held open and the lock free.
    /// For the operations on a frame, the first word of the data receives the callback's context.
    virtual KRX::Result CallPluginCallback(std::int32_t inOperation, void* ioData,
                                           const KWK::BinaryData& inContext) = 0;

    /// Quiets the instance unless a thread holds it open, which gives kKRInstanceBusy at once.
    virtual KRX::Result RequestQuiet(QuietReason inReason) = 0;

    /// Waits for the holders, then quiets the instance. Answers kKRQuietTimedOut if they stay, and kKRInstanceBusy if
    /// the caller is one of them. The caller may have the lock.
    virtual KRX::Result Quiet(QuietReason inReason, std::chrono::milliseconds inTimeout = kQuietTimeout) = 0;

    /// Whether the file can be opened: one hold, ended at once.
    virtual KRX::Result ProbeUnquiet(OpenHint inHint = OpenHint::kNone) = 0;

    /// Holds the file open, and keeps the metadata writer off it; waits while that is writing it. Holds nest, and each
    /// one that succeeded is ended on its own thread.
    virtual KRX::Result BeginUnquiet(OpenHint inHint = OpenHint::kNone) = 0;
    virtual void EndUnquiet() = 0;

    /// The date is local midnight in seconds since 1970. A failure leaves both as they were.
    virtual KRX::Result GetCreationDateTime(const KWK::BinaryData& inContext, std::int64_t& outDate,
                                            KRX::Time& outTimeOfDay) = 0;

    /// These validate a trim, write it and estimate its size, under the lock and with the file held open.
    /// If it can't be opened, the plug-in isn't called and the answer is that failure's number.
    virtual std::int32_t CalculateTrimRange(const KWK::BinaryData& inContext, TrimRangeRecord& ioRecord) = 0;
    virtual std::int32_t CallFileAccessSelector(const KWK::BinaryData& inContext, TrimFileRecord& ioRecord) = 0;
    virtual std::int32_t CalculateSizes(const KWK::BinaryData& inContext, SizeRecord& ioRecord) = 0;

    /// Runs the plug-in's settings, and takes over the path that it may answer.
    /// A module given stands in for the instance's own.
    virtual KRX::Result RelocatePath(SettingsRecord& ioSettings,
                                     const KRX::InterfaceRef<IImporterModulePrivate>& inModule) = 0;

    /// Has the plug-in describe the file stream. Only a module in another process writes the last two.
    virtual KRX::Result GetInfo(std::int32_t inImporterRemoteID, const KWK::BinaryData& inContext,
                                FileInfoRecord& ioInfo, bool& outPending, bool& outRemoteInfoFlag) = 0;

    /// The planes that the plug-in fills in an audio read: as it last described them, and none once it is closed.
    virtual std::uint32_t GetDescribedChannelCount() const = 0;

    /// Counts a sequential audio read, and gives its number. Two have numbers in a row only if nothing in between can
    /// have moved the plug-in's position. [lock held]
    virtual std::uint64_t CountSequentialRead() = 0;

    /// How many of the system's files the plug-in has open for this instance. More than 1000 fails.
    virtual KRX::Result SetOpenFileCount(std::uint32_t inCount) = 0;

    /// Has the plug-in do one step of its deferred work.
    virtual KRX::Result CallSelector48(const KWK::BinaryData& inContext, DeferredStepRecord& ioRecord) = 0;

    virtual std::int32_t GetRemoteID() const = 0;

    /// The plug-in wants only a few of its instances open at a time.
    virtual bool GetKeepInLRU() const = 0;

    /// Cancels the call that is running in another process.
    virtual KRX::Result CancelOperation() = 0;

    /// The identity of an asynchronous request in another process; null in this one.
    virtual KRX::Guid GetAsyncRequestGuid(const KWK::BinaryData& inContext, void* inRequest) = 0;

    /// The path, normalized once when it was set: the name by which the metadata writer and the file manager know
    /// the file.
    virtual KRX::String GetNormalizedPath() const = 0;
};
} // namespace QLN
