#pragma once

#include "KRXFoundation/CriticalSection.h"
#include "KRXFoundation/File.h"
#include "Kestwick/FileManager.h"
#include "Src/Source/AudioSourceImpl.h"
#include "Src/Source/CacheFileNames.h"
#include "Tarnwell/FileService.h"

namespace QLN
{
inline constexpr KRX::Guid kAudioSourceFileImplImplementationID{"2B3E8874-FB0A-4C40-B874-1109724620A0"};

/// A source whose blocks live in a ".cfa" file, with a ".pek" of the same name beside it.
///
/// The .cfa has no header. It holds the blocks in order, each as one plane of 65,536 little-endian floats for every
/// channel. A pair is reused only if the .pek is complete and of this audio, and the .cfa has exactly the right size.
///
/// Unfinished files are the source's claim (see CacheFileClaim) from their making until a pass finishes them. A pass
/// that fails deletes their names at once, and goes on serving the blocks that it did until the source goes, which
/// gives their room back. The source deletes the files when it goes with files that a cancel has left, or that it
/// writes as it goes. New files take their whole room on the disk at once: a disk without it fails their making with
/// kKRDiskFull, and no block is written.
///
/// A subclass supplies the audio and the messages of the pass (CreateBlockSupplier, PostStarted, PostProgress,
/// PostFinished) and its GetIdentityGuid, and calls InitializeCache once it is constructed. [any thread]
class AudioSourceFileImpl
    : public KRX::Extends<AudioSourceImpl, TWL::IFileOwner, KWK::IOpenFileOwner, KRX::Self<AudioSourceFileImpl>>
{
public:
    static constexpr KRX::Guid kIID = kAudioSourceFileImplImplementationID;

    /// Reuses a finished pair, which makes the source complete, or claims a new one. While another pass makes the pair
    /// of the same audio, the source has none, and its own pass waits for that one. The preferred .cfa may be empty.
    /// A failure has been reported, and is the source's last result.
    KRX::Result InitializeCache(const KRX::String& inPreferredCachePath);

    void RegisterOwnedFiles(std::int32_t inClient) final;
    void UnregisterOwnedFiles(std::int32_t inClient, bool inDeleteFiles) final;
    KRX::String GetCacheFilePath() const final;
    KRX::Result GetCacheSizeOnDisk(std::uint64_t& outSize) const final;
    KRX::Result CopyCacheFiles(const KRX::String& inPath, const KRX::String& inNewPath) override;
    void UpdatePeakFileGuid() final;

    /// Closes the files and drops the cached blocks. The next read opens them again.
    void ReleaseFiles(const KRX::String& inPath) override;

    /// Starts over with a new pair if the old one has gone or changed.
    KRX::Result ReacquireFiles(const KRX::String& inPath) override;

    /// Waits for a running step, and drops the pass. A later pass gets a new pair.
    KRX::Result DeleteFiles(const KRX::String& inPath) override;

    KRX::Result CloseOpenFile(std::uint32_t inFileIndex) final;

protected:
    enum class CacheAllocation
    {
        /// The files have their full size from the start.
        kUpFront,

        /// The files are empty until the pass writes them, and go with the source unless it has finished them.
        /// Its PassRules must cover every block.
        kAsWritten,
    };

    /// The display name gives new files their name.
    AudioSourceFileImpl(const AudioSourceFormat& inFormat, const PassRules& inRules, KRX::String inDisplayName,
                        CacheAllocation inAllocation);
    ~AudioSourceFileImpl() override;

    const KRX::String& GetDisplayName() const { return mDisplayName; }

    void CloseFiles() final;

    /// The media file in whose folder a finished pair may lie; empty if there is none.
    virtual KRX::String GetMediaPath() const { return {}; }

    /// The folders to try for new files, from index 0 up to the first failure. Here, that of rendered audio.
    virtual KRX::Result GetCacheDirectory(std::uint32_t inIndex, KRX::String& outFolder) const;

    /// The .cfa that RegisterCacheFiles once recorded for this audio; empty if there is none.
    virtual KRX::String LookUpCacheFiles() const { return {}; }

private:
    /// Reads and prefetches have one each, so that neither waits for the other.
    struct ReadHandle
    {
        KRX::CriticalSection mLock;
        KRX::File mFile; ///< Guarded by mLock.
    };

    AudioSourceImplData LoadBlock(std::uint32_t inBlock, ReadPurpose inPurpose) final;
    KRX::Result BeginStoring() final;
    KRX::Result StoreBlock(const SNW::AudioBuffer& inBlock) final;
    KRX::Result CompleteFiles() final;
    void EndStoring() noexcept final;
    void DiscardFailedFiles() final;
    void MarkComplete() final;

    std::uint64_t GetBlockOffset(std::uint32_t inBlock) const;
    void TakeCachePath(KRX::String inPath, CacheFileClaim inClaim = {});
    CacheFileClaim TakeClaim();

    /// Whether the files are unfinished, and still those that the source made.
    bool HoldsClaim() const;

    /// False also if somebody has cleared the cache folder, and other audio has claimed the names since.
    bool OwnsCacheFiles() const;

    bool ValidateCacheFiles(const KRX::String& inCachePath) const;

    /// The same, and its .pek has every entry of the pass.
    bool IsWholePair(const KRX::String& inCachePath) const;
    KRX::String FindExistingCacheFiles(const KRX::String& inPreferredCachePath) const;
    /// Also registers them again; a failure to is reported.
    bool ReuseCacheFiles(const KRX::String& inCachePath);

    /// kKRInstanceBusy while another pass makes those of the same audio; then, and if it reuses a finished pair,
    /// there is no claim.
    KRX::Result CreateNewCacheFiles();
    KRX::Result ClaimFiles(const KRX::String& inFolder, CacheFileClaim& outClaim, KRX::String& outFound) const;
    KRX::Result CreateCacheFiles(CacheFileClaim inClaim);
    KRX::Result PreallocateCacheFiles(const KRX::String& inCachePath, const KRX::String& inPeakPath);
    KRX::Result DeleteCacheFiles();
    void DiscardAbandonedFiles();

    KRX::Result ReadBlock(std::uint32_t inBlock, ReadPurpose inPurpose, SNW::AudioBuffer& outBlock);
    KRX::Result ReadPlanes(const KRX::File& inFile, std::uint32_t inBlock, SNW::AudioBuffer& outBlock) const;
    std::shared_ptr<const KRX::File> GetFailedPassFile() const;
    KRX::Result OpenReadHandle(std::uint32_t inFileIndex);
    KRX::Result CloseReadHandle(std::uint32_t inFileIndex);
    void OpenReadHandles();
    void CloseReadHandles();

    const KRX::String mDisplayName;
    const CacheAllocation mAllocation;

    mutable std::mutex mPathLock; ///< A leaf.
    KRX::String mCachePath;       ///< Guarded by mPathLock.
    CacheFileClaim mClaim;        ///< Guarded by mPathLock. Held while the files are unfinished.

    /// Guarded by mPathLock. The .cfa of a failed pass, whose names are gone. No owner of open files may close it,
    /// since nothing could open it again.
    std::shared_ptr<const KRX::File> mFailedPassFile;

    /// The source has claimed or found a pair, and hasn't given it up.
    std::atomic<bool> mHasFiles = false;

    std::array<ReadHandle, 2> mReadHandles; ///< By ReadPurpose, which is also their index at the open-file manager.
    KRX::File mWriteFile;                   ///< Open during a pass. Guarded by being busy.
};
} // namespace QLN
