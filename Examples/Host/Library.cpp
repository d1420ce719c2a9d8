/*
 * Sets up the library for the host's commands and gives them media to work on. A Library finds its
 * folders from the environment, registers them, initializes Pelorin and loads the plug-ins, and
 * its destructor takes this down again. While one exists, Import opens a file as a Medium, from
 * which GetAudioSource gets the audio at a chosen rate. Failures are thrown, with a text that says
 * what couldn't be done.
 */
#include "Library.h"
#include "Report.h"

#include "KRXFoundation/Application.h"
#include "KRXFoundation/ClassFactory.h"
#include "KRXFoundation/DirectoryRegistry.h"
#include "KRXFoundation/File.h"
#include "KRXFoundation/PathUtils.h"
#include "KRXFoundation/RegistryKey.h"
#include "KRXFoundation/StringUtils.h"
#include "KRXMessaging/MainThread.h"
#include "QLN/Inc/Importer/IImporterFactory.h"
#include "QLN/Inc/Pelorin.h"
#include "QLNFoundation/MediaCacheDatabase.h"
#include "Socketry/PluginLoader.h"
#include "Tarnwell/Application.h"

#include <cstdlib>
#include <optional>

namespace Host
{
namespace
{
using KRX::PathUtils::ToNormalizedPath;

// Unset and empty are the same here, unlike in GetFolderVariable.
KRX::String GetVariable(const char* inName)
{
    const char* const value = std::getenv(inName);
    return KRX::MakeString(value != nullptr ? value : "");
}

/// The folder that one of our own variables names, or nothing if it isn't set. Set but empty, it is refused rather
/// than taken for the default: a script whose own variable was empty would otherwise work on the user's files.
std::optional<KRX::String> GetFolderVariable(const char* inName)
{
    const char* const value = std::getenv(inName);
    if (value == nullptr)
        return std::nullopt;
    if (*value == '\0')
        throw std::runtime_error(std::string(inName) + " is set but empty: name a folder, or unset it for the default");
    return ToNormalizedPath(KRX::MakeString(value));
}

KRX::String FindHomeFolder()
{
    // Our own variable comes first and is used as it is, while the other two get a subfolder. With
    // only HOME=/home/me set, the result is /home/me/.cache/pelorin.
    if (auto home = GetFolderVariable("PELORIN_HOME"))
        return *std::move(home);
    // A relative path here is passed over, and HOME is tried next.
    if (const KRX::String caches = GetVariable("XDG_CACHE_HOME"); caches.starts_with(KRX::PathUtils::kSeparator))
        return ToNormalizedPath(caches + u"/pelorin");
    if (const KRX::String user = GetVariable("HOME"); !user.empty())
        return ToNormalizedPath(user + u"/.cache/pelorin");
    throw std::runtime_error("there is no folder for the caches: set PELORIN_HOME");
}

KRX::String FindPluginFolder()
{
    if (auto plugins = GetFolderVariable("PELORIN_PLUGINS"))
        return *std::move(plugins);
    // The default is relative to the program, so an installation can be moved as a whole:
    // /opt/x/bin/pelorin-host looks in /opt/x/lib/pelorin/plugins.
    const KRX::String program = KRX::Application::Instance().GetPath();
    return ToNormalizedPath(KRX::PathUtils::GetFullDirectoryPart(program) + u"../lib/pelorin/plugins");
}
} // namespace

KRX::String FindCacheFolder()
{
    // This goes by the environment, so it doesn't know of a home that was passed to the Library's
    // constructor.
    return GetCacheFolder(FindHomeFolder());
}

KRX::String GetCacheFolder(const KRX::String& inHome)
{
    return KRX::PathUtils::AddTrailingSlash(inHome) + u"MediaCache";
}

Library::Library(const std::optional<KRX::String>& inHome)
{
    // Both folders are found before any global state is set, as either search can throw, and the
    // destructor doesn't run for a constructor that throws.
    const KRX::String home = KRX::PathUtils::AddTrailingSlash(inHome ? *inHome : FindHomeFolder());
    const KRX::String plugins = FindPluginFolder();
    KRX::SetRegistryFile(home + u"Registry.db");
    QLN::SetMediaCacheDatabaseFile(home + u"MediaCache.db");
    KRX::DirectoryRegistry::RegisterDirectory(KRX::DirectoryRegistry::kLocalizedPluginsKey, plugins);

    // These settings don't allow an import to write identity IDs into the media.
    TWL::SetTarnwell(KRX::MakeRef<TWL::Application>(GetCacheFolder(home)));

    QLN::Pelorin::Initialize();
    // A plug-in that is skipped is reported but doesn't stop the start, so the others stay usable.
    for (const QLN::SkippedPlugin& skipped : QLN::LoadPluginFolder(plugins))
        PrintError("skipped " + KRX::StringUtils::ToMultiByte(skipped.mPath) + ": " + skipped.mReason);
}

Library::~Library()
{
    QLN::Pelorin::Shutdown();
    // What the shutdown leaves in the queue is delivered while the plug-ins are still loaded, as
    // handling it may need their code.
    KRX::MainThread::Pump();
    QLN::UnloadPlugins();
    TWL::SetTarnwell(nullptr);
}

Medium Import(std::string_view inFile, bool inAsNumberedStills)
{
    constexpr std::string_view kWhat = "can't be imported";
    const KRX::String path = ToNormalizedPath(KRX::MakeString(inFile));

    // A plug-in says only that it can't read a file. The system knows why.
    Check(KRX::File().Open(path), kWhat, inFile);

    Medium medium;
    // The call requires somewhere to put the dependencies and the flag, but neither is used
    // afterwards.
    TWL::DependencyMap dependencies;
    bool hasMultipleSequences = false;
    const auto factory = KRX::CreateClassInstanceRef(QLN::kImporterFactoryClassID).Query<QLN::IMediaInfoFactory>();
    Check(factory->CreateMediaInfo(path, kProject.mVideoRate, kProject.mAudioRate, kProject.mFrameRect,
                                   kProject.mPixelAspectRatio, inAsNumberedStills, hasMultipleSequences, medium.mInfo,
                                   medium.mPrivateData, dependencies, true),
          kWhat);
    return medium;
}

KRX::InterfaceRef<SNW::IAudioSourceFile> GetAudioSource(const Medium& inMedium, KRX::FrameRate inRate)
{
    // Asking first gives a file without audio a reason of its own, rather than a general failure
    // to play. Only the first audio stream is used.
    if (inMedium.mInfo->GetStreamCount(TWL::kMediaType_Audio) == 0)
        throw FileError(kKRUnsupported, "has no audio");

    KRX::InterfaceRef<KWK::ISource> source;
    Check(inMedium.mInfo->GetSource(TWL::kMediaType_Audio, 0, inMedium.mPrivateData, inRate, {}, source),
          "can't be played");
    return source.Query<SNW::IAudioSourceFile>();
}
} // namespace Host
