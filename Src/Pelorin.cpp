#include "QLN/Inc/Pelorin.h"

#include "Chimeria/Chimeria.h"
#include "HoneywortSupport/HoneywortSupport.h"
#include "KDM/Application.h"
#include "KRXFoundation/ClassFactory.h"
#include "KRXMessaging/Station.h"
#include "QLN/Inc/Importer/ImporterDeferredProcessing.h"
#include "QLN/Inc/RenderedAudio.h"
#include "QLN/Inc/Stations.h"
#include "QLNFoundation/DocumentID.h"
#include "QLNFoundation/QLNTests.h"
#include "Socketry/PluginSuites.h"
#include "Src/FrameCachingNotification.h"
#include "Src/ImportableFileFilterForPlugins.h"
#include "Src/Importer/HostSuites.h"
#include "Src/Importer/ImporterFactorySingleton.h"
#include "Src/Importer/ImporterPool.h"
#include "Src/Metadata/Identity.h"
#include "Src/Metadata/MetadataManager.h"
#include "Src/PauseControl.h"
#include "Src/Source/AudioSourceFactory.h"
#include "Src/Source/AudioSourcePool.h"
#include "Src/Source/AudioSourceQueue.h"
#include "Src/Source/PeakFileLookupCache.h"
#include "Src/TestCode/Win/ImporterTests.h"
#include "XMP/Toolkit.h"
#include "zefkit/Console.h"

#include <ostream>

namespace QLN::Pelorin
{
namespace
{
constexpr std::array kStations{kConformedAudioStation, kRenderedAudioSourceStation,
                               kImporterProcessNotificationStation};

constinit std::atomic<bool> sLoadImportersInSeparateProcess = false;
constinit std::atomic<FrameCachingNotification> sFrameCachingNotification = nullptr;
constinit std::atomic<ReadMetadataFromPathFunction> sReadMetadataFromPathFunction = nullptr;

struct Library
{
    KRX::CriticalSection mModuleLock; ///< Guards the rest, and is held through start-up and shut-down.
    std::int32_t mInitializeCount = 0;

    // These references keep the singletons alive while the library runs.
    KRX::InterfaceRef<ImporterPool> mImporterPool;
    KRX::InterfaceRef<AudioSourcePool> mAudioSourcePool;
    KRX::InterfaceRef<IAudioSourceQueue> mAudioSourceQueue;
};

Library& GetLibrary()
{
    static KRX::Immortal<Library> sLibrary;
    return *sLibrary;
}

KRX::InterfaceRef<IAudioSourceQueue> GetAudioSourceQueue()
{
    return KRX::CreateClassInstanceRef(kAudioSourceQueueClassID).Query<IAudioSourceQueue>();
}

class PauseConformation final : public zefkit::console::Command
{
public:
    using Command::Command;

    void Execute(const KRX::String& inArguments, std::ostream& ioOut) override
    {
        const bool pause = inArguments == u"true";
        ioOut << (pause ? "Pausing audio conformation" : "Resuming audio conformation") << '\n';
        GetAudioSourceQueue()->SetPaused(pause);
    }
};

std::unique_ptr<zefkit::console::Command> CreatePauseConformationCommand(const KRX::String& inName,
                                                                         const KRX::String& inHelp)
{
    return std::make_unique<PauseConformation>(inName, inHelp);
}

/// A class's creator: the singleton, as the class factory hands it out.
template <auto inAcquire>
void CreateClassInstance(KRX::InterfaceRef<KRX::KRXUnknown>& outInstance)
{
    outInstance = inAcquire().template Query<KRX::KRXUnknown>();
    if (!outInstance)
        throw KRX::InterfaceNotFoundException();
}

void RegisterClasses()
{
    using KRX::ClassFactory::RegisterKRXClass;
    RegisterKRXClass(kImporterFactoryClassID, "kImporterFactoryClassID", "ImporterFactory",
                     &CreateClassInstance<&GetImporterFactorySingleton>, &KRX::KRXGetClassCategories);
    RegisterKRXClass(kAudioSourceFactoryClassID, "kAudioSourceFactoryClassID", "AudioSourceFactory",
                     &CreateClassInstance<&AcquireAudioSourceFactorySingleton>, &KRX::KRXGetClassCategories);
    RegisterKRXClass(kAudioSourceQueueClassID, "kAudioSourceQueueClassID", "AudioSourceQueue",
                     &CreateClassInstance<&AcquireAudioSourceQueueSingleton>, &KRX::KRXGetClassCategories);
}

/// These stay registered after a shut-down, and take their own place at the next start.
void RegisterServices()
{
    RegisterHostSuites();
    RegisterPluginModuleFactory(kImporterPluginModuleType, GetImporterFactorySingleton());
    QLNFoundation::RegisterGetDocumentIDAndContentStateFromPathFunction(&GetDocumentIDAndContentStateFromPath);
    zefkit::console::CommandRegistry::RegisterCommand(
        u"QLN.PauseConformation",
        u"QLN.PauseConformation <true/false> - true pauses audio conformation, false resumes it.",
        &CreatePauseConformationCommand);
    QLNTests::AddTest(CreateImporterTestSuite());
}

void Start(Library& ioLibrary)
{
    RegisterClasses();
    ioLibrary.mImporterPool = GetImporterPoolSingleton();
    ioLibrary.mAudioSourcePool = GetAudioSourcePoolSingleton();
    ioLibrary.mAudioSourceQueue = GetAudioSourceQueue();

    // A queue that somebody kept through the last shut-down is still stopped. It takes up a pause that the host holds.
    ioLibrary.mAudioSourceQueue->SetPaused(AreWorkerThreadsPaused());

    RegisterServices();
    for (const char* const station : kStations)
        KRX::StationRegistry::RegisterStation(station);
    ImporterDeferredProcessing::Startup();
    XMP::Initialize("Corvane " + KDM::GetApplicationName() + " " + KDM::GetApplicationVersion());
    if (PluginUtilityFunctions* const utilities = GetPluginSuitePtr()->mUtilityFunctions)
        utilities->GetImportableFileFilter = &GetImportableFileFilterForPlugins;
}

/// Stops only what the library started, and waits only for the library's own jobs. The work queues, their workers and a
/// pause are the host's: a host's request that waits, or runs, or waits for the thread that shuts down, is left as it
/// is. The library's jobs that are still queued find the library stopped when they come to run, and do nothing.
void Stop(Library& ioLibrary)
{
    ClearPeakFileLookupCache();

    // The jobs end before the writer, since they hold files that it has yet to write, and may give it more to do.
    ImporterDeferredProcessing::Shutdown();
    ioLibrary.mAudioSourcePool = nullptr;
    ioLibrary.mImporterPool = nullptr;
    std::exchange(ioLibrary.mAudioSourceQueue, nullptr)->Flush(true);
    MetadataManager::Shutdown();

    XMP::Terminate();
    for (const char* const station : kStations)
        KRX::StationRegistry::DisposeStation(station);
}
} // namespace

KRX::Result Initialize()
{
    HoneywortSupport::Initialize();
    Chimeria::Initialize();

    Library& library = GetLibrary();
    const KRX::AutoLock lock(library.mModuleLock);
    if (library.mInitializeCount == 0)
        Start(library);
    ++library.mInitializeCount;
    return kKRNoError;
}

KRX::Result Shutdown()
{
    Library& library = GetLibrary();
    const KRX::AutoLock lock(library.mModuleLock);
    if (library.mInitializeCount == 0)
        return kKRNoError;

    if (--library.mInitializeCount == 0)
        Stop(library);
    HoneywortSupport::Shutdown();
    Chimeria::Shutdown();
    return kKRNoError;
}

void SetLoadImportersInSeparateProcess()
{
    sLoadImportersInSeparateProcess = true;
}

bool GetLoadImportersInSeparateProcess()
{
    return sLoadImportersInSeparateProcess;
}

void SetNotificationForImporterFrameCaching(FrameCachingNotification inNotification)
{
    sFrameCachingNotification = inNotification;
}

void NotifyFrameCached()
{
    if (const FrameCachingNotification notification = sFrameCachingNotification)
        notification();
}

KRX::Result ReadMetadataFromPath(const KRX::String& inPath, bool inAllowWrite, KWK::BinaryData& outPacket,
                                 bool& outWritable)
{
    const ReadMetadataFromPathFunction hook = sReadMetadataFromPathFunction;
    return (hook != nullptr ? hook : &MetadataManager::ReadMetadataFromPath)(inPath, inAllowWrite, outPacket,
                                                                             outWritable);
}

void SetReadMetadataFromPathFunction(ReadMetadataFromPathFunction inFunction)
{
    sReadMetadataFromPathFunction = inFunction;
}
} // namespace QLN::Pelorin
