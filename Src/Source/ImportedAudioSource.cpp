#include "QLN/Inc/ImportedAudioSource.h"

#include "KRXFoundation/Directory.h"
#include "KRXFoundation/PathUtils.h"
#include "QLN/Inc/AudioMessages.h"
#include "Src/Source/CacheFileNames.h"
#include "Src/Source/MediaAudioSource.h"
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

class ImportedSource;
using ImportedSourceBase =
    MediaAudioSource<KRX::Extends<AudioSourceImpl, TWL::IFileOwner, KRX::Self<ImportedSource>>,
                     AudioPeakGenerationStarted, AudioPeakGenerationProgress, AudioPeakGenerationFinished>;

class ImportedSource final : public ImportedSourceBase
{
public:
    static constexpr KRX::Guid kIID{"F7F6EEB4-7868-46FA-8D47-FA54B5718452"};

    ImportedSource(const MediaAudioOrigin& inOrigin, const AudioStreamReader& inReader)
        : ImportedSourceBase(inOrigin, inReader.GetFormat(), kMediaPassRules), mReader(inReader)
    {
    }

    ~ImportedSource() override
    {
        try
        {
            // If the file is complete, another source was given the same preferred path, and these are its peaks.
            const auto peakFile = GetPeakFile();
            if (peakFile && (WasCancelled() || mPeaksHaveGaps) && !peakFile->ReadHeader(false, true))
                peakFile->DeleteFile();
        }
        catch (const std::exception&)
        {
            // A file that stays behind is incomplete, so nobody will take it.
        }
    }

    KRX::Result Initialize(const KRX::String& inPreferredPeakPath);

    KRX::Result GetAudio(const KWK::BinaryData&, SNW::AudioBuffer& ioBuffer, KRX::Time inStart, bool inNoCache) override
    {
        return ReadAudio(ioBuffer, inStart, !inNoCache);
    }

    bool IsComplete(bool inAllowOnDemand) const override
    {
        return sSuppressPeakFiles || AudioSourceImpl::IsComplete(inAllowOnDemand);
    }

    bool IsSequentialOnly() const override { return mReader.IsSequentialOnly(); }
    KRX::Time GetProcessedDuration() const override { return GetDuration(); }
    KRX::String GetCacheFilePath() const override { return GetPeakFilePath(); }

    /// The audio is there already, and peaks are built only in the background.
    KRX::Result ProcessNow(const KRX::InterfaceRef<KWK::IAbort>&, const KRX::ImmutableString&) override
    {
        return kKRNoError;
    }

    void RegisterOwnedFiles(std::int32_t inClient) override;
    void UnregisterOwnedFiles(std::int32_t inClient, bool inDeleteFiles) override;
    KRX::Result CopyCacheFiles(const KRX::String& inPath, const KRX::String& inNewPath) override;
    void UpdatePeakFileGuid() override;
    KRX::Result ReacquireFiles(const KRX::String& inPath) override;
    KRX::Result DeleteFiles(const KRX::String& inPath) override;

private:
    bool CanRenderOnDemand() const override { return true; }

    KRX::Result RenderBlockFromSource(std::int64_t inStartFrame, SNW::AudioBuffer& outBlock) override
    {
        return mReader.ReadAt(inStartFrame, outBlock);
    }

    KRX::Result CreateBlockSupplier(std::unique_ptr<AudioBlockSupplier>& outSupplier) override
    {
        outSupplier = std::make_unique<GapNotingSupplier>(mReader.CreateBlockSupplier(), mPeaksHaveGaps);
        return kKRNoError;
    }

    /// Peaks with gaps are drawn from memory. They aren't kept, so that the next source tries again.
    KRX::Result CompleteFiles() override { return mPeaksHaveGaps ? kKRNoError : AudioSourceImpl::CompleteFiles(); }

    void RegisterCacheFiles() override
    {
        if (!mPeaksHaveGaps)
            mOrigin.RegisterCacheFile(kPeakFileExtension, GetFrameRate(), GetPeakFilePath());
    }

    /// Null while peak files are suppressed.
    KRX::InterfaceRef<AudioPeakFile> GetPeakFileInUse() const { return sSuppressPeakFiles ? nullptr : GetPeakFile(); }

    KRX::Result SetUpPeakFile(const KRX::String& inPreferredPath);
    KRX::String FindPeakFile(const KRX::String& inPreferredPath) const;
    KRX::Result CreateNewPeakFile();

    const AudioStreamReader mReader;
    bool mPeaksHaveGaps = false; ///< Guarded by being busy.
};

KRX::Result ImportedSource::Initialize(const KRX::String& inPreferredPeakPath)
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

KRX::Result ImportedSource::SetUpPeakFile(const KRX::String& inPreferredPath)
{
    if (const KRX::String found = FindPeakFile(inPreferredPath); !found.empty() && AttachFinishedPeakFile(found))
    {
        MarkComplete();
        RegisterCacheFiles();
        return kKRSuccess;
    }
    if (MayOverwriteWithPeaks(inPreferredPath) && KRX::ResultSucceeded(CreatePeakFile(inPreferredPath)))
        return kKRSuccess;
    return CreateNewPeakFile();
}

KRX::String ImportedSource::FindPeakFile(const KRX::String& inPreferredPath) const
{
    const PeakFileIdentity identity = GetPeakFileIdentity();
    if (IsPeakFileValid(inPreferredPath, identity))
        return inPreferredPath;
    if (KRX::String registered = mOrigin.FindCacheFile(kPeakFileExtension, GetFrameRate());
        IsPeakFileValid(registered, identity))
        return registered;
    if (KRX::String remembered = FindPeakFilePath(identity); !remembered.empty())
        return remembered;

    const KRX::String mediaFolder = KRX::PathUtils::GetFullDirectoryPart(mOrigin.mMediaPath);
    for (const KRX::String& neighbour : KRX::Directory::GetContainedFilePaths(mediaFolder, kPeakFileExtension))
        if (IsPeakFileValid(neighbour, identity))
            return neighbour;
    return {};
}

KRX::Result ImportedSource::CreateNewPeakFile()
{
    for (std::uint32_t index = 0;; ++index)
    {
        KRX::String folder;
        if (const KRX::Result result = mOrigin.GetCacheDirectory(index, folder); KRX::ResultFailed(result))
            return result;

        // The whole pair is claimed, so that the peaks never come to lie beside a stray .cfa.
        const KRX::String peakPath = ClaimPeakFileName(folder, mOrigin.mName, GetFrameRate());
        if (!peakPath.empty() && KRX::ResultSucceeded(CreatePeakFile(peakPath)))
            return kKRSuccess;
    }
}

void ImportedSource::RegisterOwnedFiles(std::int32_t inClient)
{
    if (const auto peakFile = GetPeakFileInUse())
        TWL::GetTarnwell()->GetFileService()->RegisterFile(inClient, peakFile->GetPath(), this);
}

void ImportedSource::UnregisterOwnedFiles(std::int32_t inClient, bool inDeleteFiles)
{
    if (const auto peakFile = GetPeakFileInUse())
        TWL::GetTarnwell()->GetFileService()->UnregisterFile(inClient, peakFile->GetPath(), inDeleteFiles);
}

KRX::Result ImportedSource::CopyCacheFiles(const KRX::String&, const KRX::String& inNewPath)
{
    const auto peakFile = GetPeakFile();
    return peakFile ? peakFile->CopyTo(inNewPath, KRX::Guid()) : kKRNoPeakFile;
}

void ImportedSource::UpdatePeakFileGuid()
{
    if (const auto peakFile = GetPeakFileInUse())
        peakFile->UpdateGuid(KRX::Guid());
}

KRX::Result ImportedSource::ReacquireFiles(const KRX::String&)
{
    mReleaseRequested = false;
    if (sSuppressPeakFiles || IsPassUnderWay())
        return kKRSuccess;

    const BusyScope busy(*this);
    const KRX::String path = GetPeakFilePath();
    if (IsPassUnderWay() || IsPeakFileValid(path, GetPeakFileIdentity()))
        return kKRSuccess;

    ResetCacheState();
    CloseFiles();
    mPeaksHaveGaps = false;
    const KRX::Result result = SetUpPeakFile(path);
    if (KRX::ResultFailed(result))
        ReportError(result, {});
    return result;
}

/// Only stops the pass: peaks are small, and other projects may want them.
KRX::Result ImportedSource::DeleteFiles(const KRX::String&)
{
    HaltProcessing();
    const BusyScope busy(*this);
    AbandonPass();
    return kKRSuccess;
}
} // namespace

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
    auto source = KRX::MakeRef<ImportedSource>(origin, origin.MakeReader(inSource, inContext, inFrameRate));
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
