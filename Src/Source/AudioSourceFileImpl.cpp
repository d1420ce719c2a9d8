#include "Src/Source/AudioSourceFileImpl.h"

#include "KRXFoundation/Directory.h"
#include "KRXFoundation/PathUtils.h"
#include "Src/Source/CacheFileNames.h"
#include "Src/Source/PeakFileLookupCache.h"
#include "Tarnwell/Tarnwell.h"

#include <bit>

namespace QLN
{
namespace
{
static_assert(std::endian::native == std::endian::little, "samples go to the disk as they lie in memory");

constexpr std::size_t kPlaneByteCount = kAudioBlockFrameCount * sizeof(float);
} // namespace

AudioSourceFileImpl::AudioSourceFileImpl(const AudioSourceFormat& inFormat, const PassRules& inRules,
                                         KRX::String inDisplayName, CacheAllocation inAllocation)
    : Extends(inFormat, inRules), mDisplayName(std::move(inDisplayName)), mAllocation(inAllocation)
{
}

AudioSourceFileImpl::~AudioSourceFileImpl()
{
    CloseReadHandles();
    try
    {
        DiscardAbandonedFiles();
    }
    catch (const std::exception&)
    {
        // Files that stay behind are incomplete, so nobody will take them.
    }
}

std::uint64_t AudioSourceFileImpl::GetBlockOffset(std::uint32_t inBlock) const
{
    return std::uint64_t{inBlock} * GetChannelCount() * kPlaneByteCount;
}

KRX::String AudioSourceFileImpl::GetCacheFilePath() const
{
    const std::lock_guard lock(mPathLock);
    return mCachePath;
}

void AudioSourceFileImpl::TakeCachePath(KRX::String inPath, CacheFileClaim inClaim)
{
    {
        // A claim that is replaced goes after the lock.
        const std::lock_guard lock(mPathLock);
        mCachePath = std::move(inPath);
        std::swap(mClaim, inClaim);
        mFailedPassFile = nullptr;
    }
    CloseReadHandles();
    mHasFiles = true;
}

CacheFileClaim AudioSourceFileImpl::TakeClaim()
{
    const std::lock_guard lock(mPathLock);
    return std::exchange(mClaim, {});
}

bool AudioSourceFileImpl::HoldsClaim() const
{
    const std::lock_guard lock(mPathLock);
    return mClaim.StillNamesClaimedFile();
}

bool AudioSourceFileImpl::OwnsCacheFiles() const
{
    if (!mHasFiles)
        return false;
    if (const std::lock_guard lock(mPathLock); mClaim)
        return mClaim.StillNamesClaimedFile();

    // The identity comes from the peak file, since the destructor can't ask a subclass any more.
    const PeakFileIdentity identity = GetPeakFile()->GetExpectedIdentity();
    const auto onDisk = KRX::MakeRef<AudioPeakFile>(GetPeakFilePath(), identity)->ReadHeader(false, false);
    return !onDisk || *onDisk == identity;
}

// Finding and making the files

KRX::Result AudioSourceFileImpl::InitializeCache(const KRX::String& inPreferredCachePath)
{
    KRX::Result result = CheckFormat();
    if (KRX::ResultSucceeded(result) && !ReuseCacheFiles(FindExistingCacheFiles(inPreferredCachePath)))
        result = CreateNewCacheFiles();

    // Files that another pass is making for the same audio are the pass's to wait for.
    if (KRX::ResultSucceeded(result) || result == kKRInstanceBusy)
        return kKRSuccess;

    ReportError(result, GetStationName());
    return result;
}

bool AudioSourceFileImpl::ValidateCacheFiles(const KRX::String& inCachePath) const
{
    KRX::File file;
    return KRX::ResultSucceeded(file.Open(inCachePath)) && file.SizeOnDisk() == GetBlockOffset(GetBlockCount()) &&
           IsPeakFileValid(GetSiblingPath(inCachePath, kPeakFileExtension), GetPeakFileIdentity());
}

bool AudioSourceFileImpl::IsWholePair(const KRX::String& inCachePath) const
{
    return ValidateCacheFiles(inCachePath) && IsFinishedPeakFile(GetSiblingPath(inCachePath, kPeakFileExtension));
}

KRX::String AudioSourceFileImpl::FindExistingCacheFiles(const KRX::String& inPreferredCachePath) const
{
    if (ValidateCacheFiles(inPreferredCachePath))
        return inPreferredCachePath;
    if (KRX::String registered = LookUpCacheFiles(); ValidateCacheFiles(registered))
        return registered;

    if (const KRX::String peakPath = FindPeakFilePath(GetPeakFileIdentity()); !peakPath.empty())
        if (KRX::String remembered = GetSiblingPath(peakPath, kConformedAudioExtension); ValidateCacheFiles(remembered))
            return remembered;

    if (const KRX::String mediaPath = GetMediaPath(); !mediaPath.empty())
        for (const KRX::String& neighbour : KRX::Directory::GetContainedFilePaths(
                 KRX::PathUtils::GetFullDirectoryPart(mediaPath), kConformedAudioExtension))
            if (ValidateCacheFiles(neighbour))
                return neighbour;
    return {};
}

bool AudioSourceFileImpl::ReuseCacheFiles(const KRX::String& inCachePath)
{
    if (inCachePath.empty() || !AttachFinishedPeakFile(GetSiblingPath(inCachePath, kPeakFileExtension)))
        return false;

    TakeCachePath(inCachePath);
    OpenReadHandles();
    MarkComplete();
    if (const KRX::Result result = RegisterCacheFiles(); KRX::ResultFailed(result))
        ReportError(result, GetStationName());
    return true;
}

KRX::Result AudioSourceFileImpl::GetCacheDirectory(std::uint32_t inIndex, KRX::String& outFolder) const
{
    if (inIndex != 0)
        return kKRUnspecifiedFailure;
    return TWL::GetTarnwell()->GetApplicationSettings()->GetDirectory(TWL::DirectoryKind::kRenderedAudio, outFolder);
}

KRX::Result AudioSourceFileImpl::CreateNewCacheFiles()
{
    // The folder that ends the search has nothing to do with it, and would hide why the folders before it failed.
    bool wasDiskFull = false;
    for (std::uint32_t index = 0;; ++index)
    {
        KRX::String folder;
        if (const KRX::Result result = GetCacheDirectory(index, folder); KRX::ResultFailed(result))
            return wasDiskFull ? kKRDiskFull : result;

        CacheFileClaim claim;
        KRX::String found;
        KRX::Result result = ClaimFiles(folder, claim, found);
        if (result == kKRInstanceBusy)
            return result;
        if (!found.empty())
            return ReuseCacheFiles(found) ? kKRNoError : kKRInstanceBusy; // It changed since: a later try will tell.
        if (KRX::ResultSucceeded(result))
            result = CreateCacheFiles(std::move(claim));
        if (KRX::ResultSucceeded(result))
            return kKRSuccess;
        wasDiskFull = wasDiskFull || result == kKRDiskFull;
    }
}

KRX::Result AudioSourceFileImpl::ClaimFiles(const KRX::String& inFolder, CacheFileClaim& outClaim,
                                            KRX::String& outFound) const
{
    // Files that are reserved whole have a .pek that names their audio from the start. Those written as they go say
    // nothing until they are finished, so other audio would seem to be this audio, and be waited for.
    if (mAllocation == CacheAllocation::kAsWritten)
        return ClaimCacheFiles(inFolder, mDisplayName, GetFrameRate(), outClaim);

    const PeakFileIdentity identity = GetPeakFileIdentity();
    const ClaimedAudio audio{identity, [this](const KRX::String& inPath) { return IsWholePair(inPath); }};
    return ClaimCacheFiles(inFolder, mDisplayName, GetFrameRate(), audio, outClaim, outFound);
}

KRX::Result AudioSourceFileImpl::CreateCacheFiles(CacheFileClaim inClaim)
{
    KRX::String cachePath = inClaim.GetPath();
    const KRX::String peakPath = GetSiblingPath(cachePath, kPeakFileExtension);
    if (mAllocation == CacheAllocation::kAsWritten)
    {
        AttachPeakFile(peakPath);
    }
    else if (const KRX::Result result = PreallocateCacheFiles(cachePath, peakPath); KRX::ResultFailed(result))
    {
        inClaim.RemoveFiles();
        return result == kKRDiskFull ? kKRDiskFull : kKRCacheFileCreateFailed;
    }
    TakeCachePath(std::move(cachePath), std::move(inClaim));
    return kKRNoError;
}

KRX::Result AudioSourceFileImpl::PreallocateCacheFiles(const KRX::String& inCachePath, const KRX::String& inPeakPath)
{
    // The .pek's header comes first, since it tells other claimants of the name whose audio the pair is for.
    KRX::Result result = CreatePeakFile(inPeakPath);
    KRX::File file;
    if (KRX::ResultSucceeded(result))
        result = file.Open(inCachePath, KRX::FileAccess::kWrite);
    if (KRX::ResultSucceeded(result))
        result = file.Reserve(GetBlockOffset(GetBlockCount()));
    return result;
}

// Reading

AudioSourceImpl::AudioSourceImplData AudioSourceFileImpl::LoadBlock(std::uint32_t inBlock, ReadPurpose inPurpose)
{
    if (inBlock >= GetBlocksDone())
        return AudioSourceImpl::LoadBlock(inBlock, inPurpose);

    auto block = std::make_shared<SNW::AudioBuffer>(GetChannelCount(), kAudioBlockFrameCount);

    // If the source has started over meanwhile, the samples may be those of a new, empty file.
    if (KRX::ResultFailed(ReadBlock(inBlock, inPurpose, *block)) || inBlock >= GetBlocksDone())
        return AudioSourceImpl::LoadBlock(inBlock, inPurpose);
    return {std::move(block), kBlockPriorityFromFile};
}

KRX::Result AudioSourceFileImpl::ReadBlock(std::uint32_t inBlock, ReadPurpose inPurpose, SNW::AudioBuffer& outBlock)
{
    if (const auto failedPassFile = GetFailedPassFile())
        return ReadPlanes(*failedPassFile, inBlock, outBlock);

    const auto fileIndex = static_cast<std::uint32_t>(inPurpose);
    ReadHandle& handle = mReadHandles[fileIndex];
    const KRX::AutoLock lock(handle.mLock);
    const KRX::Result result = OpenReadHandle(fileIndex);
    return KRX::ResultSucceeded(result) ? ReadPlanes(handle.mFile, inBlock, outBlock) : result;
}

KRX::Result AudioSourceFileImpl::ReadPlanes(const KRX::File& inFile, std::uint32_t inBlock,
                                            SNW::AudioBuffer& outBlock) const
{
    KRX::Result result = kKRNoError;
    for (std::uint32_t channel = 0; channel < GetChannelCount() && KRX::ResultSucceeded(result); ++channel)
        result = inFile.ReadAt(GetBlockOffset(inBlock) + channel * kPlaneByteCount, outBlock.GetChannel(channel).data(),
                               kPlaneByteCount);
    return result;
}

std::shared_ptr<const KRX::File> AudioSourceFileImpl::GetFailedPassFile() const
{
    const std::lock_guard lock(mPathLock);
    return mFailedPassFile;
}

KRX::Result AudioSourceFileImpl::OpenReadHandle(std::uint32_t inFileIndex)
{
    ReadHandle& handle = mReadHandles[inFileIndex];
    const KRX::AutoLock lock(handle.mLock);
    if (handle.mFile.IsOpen())
    {
        KWK::FileManager::TouchOpenFile(*this, inFileIndex);
        return kKRNoError;
    }

    if (!OwnsCacheFiles())
        return kKRFileNotFound;
    const KRX::String path = GetCacheFilePath();
    const KRX::Result result = handle.mFile.Open(path);
    if (KRX::ResultSucceeded(result))
        KWK::FileManager::RegisterOpenFile(*this, path, inFileIndex, 1);
    return result;
}

KRX::Result AudioSourceFileImpl::CloseReadHandle(std::uint32_t inFileIndex)
{
    ReadHandle& handle = mReadHandles[inFileIndex];
    const KRX::AutoLock lock(handle.mLock);
    if (!handle.mFile.IsOpen())
        return kKRUnspecifiedFailure;

    handle.mFile.Close();
    KWK::FileManager::UnregisterOpenFile(*this, inFileIndex);
    return kKRNoError;
}

void AudioSourceFileImpl::OpenReadHandles()
{
    for (std::uint32_t fileIndex = 0; fileIndex < mReadHandles.size(); ++fileIndex)
        OpenReadHandle(fileIndex);
}

void AudioSourceFileImpl::CloseReadHandles()
{
    for (std::uint32_t fileIndex = 0; fileIndex < mReadHandles.size(); ++fileIndex)
        CloseReadHandle(fileIndex);
}

KRX::Result AudioSourceFileImpl::CloseOpenFile(std::uint32_t inFileIndex)
{
    if (inFileIndex >= mReadHandles.size())
        return kKRUnspecifiedFailure;
    const std::unique_lock lock(mReadHandles[inFileIndex].mLock, std::try_to_lock);
    return lock ? CloseReadHandle(inFileIndex) : kKRUnspecifiedFailure;
}

// Writing

KRX::Result AudioSourceFileImpl::BeginStoring()
{
    if (!HoldsClaim())
    {
        // Room that the disk lacks, and another pass of the same audio, tell more than that files can't be written.
        const KRX::Result result = CreateNewCacheFiles();
        if (result == kKRDiskFull || result == kKRInstanceBusy)
            return result;
        if (KRX::ResultFailed(result))
            return kKRCacheFileWriteFailed;
        if (IsComplete(false))
            return kKRNoError;
    }
    if (KRX::ResultFailed(mWriteFile.Open(GetCacheFilePath(), KRX::FileAccess::kWrite)))
        return kKRCacheFileWriteFailed;
    OpenReadHandles();
    return kKRNoError;
}

KRX::Result AudioSourceFileImpl::StoreBlock(const SNW::AudioBuffer& inBlock)
{
    for (std::uint32_t channel = 0; channel < GetChannelCount(); ++channel)
        if (KRX::ResultFailed(mWriteFile.Write(inBlock.GetChannel(channel).data(), kPlaneByteCount)))
            return kKRCacheFileWriteFailed;
    return kKRNoError;
}

KRX::Result AudioSourceFileImpl::CompleteFiles()
{
    // The .pek vouches for the .cfa, so it is finished only when the last write is known to have gone well.
    if (KRX::ResultFailed(mWriteFile.Close()))
        return kKRCacheFileWriteFailed;
    const KRX::Result result = AudioSourceImpl::CompleteFiles();
    if (KRX::ResultSucceeded(result))
        TakeClaim().Release();
    return result;
}

void AudioSourceFileImpl::EndStoring() noexcept
{
    mWriteFile = KRX::File();
}

void AudioSourceFileImpl::DiscardFailedFiles()
{
    // Nobody may take the files for anything, so their names go at once. The blocks that were done, and their peaks,
    // can still be had, whatever becomes of the read handles.
    CacheFileClaim claim = TakeClaim();
    if (!claim)
        return;
    mHasFiles = false;
    GetPeakFile()->Close();
    auto failedPassFile = std::make_shared<const KRX::File>(claim.RemoveNames());
    const std::lock_guard lock(mPathLock);
    mFailedPassFile = std::move(failedPassFile);
}

void AudioSourceFileImpl::MarkComplete()
{
    AudioSourceImpl::MarkComplete();

    // Blocks that were rendered on demand are cached as dear, and are cheap to read now.
    if (CanRenderOnDemand())
        PurgeBlockCache();
}

// Owning the files

void AudioSourceFileImpl::RegisterOwnedFiles(std::int32_t inClient)
{
    const auto fileService = TWL::GetTarnwell()->GetFileService();
    for (const KRX::String& path : {GetCacheFilePath(), GetPeakFilePath()})
        if (!path.empty())
            fileService->RegisterFile(inClient, path, this);
}

void AudioSourceFileImpl::UnregisterOwnedFiles(std::int32_t inClient, bool inDeleteFiles)
{
    const auto fileService = TWL::GetTarnwell()->GetFileService();
    for (const KRX::String& path : {GetCacheFilePath(), GetPeakFilePath()})
        if (!path.empty())
            fileService->UnregisterFile(inClient, path, inDeleteFiles);
}

KRX::Result AudioSourceFileImpl::GetCacheSizeOnDisk(std::uint64_t& outSize) const
{
    std::uint64_t peakFileSize = 0;
    AudioSourceImpl::GetCacheSizeOnDisk(peakFileSize);
    outSize = GetBlockOffset(GetBlockCount()) + peakFileSize;
    return kKRSuccess;
}

KRX::Result AudioSourceFileImpl::CopyCacheFiles(const KRX::String&, const KRX::String& inNewPath)
{
    // A pass that ended between the two copies would pair a partial .cfa with a complete .pek.
    const BusyScope busy(*this);
    const auto peakFile = GetPeakFile();
    if (!peakFile)
        return kKRNoPeakFile;
    if (const KRX::Result result = KRX::File::Copy(GetCacheFilePath(), inNewPath); KRX::ResultFailed(result))
        return result;

    KRX::String peakPath = KRX::PathUtils::GetFullDirectoryPart(inNewPath) +
                           KRX::PathUtils::RemoveIllegalFileNameCharacters(KRX::PathUtils::GetFilePart(inNewPath));
    const KRX::Result result = peakFile->CopyTo(peakPath.append(kPeakFileExtension), GetIdentityGuid());
    if (KRX::ResultFailed(result))
        KRX::File::Delete(inNewPath);
    return result;
}

void AudioSourceFileImpl::UpdatePeakFileGuid()
{
    // A file that is still empty has no GUID.
    if (OwnsCacheFiles() && (mAllocation == CacheAllocation::kUpFront || IsComplete(false)))
        GetPeakFile()->UpdateGuid(GetIdentityGuid());
}

void AudioSourceFileImpl::CloseFiles()
{
    CloseReadHandles();
    AudioSourceImpl::CloseFiles();
}

void AudioSourceFileImpl::ReleaseFiles(const KRX::String&)
{
    CloseFiles();
}

KRX::Result AudioSourceFileImpl::ReacquireFiles(const KRX::String&)
{
    // A pass under way never let go of its files. It is asked first, so that its step needn't be waited for.
    if (IsPassUnderWay())
        return kKRSuccess;
    const BusyScope busy(*this);
    if (IsPassUnderWay() || GetBlocksDone() == 0 || ValidateCacheFiles(GetCacheFilePath()))
        return kKRSuccess;

    if (HoldsClaim())
        DeleteCacheFiles();
    mHasFiles = false;
    ResetCacheState();
    CloseFiles();
    const KRX::Result result = CreateNewCacheFiles();
    if (result == kKRInstanceBusy)
        return kKRSuccess;
    if (KRX::ResultFailed(result))
        ReportError(result, GetStationName());
    return result;
}

KRX::Result AudioSourceFileImpl::DeleteFiles(const KRX::String&)
{
    HaltProcessing();
    const BusyScope busy(*this);
    AbandonPass();
    ResetCacheState();
    CloseFiles();
    return DeleteCacheFiles();
}

KRX::Result AudioSourceFileImpl::DeleteCacheFiles()
{
    std::shared_ptr<const KRX::File> failedPassFile;
    {
        // It goes after the lock, and gives its room back.
        const std::lock_guard lock(mPathLock);
        failedPassFile.swap(mFailedPassFile);
    }
    if (!OwnsCacheFiles())
        return kKRSuccess;

    // Even if they can't be deleted they are given up, since a later pass must not write under a complete .pek.
    mHasFiles = false;
    const auto peakFile = GetPeakFile();
    if (CacheFileClaim claim = TakeClaim())
    {
        // The claim removes them, the .pek first: while the locked .cfa has the name, the .pek can be nobody else's.
        peakFile->Close();
        peakFile->ClearEntries();
        return KRX::ResultFailed(claim.RemoveFiles()) ? kKRUnspecifiedFailure : kKRSuccess;
    }
    if (KRX::ResultFailed(KRX::File::Delete(GetCacheFilePath())))
        return kKRUnspecifiedFailure;
    peakFile->DeleteFile();
    return kKRSuccess;
}

void AudioSourceFileImpl::DiscardAbandonedFiles()
{
    if (WasCancelled() || (mAllocation == CacheAllocation::kAsWritten && !AudioSourceImpl::IsComplete(false)))
        DeleteCacheFiles();
}
} // namespace QLN
