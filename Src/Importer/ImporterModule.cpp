/*
 * Provides what importer modules share: the lists of formats and capabilities, and the step that
 * turns a path or private data into an open importer. CreateMediaInfo picks a synthetic or a file
 * importer, lets the plug-in set up a source that has no private data yet, and then opens it.
 * Formats and capabilities are replaced and read under mLock, so a reader on another thread gets
 * the old set or the new one, never a mixture.
 */
#include "QLN/Inc/Importer/ImporterModule.h"

#include "QLN/Inc/Importer/FileImporter.h"
#include "QLN/Inc/Importer/IImporterInstance.h"
#include "SDK/ImporterProtocol.h"
#include "Src/Importer/SyntheticImporter.h"
#include "Src/TextUtils.h"
#include "Tarnwell/Tarnwell.h"

namespace QLN
{
namespace
{
/// Lets the plug-in choose the settings of a new importer, at the place where the user is working.
KRX::Result RunFirstSetup(Importer& ioImporter, KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                          KRX::String& ioPath)
{
    // A new source has no stream or track chosen yet, so the setup runs for the first of each. It
    // may change the private data, the dependencies and the path, and the opening that follows
    // uses them as they are then.
    constexpr std::uint32_t kFirstFileStream = 0;
    constexpr std::uint32_t kFirstTrack = 0;
    const TWL::ActivePosition position = GetActiveSequenceAndTime();
    return ioImporter.RunSetupOnTimeline(ioPrivateData, ioDependencies, kFirstFileStream, position.mSequence,
                                         position.mTime, kFirstTrack, ioPath);
}
} // namespace

ImporterModule::ImporterModule() = default;
ImporterModule::~ImporterModule() = default;

void ImporterModule::GetSupportedFileTypes(std::vector<FileDesc>& ioFormats) const
{
    const std::lock_guard lock(mLock);
    // Appended without clearing, so one vector can gather the formats of several modules.
    ioFormats.insert(ioFormats.end(), mFileDescs.begin(), mFileDescs.end());
}

void ImporterModule::GetSupportedInstanceStrings(std::vector<KRX::String>& ioInstanceStrings) const
{
    for (const FileDesc& format : GetFormats(*this))
        ioInstanceStrings.push_back(LongToString(format.mFileType));
}

KRX::Result ImporterModule::CreateMediaInfo(KRX::InterfaceRef<TWL::IMediaInfo>& outMediaInfo, KRX::String& ioPath,
                                            std::int32_t inFileType, KWK::BinaryData& ioPrivateData,
                                            TWL::DependencyMap& ioDependencies, KRX::FrameRate inVideoRate,
                                            KRX::FrameRate inAudioRate, const KRX::Rect& inFrameRect,
                                            KWK::PixelAspectRatio inPixelAspectRatio, bool inImportAsNumberedStills,
                                            bool& outHasMultipleSequences, bool inNoSetup, bool inForceFileImporter)
{
    // Private data that is already there counts as a finished setup, so the plug-in isn't asked
    // again.
    const bool needsSetup = HasSetup() && ioPrivateData.empty() && !inNoSetup;
    const auto setUpAndOpen = [&](Importer& ioImporter, const auto& inOpen)
    {
        if (needsSetup)
        {
            const KRX::Result result = RunFirstSetup(ioImporter, ioPrivateData, ioDependencies, ioPath);
            // A declined setup is tested by itself, as it need not count as a failure. Either way
            // nothing is opened and outMediaInfo stays as it was.
            if (KRX::ResultFailed(result) || result == kKRDeclined)
                return result;
        }
        const KRX::Result result = inOpen();
        // Handed out only after a successful open, so the caller never gets an importer that
        // failed halfway.
        if (KRX::ResultSucceeded(result))
            outMediaInfo = &ioImporter;
        return result;
    };

    const ImportSettings settings{inVideoRate, inAudioRate, inFrameRect, inPixelAspectRatio};
    // With inForceFileImporter even a synthetic module takes the file branch below.
    if (IsSynthetic() && !inForceFileImporter)
    {
        const auto importer = SyntheticImporter::Create(this, inFileType, settings);
        return setUpAndOpen(*importer, [&] { return importer->Open(ioPrivateData, ioDependencies); });
    }

    const auto importer = FileImporter::Create(this, inFileType, settings, inImportAsNumberedStills);
    // The setup runs before Open, so the instance must know the path by now, or the plug-in would
    // be shown the module's title in its place.
    if (needsSetup)
        importer->GetInstance(0)->SetPath(ioPath);
    return setUpAndOpen(*importer,
                        [&] { return importer->Open(ioPath, outHasMultipleSequences, ioPrivateData, ioDependencies); });
}

KRX::Result ImporterModule::ReattachAccelerator(const KRX::String& inFirstPath, const KRX::String& inSecondPath)
{
    // The record borrows the characters of both strings, which outlive the call.
    AcceleratorPathsRecord paths{inFirstPath.c_str(), inSecondPath.c_str()};
    return Importer::ImporterErrorToKRXResult(CallStatic(kImportCallRelinkAccelerator, &paths, nullptr));
}

bool ImporterModule::SelectorIsStatic(std::int32_t inSelector) const
{
    // ImporterInstance::CallSelector goes by this answer. A selector that isn't listed is sent to
    // an instance, so a new one that works without an instance has to be added here.
    switch (inSelector)
    {
    case kImportCallStartup:
    case kImportCallShutdown:
    case kImportCallEnumerateFormat:
    case kImportCallProbeVersion7:
    case kImportCallProbeVersion8:
    case kImportCallRunSettings:
    case kImportCallRemoveMediaFile:
    case kImportCallRelinkAccelerator:
    case kImportCallListCodecSubtypes:
        return true;
    default:
        return false;
    }
}

ImporterCapabilities ImporterModule::GetCapabilities() const
{
    const std::lock_guard lock(mLock);
    return mCapabilities;
}

void ImporterModule::SetCapabilities(const ImporterCapabilities& inCapabilities)
{
    const std::lock_guard lock(mLock);
    mCapabilities = inCapabilities;
}

void ImporterModule::SetFileDescs(std::vector<FileDesc> inFormats)
{
    const std::lock_guard lock(mLock);
    // Moved in, so the lock isn't held while a whole list is copied.
    mFileDescs = std::move(inFormats);
}

void ImporterModule::RegisterAcceleratorHandler()
{
    // An empty name means that there is no handler to register.
    if (const KRX::String name = GetAcceleratorHandlerName(); !name.empty())
        MediaAcceleratorDatabase::RegisterAcceleratorHandler(name, this);
}
} // namespace QLN
