#pragma once

#include "Socketry/Plugin.h"

namespace KRX
{
class RegistryKey;
}

namespace QLN
{
/// What a library makes of one plug-in file. The loader calls one of the two cache operations, once.
class IPluginModule : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"93A4108C-A51F-4E6B-AECE-45FA4751BADD"};

    virtual std::string GetCategory() const = 0;

    /// Probes the plug-in, registers what it offers, and sets the key's values, which the loader saves. It may throw.
    virtual KRX::Result WriteRegistryCache(KRX::RegistryKey& ioKey, bool& outStartupFlagged) = 0;

    /// Registers the same from the key, without loading the plug-in. When it fails it has registered nothing: the
    /// loader drops this module and probes the file with another.
    virtual KRX::Result ReadRegistryCache(const KRX::RegistryKey& inKey) = 0;
};

enum class PluginModuleKind : std::int32_t
{
    kNone = 0,      ///< The file isn't the factory's kind of plug-in.
    kCacheable = 2, ///< It is, and its module keeps what it learns in the registry.
};

struct ProbedPluginModule
{
    KRX::InterfaceRef<IPluginModule> mModule;
    PluginModuleKind mKind = PluginModuleKind::kNone;
};

/// Makes the modules of one type of plug-in. The loader calls it for one file at a time.
class IPluginModuleFactory : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"04ACE1E9-EDAA-454D-A2CA-E0D3552F784F"};

    /// A module for a file that the cache knows as this factory's, or null. It doesn't load the file.
    virtual KRX::InterfaceRef<IPluginModule> CreatePluginModule(const KRX::InterfaceRef<IPlugin>& inPlugin) = 0;

    /// Looks into a file that is new or has changed.
    virtual ProbedPluginModule ProbePluginModule(const KRX::InterfaceRef<IPlugin>& inPlugin) = 0;

    /// Puts a module to use after its cache operation. Answers false for one that it ignores, such as a module whose
    /// plug-in failed to start.
    virtual bool AddPluginModule(const KRX::InterfaceRef<KRX::KRXUnknown>& inModule) = 0;
};

/// Has the loader offer plug-in files to the factory, in place of any that had this type. The type is stored in the
/// registry cache, so it never changes. [any thread]
KRX_EXPORT void RegisterPluginModuleFactory(const KRX::Guid& inModuleType,
                                            KRX::InterfaceRef<IPluginModuleFactory> inFactory);
} // namespace QLN
