#pragma once

#include "QLN/Inc/Importer/IImporterFactory.h"
#include "QLN/Inc/Importer/ImportSettings.h"
#include "Socketry/PluginLoader.h"
#include "Tarnwell/Application.h"
#include "Tarnwell/MediaInfo.h"
#include "Tests/Support/Folders.h"
#include "Tests/Support/ScriptedPlugin.h"

#include <list>

namespace Testing
{
struct ImportOptions
{
    QLN::ImportSettings mSettings{KRX::kFrameRate_VideoPAL, KRX::kFrameRate_Audio48000, KRX::Rect::OfSize(1920, 1080),
                                  KWK::kPixelAspectRatio_Square};
    bool mAsNumberedStills = false;
    bool mNoSetup = false;
    KWK::BinaryData mPrivateData{};
    TWL::DependencyMap mDependencies{};
};

/// All that an import gave. Using the importer of a failed one throws.
struct Imported
{
    KRX::Result mResult = kKRFailed;
    KRX::InterfaceRef<TWL::IMediaInfo> mMediaInfo;
    KWK::BinaryData mPrivateData;
    TWL::DependencyMap mDependencies;
    bool mHasMultipleSequences = false;

    TWL::IMediaInfo* operator->() const { return &*mMediaInfo; }

    /// Another face of the importer: `clip.As<TWL::IMediaFile>()`.
    template <class Face>
    KRX::InterfaceRef<Face> As() const
    {
        return mMediaInfo.Query<Face>();
    }

    /// A face of one of its streams: `clip.GetVideo<TWL::IVideoSource>()`.
    template <class Face>
    KRX::InterfaceRef<Face> GetVideo(std::uint32_t inIndex = 0) const
    {
        return mMediaInfo->GetStream(TWL::kMediaType_Video, inIndex).Query<Face>();
    }

    template <class Face>
    KRX::InterfaceRef<Face> GetAudio(std::uint32_t inIndex = 0) const
    {
        return mMediaInfo->GetStream(TWL::kMediaType_Audio, inIndex).Query<Face>();
    }
};

/// The library, started as a host starts it, with its registry and caches in a temporary home. One at a time, and
/// declared before whatever it hands out:
///
///     StartedLibrary library;
///     library.LoadExamplePlugins();
///     const Imported clip = library.Import(WriteWav(library / "Take 1.wav"));
///
/// ScriptedPlugin.h shows the same with a scripted plug-in.
class StartedLibrary
{
public:
    StartedLibrary();

    /// Forgets the plug-ins' scripts, whose captures may have gone by now, and stops.
    ~StartedLibrary();

    /// The path of something in the home.
    KRX::String operator/(const std::filesystem::path& inName) const { return mHome / inName; }

    /// Where conformed audio and peak files go.
    KRX::String GetCacheFolder() const { return mHome / "Cache"; }
    TWL::Application& GetApplication() const { return *mApplication; }

    /// A further scripted plug-in, which isn't loaded yet, so that it can be set up first.
    ScriptedPlugin& AddPlugin();

    /// Offers the loader the scripted plug-ins that it hasn't seen since the start. Importing does so by itself.
    std::vector<QLN::SkippedPlugin> LoadPlugins();

    /// Loads the sound-file and the PNG plug-in; throws if one is skipped.
    void LoadExamplePlugins();

    /// Once the plug-ins are loaded, several threads may import at once.
    Imported Import(const KRX::String& inPath, const ImportOptions& inOptions = {});

    /// Makes a medium of a synthetic plug-in.
    Imported ImportSynthetic(const ScriptedPlugin& inPlugin, const ImportOptions& inOptions = {});

    KRX::InterfaceRef<QLN::IImporterFactory> GetFactory() const;

    /// Shuts the library down and unloads the plug-ins, unless that has been done.
    void Stop();

    /// Stops, and starts as the next run would: with the same home, and no plug-in loaded yet.
    void Restart();

private:
    void Start();

    const TemporaryFolder mHome;
    const KRX::InterfaceRef<TWL::Application> mApplication;
    std::list<ScriptedPlugin> mPlugins;
    std::size_t mOfferedCount = 0;
    bool mIsStarted = false;
};
} // namespace Testing
