#pragma once

#include "KRXFoundation/Implements.h"
#include "Kestwick/ISource.h"
#include "Sonwright/AudioSource.h"
#include "Src/Source/AudioBlocks.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace KWK
{
template <class Data>
class MediaVector;
}

namespace TWL
{
class IFileOwner;
}

namespace QLN
{
class AudioPeakFile;
class AudioSourceQueue;
struct PeakFileIdentity;

inline constexpr KRX::Guid kAudioSourceImplImplementationID{"CA1988F2-F106-4288-A4A8-799AE1809B0B"};

enum class StepResult : std::int32_t
{
    kAborted = -2,
    kFailed = -1, ///< Reported already; the source's last result says why.
    kDone = 0,
    kMore = 1,
    kWaiting = 2, ///< Another pass holds the files: nothing was done, and a later step tries again.
};

struct AudioSourceFormat
{
    SNW::ChannelType mChannelType = SNW::ChannelType::kMono;
    KRX::FrameRate mFrameRate;
    KRX::Time mDuration;
};

/// Gives one pass its audio. It lives as long as the pass, and is used by one thread at a time.
class AudioBlockSupplier
{
public:
    virtual ~AudioBlockSupplier() = default;

    /// Fills the whole buffer with the next block, the first time with block 0. A failure fails the pass.
    virtual KRX::Result ReadNextBlock(SNW::AudioBuffer& outBlock) = 0;

    /// False if there is no audio left for the block that would come next: the pass stores silence in its place. So
    /// it is for resampled audio without a single frame.
    virtual bool HasNextBlock() const { return true; }
};

/// Where the kinds of pass differ.
struct PassRules
{
    /// Gets the messages and errors for which the caller names no station.
    const char* mStation = "";

    /// The least time from one progress message to the next.
    std::chrono::milliseconds mProgressInterval{0};

    /// An abort drops the pass, so that the next step begins anew. Otherwise the next step goes on with it.
    bool mStartsOverAfterAbort = false;

    /// The pass also covers a last block that lies wholly past the end.
    bool mCoversEveryBlock = false;
};

/// The base of the sources that the editor gets for a clip: audio in cached blocks, and a pass that goes over those
/// blocks once, a step for each, to build the peak file and whatever else a subclass stores.
///
/// The files become complete in the last step of a pass that has read and stored every block, and in no other way.
/// The hooks of a pass are called with the source busy, so never two at once; those of the reads, on any thread.
/// [any thread]
class AudioSourceImpl
    : public KRX::Implements<KWK::ISource, SNW::IAsyncAudioSource, SNW::IAudioSource, SNW::IAudioSourceFile,
                             KRX::Self<AudioSourceImpl>, KRX::IWeakReferenceCapable>
{
public:
    static constexpr KRX::Guid kIID = kAudioSourceImplImplementationID;

    KRX::Time GetDuration() const final { return mFormat.mDuration; }
    KWK::SourceKind GetSourceKind() const final { return KWK::SourceKind::kTimed; }
    KRX::FrameRate GetFrameRate() const final { return mFormat.mFrameRate; }
    SNW::ChannelType GetChannelType() const final { return mFormat.mChannelType; }
    SNW::SampleType GetSampleType() const final { return SNW::SampleType::kFloat32; }
    KRX::InterfaceRef<SNW::IAudioWaveform> CreateAudioWaveform() final;

    /// A block that can't be loaded is silence for this call, and isn't cached. Always succeeds.
    KRX::Result GetAudio(const KWK::BinaryData& inContext, SNW::AudioBuffer& ioBuffer, KRX::Time inStart,
                         bool inNoCache) override;
    void PrefetchAudio(KRX::Time inStart, std::uint32_t inFrameCount) final;
    KRX::Result GetCachedAudio(KRX::Time inStart, SNW::AudioBuffer& ioBuffer) final;
    KRX::Result GetCachedAudioConcurrent(KRX::Time inStart, SNW::AudioBuffer& ioBuffer) final;
    KRX::Result LoadAudio(KRX::Time inStart, SNW::AudioBuffer& ioBuffer) final;

    bool IsComplete(bool inAllowOnDemand) const override;
    KRX::Result GetLastResult() const final { return mLastResult; }
    KRX::Time GetProcessedDuration() const override { return GetAvailableDuration(); }
    KRX::String GetPeakFilePath() const final;
    KRX::Result GetCacheSizeOnDisk(std::uint64_t& outSize) const override;

    /// A source that is complete stays so, and stays readable.
    KRX::Result StartProcessing() final;
    KRX::Result HaltProcessing() final;
    KRX::Result StartProcessingFirst() final;
    void PrioritizeProcessing() final;
    KRX::Result ProcessNow(const KRX::InterfaceRef<KWK::IAbort>& inAbort,
                           const KRX::ImmutableString& inStation) override;

    /// Does at most one block of the pass. While another thread is in a step, it sleeps a moment and answers kMore;
    /// while another pass holds the files, kWaiting.
    /// On a complete source it only posts the closing messages again. An empty station stands for the usual one.
    StepResult ProcessStep(bool inAbort, const KRX::ImmutableString& inStation);

    /// Calls CancelProcessing, unless a step is running.
    void CancelUnlessBusy();

    bool IsStopRequested() const { return mStopRequested; }

    /// Null unless a pass has to read its stream from front to back. Then passes over that stream hold it in turn, for
    /// the whole pass, since side by side each would rewind the stream for every block of the other.
    virtual std::shared_ptr<std::mutex> GetSequentialTurn() const { return nullptr; }

    /// As far as the pass has come: audio and peaks can be had up to there.
    KRX::Time GetAvailableDuration() const;

    /// How often that duration has shrunk, as it does when a pass starts over. What was read meanwhile may be silence.
    std::uint32_t GetSetbackCount() const;

    std::uint32_t GetChannelCount() const { return SNW::GetChannelCountForChannelType(mFormat.mChannelType); }

    /// The duration in whole blocks, and one more.
    std::uint32_t GetBlockCount() const { return mBlockCount; }

    /// Null if the source has none.
    KRX::InterfaceRef<AudioPeakFile> GetPeakFile() const;

protected:
    struct AudioSourceImplData
    {
        SharedAudioBufferRef mBuffer; ///< Null if the block could not be loaded.
        KWK::CachePriority mPriority = kBlockPriorityFromFile;
    };

    enum class ReadPurpose : std::uint32_t
    {
        kPrefetch = 0,
        kRead = 1,
    };

    /// Keeps steps, cancels and changes of the files apart.
    class BusyScope
    {
    public:
        explicit BusyScope(AudioSourceImpl& ioSource); ///< Waits for its turn.
        BusyScope(AudioSourceImpl& ioSource, std::try_to_lock_t);
        ~BusyScope();

        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

        explicit operator bool() const { return mHeld; }

    private:
        std::atomic<bool>& mBusy;
        const bool mHeld;
    };

    AudioSourceImpl(const AudioSourceFormat& inFormat, const PassRules& inRules);
    ~AudioSourceImpl() override;

    // What the audio is.

    virtual std::uint32_t GetStreamIndex() const { return 0; }
    virtual KRX::Guid GetIdentityGuid() const { return {}; }

    // Hooks of the reads.

    /// Whether blocks that the pass hasn't reached can be read all the same.
    virtual bool CanRenderOnDemand() const { return false; }

    /// Fills such a block. Called only if CanRenderOnDemand.
    virtual KRX::Result RenderBlockFromSource(std::int64_t inStartFrame, SNW::AudioBuffer& outBlock);

    /// Fetches a block that isn't cached. Here, by rendering it.
    virtual AudioSourceImplData LoadBlock(std::uint32_t inBlock, ReadPurpose inPurpose);

    // Hooks of the pass, in the order of their calls. Any failure or exception fails the source: std::bad_alloc with
    // kKROutOfMemory, any other exception with kKRCacheFileWriteFailed.

    virtual void PostStarted(const KRX::ImmutableString& inStation) = 0;

    /// kKRInstanceBusy: the files can't be had yet, and a later step tries again. If the source is complete after it,
    /// another pass has stored the same audio, and this one ends at once.
    virtual KRX::Result BeginStoring() { return kKRNoError; }

    /// kKRCancelled aborts the step instead of failing the source.
    virtual KRX::Result CreateBlockSupplier(std::unique_ptr<AudioBlockSupplier>& outSupplier) = 0;
    virtual KRX::Result StoreBlock(const SNW::AudioBuffer& /*inBlock*/) { return kKRNoError; }
    virtual void PostProgress(const KRX::ImmutableString& inStation, float inProgress) = 0;

    /// Every block is stored: makes the files complete. Here, it finalizes the peak file.
    virtual KRX::Result CompleteFiles();

    /// Makes complete files known to later searches. A failure fails the source, which keeps its complete files.
    virtual KRX::Result RegisterCacheFiles() { return kKRNoError; }

    /// The pass is over, in whatever way.
    virtual void EndStoring() noexcept {}

    /// After that, if the pass has failed: what it stored can't be finished, and is of no use to anybody.
    virtual void DiscardFailedFiles() {}
    virtual void PostFinished(const KRX::ImmutableString& inStation) = 0;
    virtual void PostWaveformChanged() {}

    /// After the step that found the source done or failed, when it is no longer busy.
    virtual void AfterLastStep() {}

    /// Drops the pass and posts the closing messages to the usual station. Unfinished files are given up at once, as
    /// those of a failed pass are, and a later pass claims new ones. [busy]
    virtual void CancelProcessing();

    // For subclasses to call.

    /// A failure if audio of this format can't be made, or no files could hold it.
    virtual KRX::Result CheckFormat() const;

    PeakFileIdentity GetPeakFileIdentity() const;

    /// Takes that peak file as the source's own, and opens nothing.
    void AttachPeakFile(const KRX::String& inPath);

    /// The same, but only if it is complete and of this audio.
    bool AttachFinishedPeakFile(const KRX::String& inPath);

    /// Whether that is a complete peak file of this audio.
    bool IsFinishedPeakFile(const KRX::String& inPath) const;

    /// The same, but only once it has been written anew: incomplete, with room for every block.
    KRX::Result CreatePeakFile(const KRX::String& inPath);

    /// Every block is in the files, and no further step will do any work.
    virtual void MarkComplete();

    /// Keeps the failure, counts the source as complete, and posts AudioSourceError unless the station is empty.
    void ReportError(KRX::Result inError, const KRX::ImmutableString& inStation);

    KRX::ImmutableString GetStationName() const { return mRules.mStation; }
    std::uint32_t GetBlocksDone() const { return mBlocksDone; }
    bool IsPassUnderWay() const { return mPassUnderWay; }

    /// Whether the files are unfinished ones that a cancel has left.
    bool WasCancelled() const { return mCancelled; }

    /// Drops a pass that is under way, and posts its Finished message. [busy]
    void AbandonPass();

    /// Back to no block done, not complete, not failed and not cancelled. [busy]
    void ResetCacheState();

    /// Drops the cached blocks and closes the peak file.
    virtual void CloseFiles();
    void PurgeBlockCache();

    /// Without inKeep, blocks that had to be loaded aren't cached.
    KRX::Result ReadAudio(SNW::AudioBuffer& outBuffer, KRX::Time inStart, bool inKeep);

private:
    struct Pass;

    AudioBlockWalk WalkFrom(KRX::Time inStart) const;
    SharedAudioBufferRef GetBlock(std::uint32_t inBlock, ReadPurpose inPurpose, bool inKeep);

    KRX::InterfaceRef<AudioPeakFile> MakePeakFile(const KRX::String& inPath) const;
    bool ValidatePassPeaks(AudioPeakFile& ioPeakFile) const;
    void SetPeakFile(KRX::InterfaceRef<AudioPeakFile> inPeakFile);

    /// The blocks that a pass covers, and thus its peak file.
    std::uint32_t GetPassBlockCount() const;

    StepResult RunStep(bool inAbort, const KRX::ImmutableString& inStation);
    StepResult EndPass(const KRX::ImmutableString& inStation);
    KRX::Result AdvancePass(const KRX::ImmutableString& inStation);
    KRX::Result BeginPass(const KRX::ImmutableString& inStation);
    KRX::Result ProcessNextBlock();
    KRX::Result CompletePass();
    void ReportProgress(const KRX::ImmutableString& inStation);
    void DropPass() noexcept;
    void SetProgress(std::uint32_t inBlocksDone, bool inComplete);

    const AudioSourceFormat mFormat;
    const PassRules mRules;
    const std::int64_t mFrameCount; ///< The frames that begin before the end.
    const std::uint32_t mBlockCount;
    const KRX::InterfaceRef<AudioSourceQueue> mQueue;
    const KRX::InterfaceRef<KWK::MediaVector<SharedAudioBufferRef>> mBlockCache; ///< A slot for each block.

    std::atomic<bool> mBusy = false;
    std::unique_ptr<Pass> mPass; ///< Guarded by mBusy.
    std::atomic<bool> mPassUnderWay = false;
    std::atomic<bool> mStopRequested = false;
    std::atomic<bool> mRestartRequested = false;
    std::atomic<bool> mCancelled = false;
    std::atomic<KRX::Result> mLastResult = kKRSuccess;

    mutable std::mutex mStateLock;              ///< A leaf.
    std::atomic<std::uint32_t> mBlocksDone = 0; ///< Changed under mStateLock.
    std::atomic<bool> mComplete = false;        ///< Changed under mStateLock.
    KRX::InterfaceRef<AudioPeakFile> mPeakFile; ///< Guarded by mStateLock.
    std::uint32_t mSetbackCount = 0;            ///< Guarded by mStateLock.
};
} // namespace QLN
