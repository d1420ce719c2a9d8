#include "Src/Source/ImportedAudioSource.h"

#include "KRXFoundation/Directory.h"
#include "KRXFoundation/PathUtils.h"
#include "Src/Source/CacheFileNames.h"
#include "Src/Source/PeakFileLookupCache.h"
#include "Src/TextUtils.h"
#include "Tarnwell/Tarnwell.h"

namespace QLN
{
namespace
{
constinit std::atomic<bool> sSuppressPeakFiles = false;

/// Whether new peaks may take that file's place. The path comes from a project, and could name anything.
bool MayOverwriteWithPeaks(const KRX::String& inPath)
{
    // Complete peaks beside a .cfa would vouch for audio that this source never wrote.
    return EqualsIgnoringCase(KRX::PathUtils::GetExtensionPart(inPath), kPeakFileExtension) &&
           KRX::PathUtils::ExistsOnDisk(inPath) &&
           !KRX::PathUtils::IsReadOnly(KRX::PathUtils::GetFullDirectoryPart(inPath)) &&
           !KRX::PathUtils::ExistsOnDisk(GetSiblingPath(inPath, kConformedAudioExtension));
}

/// Lets a pass go on over what can't be read, which is silence, and notes that it did.
class GapNotingSupplier final : public AudioBlockSupplier
{
public:
    GapNotingSupplier(std::unique_ptr<AudioBlockSupplier> inSupplier, bool& outHasGaps)
        : mSupplier(std::move(inSupplier)), mHasGaps(outHasGaps)
    {
        mHasGaps = false;
    }

    KRX::Result ReadNextBlock(SNW::AudioBuffer& outBlock) override
    {
        mHasGaps |= KRX::ResultFailed(mSupplier->ReadNextBlock(outBlock));
        return kKRNoError;
    }

private:
    const std::unique_ptr<AudioBlockSupplier> mSupplier;
    bool& mHasGaps;
};
} // namespace

ImportedAudioSourceImpl::ImportedAudioSourceImpl(const MediaAudioOrigin& inOrigin, const AudioStreamReader& inReader)
    : ImportedAudioSourceBase(inOrigin, inReader.GetFormat(), kMediaPassRules), mReader(inReader)
{
}

ImportedAudioSourceImpl::~ImportedAudioSourceImpl()
{
    try
    {
        // Unfinished peaks that nobody holds would otherwise wait for the next claim of their name.
        if (WasCancelled() || mPeaksHaveGaps)
            DeleteClaimedPeakFile();
    }
    catch (const std::exception&)
    {
        // A file that stays behind is incomplete, so nobody will take it.
    }
}

bool ImportedAudioSourceImpl::IsComplete(bool inAllowOnDemand) const
{
    return sSuppressPeakFiles || AudioSourceImpl::IsComplete(inAllowOnDemand);
}

KRX::Result ImportedAudioSourceImpl::CreateBlockSupplier(std::unique_ptr<AudioBlockSupplier>& outSupplier)
{
    outSupplier = std::make_unique<GapNotingSupplier>(mReader.CreateBlockSupplier(), mPeaksHaveGaps);
    return kKRNoError;
}

KRX::Result ImportedAudioSourceImpl::CompleteFiles()
{
    if (mPeaksHaveGaps)
        return kKRNoError;
    const KRX::Result result = AudioSourceImpl::CompleteFiles();
    if (KRX::ResultSucceeded(result))
        mClaim.Release();
    return result;
}

void ImportedAudioSourceImpl::DiscardFailedFiles()
{
    DeleteClaimedPeakFile();
}

void ImportedAudioSourceImpl::DeleteClaimedPeakFile()
{
    // The peaks that were gathered stay, so that the waveform of a failed pass still shows what it read.
    if (!mClaim)
        return;
    GetPeakFile()->Close();
    mClaim.RemoveFiles();
}

KRX::Result ImportedAudioSourceImpl::RegisterCacheFiles()
{
    return mPeaksHaveGaps ? kKRNoError
                          : mOrigin.RegisterCacheFile(kPeakFileExtension, GetFrameRate(), GetPeakFilePath());
}

KRX::InterfaceRef<AudioPeakFile> ImportedAudioSourceImpl::GetPeakFileInUse() const
{
    return sSuppressPeakFiles ? nullptr : GetPeakFile();
}

KRX::Result ImportedAudioSourceImpl::Initialize(const KRX::String& inPreferredPeakPath)
{
    if (const KRX::Result result = CheckFormat(); KRX::ResultFailed(result))
        return result;
    if (!mReader.CanStartAnywhere())
        return kKRUnspecifiedFailure;
    if (!sSuppressPeakFiles)
        return SetUpPeakFile(inPreferredPeakPath);

    MarkComplete();
    return kKRSuccess;
}

KRX::Result ImportedAudioSourceImpl::SetUpPeakFile(const KRX::String& inPreferredPath)
{
    if (const KRX::String found = FindPeakFile(inPreferredPath); UseFinishedPeakFile(found))
        return kKRSuccess;
    // A .pek that another source's pass is writing is left to it.
    if (CacheFileClaim claim; MayOverwriteWithPeaks(inPreferredPath) &&
                              KRX::ResultSucceeded(ClaimExistingPeakFile(inPreferredPath, claim)) &&
                              KRX::ResultSucceeded(CreateClaimedPeakFile(std::move(claim))))
        return kKRSuccess;

    // Peaks that another pass is making for the same audio are the pass's to wait for.
    const KRX::Result result = CreateNewPeakFile();
    return result == kKRInstanceBusy ? kKRSuccess : result;
}

bool ImportedAudioSourceImpl::UseFinishedPeakFile(const KRX::String& inPath)
{
    if (inPath.empty() || !AttachFinishedPeakFile(inPath))
        return false;
    MarkComplete();
    if (const KRX::Result result = RegisterCacheFiles(); KRX::ResultFailed(result))
        ReportError(result, GetStationName());
    return true;
}

KRX::Result ImportedAudioSourceImpl::BeginStoring()
{
    if (mClaim)
        return kKRNoError;

    // The source was made while another pass made peaks of the same audio, or its own were given up since.
    const KRX::Result result = CreateNewPeakFile();
    return result == kKRInstanceBusy || KRX::ResultSucceeded(result) ? result : kKRCacheFileWriteFailed;
}

KRX::String ImportedAudioSourceImpl::FindPeakFile(const KRX::String& inPreferredPath) const
{
    if (ValidatePeakFile(inPreferredPath))
        return inPreferredPath;
    if (KRX::String registered = mOrigin.FindCacheFile(kPeakFileExtension, GetFrameRate());
        ValidatePeakFile(registered))
        return registered;
    if (KRX::String remembered = FindPeakFilePath(GetPeakFileIdentity()); !remembered.empty())
        return remembered;
    return FindPeakFileInMediaFolder(KRX::PathUtils::GetFullDirectoryPart(mOrigin.mMediaPath));
}

bool ImportedAudioSourceImpl::ValidatePeakFile(const KRX::String& inPath) const
{
    return IsPeakFileValid(inPath, GetPeakFileIdentity());
}

KRX::String ImportedAudioSourceImpl::FindPeakFileInMediaFolder(const KRX::String& inFolder) const
{
    for (const KRX::String& neighbour : KRX::Directory::GetContainedFilePaths(inFolder, kPeakFileExtension))
        if (ValidatePeakFile(neighbour))
            return neighbour;
    return {};
}

KRX::Result ImportedAudioSourceImpl::GetPeakFileDirectory(std::uint32_t inIndex, KRX::String& outFolder) const
{
    return mOrigin.GetCacheDirectory(inIndex, outFolder);
}

KRX::Result ImportedAudioSourceImpl::CreateNewPeakFile()
{
    // What went wrong in the folders that were tried tells more than that there are no more of them.
    const PeakFileIdentity identity = GetPeakFileIdentity();
    const ClaimedAudio audio{identity, [this](const KRX::String& inPath) { return IsFinishedPeakFile(inPath); }};
    KRX::Result failure = kKRNoError;
    for (std::uint32_t index = 0;; ++index)
    {
        KRX::String folder;
        if (const KRX::Result result = GetPeakFileDirectory(index, folder); KRX::ResultFailed(result))
            return KRX::ResultFailed(failure) ? failure : result;

        // The whole pair is claimed, so that the peaks never come to lie beside a stray .cfa.
        CacheFileClaim claim;
        KRX::String found;
        const KRX::Result result = ClaimPeakFile(folder, mOrigin.mName, GetFrameRate(), audio, claim, found);
        if (result == kKRInstanceBusy)
            return result;
        if (!found.empty()) // If it changed since, a later try will tell.
            return UseFinishedPeakFile(found) ? kKRNoError : kKRInstanceBusy;
        if (KRX::ResultFailed(result))
            continue;
        failure = CreateClaimedPeakFile(std::move(claim));
        if (KRX::ResultSucceeded(failure))
            return kKRSuccess;
    }
}

KRX::Result ImportedAudioSourceImpl::CreateClaimedPeakFile(CacheFileClaim inClaim)
{
    // A failure lets the claim go: what it leaves at the path was there before, or is abandoned.
    const KRX::Result result = CreatePeakFile(inClaim.GetPath());
    if (KRX::ResultSucceeded(result))
        mClaim = std::move(inClaim);
    return result;
}

void ImportedAudioSourceImpl::RegisterOwnedFiles(std::int32_t inClient)
{
    if (const auto peakFile = GetPeakFileInUse())
        TWL::GetTarnwell()->GetFileService()->RegisterFile(inClient, peakFile->GetPath(), this);
}

void ImportedAudioSourceImpl::UnregisterOwnedFiles(std::int32_t inClient, bool inDeleteFiles)
{
    if (const auto peakFile = GetPeakFileInUse())
        TWL::GetTarnwell()->GetFileService()->UnregisterFile(inClient, peakFile->GetPath(), inDeleteFiles);
}

KRX::Result ImportedAudioSourceImpl::CopyCacheFiles(const KRX::String&, const KRX::String& inNewPath)
{
    const auto peakFile = GetPeakFile();
    return peakFile ? peakFile->CopyTo(inNewPath, KRX::Guid()) : kKRNoPeakFile;
}

void ImportedAudioSourceImpl::UpdatePeakFileGuid()
{
    if (const auto peakFile = GetPeakFileInUse())
        peakFile->UpdateGuid(KRX::Guid());
}

KRX::Result ImportedAudioSourceImpl::ReacquireFiles(const KRX::String&)
{
    mReleaseRequested = false;
    if (sSuppressPeakFiles || IsPassUnderWay())
        return kKRSuccess;

    const BusyScope busy(*this);
    const KRX::String path = GetPeakFilePath();
    if (IsPassUnderWay() || ValidatePeakFile(path))
        return kKRSuccess;

    ResetCacheState();
    CloseFiles();
    mPeaksHaveGaps = false;

    // Unfinished peaks of the source are made anew in their place, unless another claim has taken it meanwhile.
    mClaim.Release();
    const KRX::Result result = SetUpPeakFile(path);
    if (KRX::ResultFailed(result))
        ReportError(result, {});
    return result;
}

KRX::Result ImportedAudioSourceImpl::DeleteFiles(const KRX::String&)
{
    HaltProcessing();
    const BusyScope busy(*this);
    AbandonPass();

    // Unfinished peaks that no pass writes would keep every other pass of the same audio waiting for them.
    DeleteClaimedPeakFile();
    return kKRSuccess;
}

KRX::InterfaceRef<ImportedAudioSourceImpl> ImportedAudioSourceImpl::MakeInstance(const MediaAudioOrigin& inOrigin,
                                                                                 const AudioStreamReader& inReader)
{
    return KRX::MakeRef<ImportedAudioSourceImpl>(inOrigin, inReader);
}

KRX::Result ImportedAudioSource::Create(const KRX::InterfaceRef<SNW::IAudioSource>& inSource,
                                        const KWK::BinaryData& inContext, KRX::FrameRate inFrameRate,
                                        KRX::InterfaceRef<SNW::IAudioSource>& outSource,
                                        const KRX::String& inDisplayName, const KRX::Guid& inContentStateGuid,
                                        const KRX::Guid& inDocumentGuid, const KRX::String& inMediaPath,
                                        std::uint32_t inStreamIndex, const KRX::ImmutableString& inSourceStation)
{
    return CreateWithPeakFilePath(inSource, inContext, {}, inFrameRate, outSource, inDisplayName, inContentStateGuid,
                                  inDocumentGuid, inMediaPath, inStreamIndex, inSourceStation);
}

KRX::Result ImportedAudioSource::CreateWithPeakFilePath(
    const KRX::InterfaceRef<SNW::IAudioSource>& inSource, const KWK::BinaryData& inContext,
    const KRX::String& inPeakFilePath, KRX::FrameRate inFrameRate, KRX::InterfaceRef<SNW::IAudioSource>& outSource,
    const KRX::String& inDisplayName, const KRX::Guid& inContentStateGuid, const KRX::Guid& inDocumentGuid,
    const KRX::String& inMediaPath, std::uint32_t inStreamIndex, const KRX::ImmutableString& inSourceStation)
{
    const MediaAudioOrigin origin{inDisplayName, inContentStateGuid, inDocumentGuid,
                                  inMediaPath,   inStreamIndex,      inSourceStation};
    auto source = ImportedAudioSourceImpl::MakeInstance(origin, origin.MakeReader(inSource, inContext, inFrameRate));
    const KRX::Result result = source->Initialize(inPeakFilePath);
    if (KRX::ResultSucceeded(result))
        outSource = std::move(source);
    return result;
}

void SuppressPeakFileGeneration(bool inSuppress)
{
    sSuppressPeakFiles = inSuppress;
}

bool GetSuppressPeakFileGeneration()
{
    return sSuppressPeakFiles;
}
} // namespace QLN
