#include "Tests/Support/StartedLibrary.h"

#include "KRXFoundation/ClassFactory.h"
#include "KRXFoundation/RegistryKey.h"
#include "KRXFoundation/StringUtils.h"
#include "KRXMessaging/MainThread.h"
#include "QLN/Inc/Pelorin.h"
#include "QLNFoundation/MediaCacheDatabase.h"

namespace Testing
{
namespace
{
Imported BeginImport(const ImportOptions& inOptions)
{
    Imported imported;
    imported.mPrivateData = inOptions.mPrivateData;
    imported.mDependencies = inOptions.mDependencies;
    return imported;
}
} // namespace

StartedLibrary::StartedLibrary() : mApplication(KRX::MakeRef<TWL::Application>(GetCacheFolder()))
{
    Start();
}

StartedLibrary::~StartedLibrary()
{
    for (ScriptedPlugin& plugin : mPlugins)
        plugin.ForgetScript();
    Stop();
}

void StartedLibrary::Start()
{
    KRX::SetRegistryFile(mHome / "Registry.db");
    QLN::SetMediaCacheDatabaseFile(mHome / "MediaCache.db");
    TWL::SetTarnwell(mApplication);
    QLN::Pelorin::Initialize();
    mIsStarted = true;
}

void StartedLibrary::Stop()
{
    if (!std::exchange(mIsStarted, false))
        return;
    QLN::Pelorin::Shutdown();
    while (KRX::MainThread::Pump()) // What still waits may hold importers.
    {
    }
    QLN::UnloadPlugins();
    mOfferedCount = 0;
    TWL::SetTarnwell(nullptr);
    QLN::SetMediaCacheDatabaseFile({});
    KRX::SetRegistryFile({});
}

void StartedLibrary::Restart()
{
    Stop();
    Start();
}

ScriptedPlugin& StartedLibrary::AddPlugin()
{
    return mPlugins.emplace_back(mHome / "Scripted", static_cast<int>(mPlugins.size()));
}

std::vector<QLN::SkippedPlugin> StartedLibrary::LoadPlugins()
{
    std::vector<QLN::SkippedPlugin> skipped;
    for (; mOfferedCount < mPlugins.size(); ++mOfferedCount)
    {
        if (const auto report = QLN::LoadPluginFile(std::next(mPlugins.begin(), mOfferedCount)->GetPath()))
            skipped.push_back(*report);
    }
    return skipped;
}

void StartedLibrary::LoadExamplePlugins()
{
    for (const QLN::SkippedPlugin& skipped : QLN::LoadPluginFolder((BuildFolder() / "lib/pelorin/plugins").u16string()))
        throw std::runtime_error(KRX::StringUtils::ToMultiByte(skipped.mPath) + ": " + skipped.mReason);
}

KRX::InterfaceRef<QLN::IImporterFactory> StartedLibrary::GetFactory() const
{
    return KRX::CreateClassInstanceRef(QLN::kImporterFactoryClassID).Query<QLN::IImporterFactory>();
}

Imported StartedLibrary::Import(const KRX::String& inPath, const ImportOptions& inOptions)
{
    LoadPlugins();
    const QLN::ImportSettings& settings = inOptions.mSettings;
    Imported imported = BeginImport(inOptions);
    imported.mResult = GetFactory().Query<QLN::IMediaInfoFactory>()->CreateMediaInfo(
        inPath, settings.mVideoRate, settings.mAudioRate, settings.mFrameRect, settings.mPixelAspectRatio,
        inOptions.mAsNumberedStills, imported.mHasMultipleSequences, imported.mMediaInfo, imported.mPrivateData,
        imported.mDependencies, inOptions.mNoSetup);
    return imported;
}

Imported StartedLibrary::ImportSynthetic(const ScriptedPlugin& inPlugin, const ImportOptions& inOptions)
{
    LoadPlugins();
    const auto module = GetFactory()->FindModule(KRX::MakeString(std::to_string(inPlugin.GetDrawType())));
    const QLN::ImportSettings& settings = inOptions.mSettings;
    Imported imported = BeginImport(inOptions);
    imported.mResult = GetFactory()->CreateImporter(module, KRX::MakeString(std::to_string(inPlugin.GetFileType())), {},
                                                    settings.mVideoRate, settings.mAudioRate, settings.mFrameRect,
                                                    settings.mPixelAspectRatio, imported.mPrivateData,
                                                    imported.mDependencies, imported.mMediaInfo);
    return imported;
}
} // namespace Testing
