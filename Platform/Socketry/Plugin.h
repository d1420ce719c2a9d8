#pragma once

#include "KRXFoundation/CriticalSection.h"
#include "KRXFoundation/File.h"
#include "KRXFoundation/ImmutableString.h"
#include "KRXFoundation/Implements.h"

#include <optional>
#include <vector>

namespace QLN
{
/// One plug-in file. [any thread]
class IPlugin : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"A42ABBC4-F9FF-4C89-A426-CFA7FEBD5884"};

    /// What the library exports under that name, or null. It loads the library if need be.
    virtual void* GetEntryPoint(std::string_view inName) = 0;

    virtual KRX::String GetFullPath() const = 0;

    /// The file's name without its extension, for the user, and in UTF-8 for finding the plug-in again.
    virtual KRX::String GetTitle() const = 0;
    virtual KRX::ImmutableString GetMatchName() const = 0;
};

inline constexpr KRX::Guid kPluginImplementationID{"64AC1DCE-3D69-4870-987A-E7D66C5874D1"};

/// A shared library that is loaded when it is first needed, and unloaded with this object. [any thread]
class KRX_EXPORT PluginImpl : public KRX::Implements<IPlugin, KRX::Self<PluginImpl>>
{
public:
    static constexpr KRX::Guid kIID = kPluginImplementationID;

    explicit PluginImpl(KRX::StringView inPath);
    ~PluginImpl() override;

    void* GetEntryPoint(std::string_view inName) final;
    KRX::String GetFullPath() const final { return mFullPath; }
    KRX::String GetTitle() const final;
    KRX::ImmutableString GetMatchName() const final;

    /// Whether the library is loaded now. Its start-up code runs first in a trial of its own (TryPluginStart), unless
    /// the file is known to start: only a library that finished starting there is loaded into this process. After a
    /// failure, the next call tries again, unless the library failed as it started.
    bool Load();

    /// The file, as long as it has this size and modification time, finished starting in an earlier trial, so its
    /// start-up code runs once, here, and in no trial.
    void SetKnownToStart(const KRX::FileStatus& inStatus);

    /// Whether its start-up code ended or faulted the process, or didn't finish, in a trial or here; then it is never
    /// loaded into this process, and GetLastError tells why.
    bool HasFailedToStart() const;

    /// A copy of the resource's bytes; nothing if there is none, or it can't be read. It loads the library if need be.
    std::optional<std::vector<std::uint8_t>> GetResource(KRX::StringView inType, std::int32_t inID);

    /// Why the last of these operations that failed did so, in words for the user; empty if none has.
    std::string GetLastError() const;

private:
    bool FailToStart(std::string inReason); ///< [mLock held]
    bool IsKnownToStart() const;            ///< [mLock held]

    const KRX::String mFullPath;

    mutable KRX::CriticalSection mLock;
    void* mLibrary = nullptr;                     ///< Guarded by mLock.
    bool mHasFailedToStart = false;               ///< Guarded by mLock.
    std::optional<KRX::FileStatus> mKnownToStart; ///< Guarded by mLock.
    std::string mLastError;                       ///< Guarded by mLock.
};

/// A descriptor that the program makes itself, for a plug-in outside the loader's list.
using Plugin = PluginImpl;
} // namespace QLN
