#include "Socketry/PluginLoader.h"

#include "KRXFoundation/Directory.h"
#include "KRXFoundation/File.h"
#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/RegistryKey.h"
#include "KRXFoundation/SharedObject.h"
#include "KRXFoundation/StringUtils.h"
#include "Socketry/PluginModule.h"

namespace QLN
{
namespace
{
constexpr KRX::StringView kPluginExtension = u".so";
constexpr KRX::StringView kCacheKeyPrefix = u"Plugins\\";
constexpr std::string_view kFileStampValue = "PluginFileStamp";
constexpr std::string_view kModuleTypeValue = "PluginModuleType";
constexpr std::string_view kStartFailureValue = "PluginStartFailure";

using Factories = std::map<KRX::Guid, KRX::InterfaceRef<IPluginModuleFactory>>;
using Modules = std::map<KRX::String, KRX::InterfaceRef<IPluginModule>>;

struct Loader
{
    Factories mFactories;
    Modules mModules; ///< By the full path of their file.
};

/// Its lock is held while a file is loaded, so that no file is probed twice at once.
KRX::SharedObject<Loader>& GetLoader()
{
    static KRX::Immortal<KRX::SharedObject<Loader>> sLoader;
    return *sLoader;
}

/// The way of one file into use: from the cache if that holds, else by a probe.
class Admission
{
public:
    Admission(const Factories& inFactories, KRX::InterfaceRef<PluginImpl> inPlugin, const KRX::FileStatus& inStatus)
        : mFactories(inFactories), mPlugin(std::move(inPlugin)), mStatus(inStatus),
          mStamp(KRX::MakeString(std::to_string(inStatus.mSize) + " " + std::to_string(inStatus.mModificationTime))),
          mKey(KRX::String(kCacheKeyPrefix) + mPlugin->GetFullPath())
    {
    }

    /// Throws the reason if the file can't be used.
    KRX::InterfaceRef<IPluginModule> Run()
    {
        if (auto cached = ReadCache())
            return cached;
        try
        {
            return Probe();
        }
        catch (...)
        {
            RememberFailedStart();
            throw;
        }
    }

private:
    KRX::InterfaceRef<IPluginModule> ReadCache() const
    {
        const bool isThisFile = mKey.GetString(kFileStampValue) == mStamp;
        if (const auto failure = mKey.GetString(kStartFailureValue); failure && isThisFile)
            throw KRX::Exception(KRX::StringUtils::ToMultiByte(*failure));

        const KRX::Guid type(KRX::StringUtils::ToMultiByte(mKey.GetString(kModuleTypeValue).value_or(u"")));
        const auto found = mFactories.find(type);
        if (!isThisFile || found == mFactories.end())
            return nullptr;

        // Its entry was written after it had started, so its start-up code runs here alone.
        mPlugin->SetKnownToStart(mStatus);
        IPluginModuleFactory& factory = *found->second;
        auto module = factory.CreatePluginModule(mPlugin);
        const bool isInUse =
            module && KRX::ResultSucceeded(module->ReadRegistryCache(mKey)) && factory.AddPluginModule(module);
        return isInUse ? module : nullptr;
    }

    KRX::InterfaceRef<IPluginModule> Probe()
    {
        for (const auto& [type, factory] : mFactories)
        {
            const ProbedPluginModule probed = factory->ProbePluginModule(mPlugin);
            if (probed.mKind == PluginModuleKind::kCacheable)
            {
                WriteCache(type, *factory, probed.mModule);
                return probed.mModule;
            }
        }
        throw KRX::Exception("nothing in this process uses such a plug-in");
    }

    /// A library whose start-up code fails would fail the same way in every run, until its file changes; what else
    /// keeps a file out may be mended by installing something, so that is tried again.
    void RememberFailedStart()
    {
        if (!mPlugin->HasFailedToStart())
            return;
        mKey.Clear();
        mKey.SetString(kStartFailureValue, KRX::MakeString(mPlugin->GetLastError()));
        mKey.SetString(kFileStampValue, mStamp);
        mKey.Save();
    }

    void WriteCache(const KRX::Guid& inType, IPluginModuleFactory& ioFactory,
                    const KRX::InterfaceRef<IPluginModule>& inModule)
    {
        mKey.Clear();
        bool startupFlagged = false;
        KRX::Result result = kKRFailed;
        try
        {
            result = inModule->WriteRegistryCache(mKey, startupFlagged);
        }
        catch (const std::exception& inError)
        {
            throw KRX::Exception(std::string("its probe failed: ") + inError.what());
        }
        if (KRX::ResultFailed(result) || !ioFactory.AddPluginModule(inModule))
            throw KRX::Exception("it failed to start, or is too old");

        mKey.SetString(kModuleTypeValue, inType.AsString());
        mKey.SetString(kFileStampValue, mStamp);
        mKey.Save(); // A registry that can't be written only costs the next run another probe.
    }

    const Factories& mFactories;
    const KRX::InterfaceRef<PluginImpl> mPlugin;
    const KRX::FileStatus mStatus;
    const KRX::String mStamp; ///< Taken before the probe, so a file that changes meanwhile is probed again.
    KRX::RegistryKey mKey;
};
} // namespace

void RegisterPluginModuleFactory(const KRX::Guid& inModuleType, KRX::InterfaceRef<IPluginModuleFactory> inFactory)
{
    const auto loader = GetLoader().Write();
    if (inFactory)
        std::swap(loader->mFactories[inModuleType], inFactory);
}

std::optional<SkippedPlugin> LoadPluginFile(KRX::StringView inPath)
{
    const auto plugin = KRX::MakeRef<PluginImpl>(inPath);
    const KRX::String path = plugin->GetFullPath();
    const auto loader = GetLoader().Write();
    if (loader->mModules.contains(path))
        return std::nullopt;

    const auto status = KRX::File::GetStatus(path);
    if (!status)
        return SkippedPlugin{path, "there is no such file"};
    try
    {
        loader->mModules.emplace(path, Admission(loader->mFactories, plugin, *status).Run());
        return std::nullopt;
    }
    catch (const std::exception& inError)
    {
        // What the file itself lacks says more than what came of it.
        const std::string flaw = plugin->GetLastError();
        return SkippedPlugin{path, flaw.empty() ? inError.what() : flaw};
    }
    catch (...)
    {
        return SkippedPlugin{path, "it threw an exception"};
    }
}

std::vector<SkippedPlugin> LoadPluginFolder(KRX::StringView inFolder)
{
    if (!KRX::Directory::IsDirectory(inFolder))
        return {{KRX::String(inFolder), "there is no such folder"}};

    std::vector<SkippedPlugin> skipped;
    for (const KRX::String& path : KRX::Directory::GetContainedFilePaths(inFolder, kPluginExtension))
    {
        if (auto report = LoadPluginFile(path))
            skipped.push_back(std::move(*report));
    }
    return skipped;
}

void UnloadPlugins()
{
    // The plug-ins shut down when this goes, outside the lock.
    const Loader released = std::exchange(*GetLoader().Write(), {});
}
} // namespace QLN
