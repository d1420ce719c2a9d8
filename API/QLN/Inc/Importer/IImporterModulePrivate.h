#pragma once

#include "KRXFoundation/Unknown.h"
#include "Kestwick/BinaryData.h"
#include "QLN/Inc/Importer/ImportSettings.h"

struct FileAccessRecord;
struct FileInfoRecord;
struct OpenMediaRecord;

namespace QLN
{
/// The remote ID of an importer that runs in this process, and of one in another process that has no ID there yet.
inline constexpr std::int32_t kLocalRemoteID = 0;
inline constexpr std::int32_t kUnassignedRemoteID = -1;

/// A number that a selector takes in a pointer's place.
inline void* AsParameter(std::intptr_t inNumber)
{
    return reinterpret_cast<void*>(inNumber);
}

/// What importers and their instances need of a module: its capabilities, and the roads into its plug-in.
///
/// Selectors are the kImportCall numbers, and calls answer the plug-in's own kImportResult number. Remote IDs, contexts
/// and import settings serve modules that run their plug-in in another process. The module takes no lock around a
/// call. [any thread]
class IImporterModulePrivate : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"4F72B40B-B63D-419C-9728-FE16FBBEFB62"};

    virtual bool CanSetupOnDblClick() const = 0;
    virtual bool HasNoFile() const = 0;
    virtual bool CanCreate() const = 0;

    /// Which versions of the protocol the plug-in speaks. Asking loads it; one that can't be started speaks none.
    virtual bool GetSupportsVersion7() = 0;
    virtual bool GetSupportsVersion8() = 0;

    virtual bool CanCopy() const = 0;
    virtual bool CanCalcSizes() const = 0;
    virtual bool CanSave() const = 0;
    virtual bool CanDelete() const = 0;
    virtual bool CanTrim() const = 0;
    virtual bool AvoidAudioConform() const = 0;
    virtual bool CanDoContinuousTime() const = 0;
    virtual bool HasInfoString() const = 0;

    /// For the selectors that need no open file, and for the others.
    virtual std::int32_t CallStatic(std::int32_t inSelector, void* ioParam1, void* ioParam2) = 0;
    virtual std::int32_t CallInstance(std::int32_t inRemoteID, const KWK::BinaryData& inContext,
                                      std::int32_t inSelector, void* ioParam1, void* ioParam2) = 0;

    virtual std::int32_t Open(const KWK::BinaryData& inContext, const ImportSettings& inSettings,
                              bool inImportAsNumberedStills, OpenMediaRecord& ioRecord, std::intptr_t& ioFileHandle,
                              std::int32_t& outRemoteID) = 0;

    /// Only a module in another process writes the last two.
    virtual std::int32_t GetInfo(std::int32_t inImporterRemoteID, const KWK::BinaryData& inContext,
                                 FileAccessRecord& ioAccess, FileInfoRecord& ioInfo, std::int32_t& outRemoteID,
                                 bool& outPending, bool& outRemoteInfoFlag) = 0;

    virtual std::int32_t ReopenInstance(std::int32_t inRemoteID, OpenMediaRecord& ioRecord,
                                        std::intptr_t& ioFileHandle) = 0;

    /// Hands back a remote ID that its importer no longer uses.
    virtual KRX::Result GetRemoteStatus(std::int32_t inRemoteID) = 0;

    virtual std::int32_t OpenSynthetic(const KWK::BinaryData& inContext, const ImportSettings& inSettings,
                                       std::int32_t& outRemoteID) = 0;

    virtual bool SelectorIsStatic(std::int32_t inSelector) const = 0;

    /// The probe found the plug-in unusable.
    virtual bool InitializationFailed() const = 0;

    /// Empty if the plug-in keeps no accelerator files.
    virtual KRX::String GetAcceleratorHandlerName() const = 0;
    virtual KRX::String GetPluginPath() const = 0;

    /// Has the other process write an XMP packet into the importer's file. Fails in this process.
    virtual KRX::Result GetRemoteValue(std::int32_t inRemoteID, std::string_view inPacket) = 0;

    /// Cancels the call that is running in the other process.
    virtual KRX::Result CancelRemote(std::int32_t inRemoteID) = 0;

    /// The identity of an asynchronous request in the other process; null in this one.
    virtual KRX::Guid GetRemoteRequestGuid(std::int32_t inRemoteID, const KWK::BinaryData& inContext,
                                           void* inRequest) = 0;
};
} // namespace QLN
