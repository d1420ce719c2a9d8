/*
 * Turns audio into blocks of fixed size with matching peak entries, and serves reads from a cache
 * of those blocks. A pass moves through ProcessStep, RunStep and AdvancePass. Each step handles at
 * most one block while it holds the busy flag, so a queue and a direct caller can take turns on
 * one source. The first step claims the files, creates the supplier and clears the peaks; the last
 * one finalizes and registers the files. Readers don't take the busy flag: the published number of
 * finished blocks tells them how far they may go, unless the source can render on demand.
 */
#include "Src/Source/AudioSourceImpl.h"

#include "KRXMessaging/Station.h"
#include "Kestwick/MediaVector.h"
#include "QLN/Inc/AudioMessages.h"
#include "Src/Audio/AudioWaveform.h"
#include "Src/Source/AudioPeakFile.h"
#include "Src/Source/AudioSourceQueue.h"
#include "zefkit/Contract.h"

#include <new>
#include <thread>

namespace QLN
{
namespace
{
using Clock = std::chrono::steady_clock;

// Keeps a retrying caller such as ProcessNow from spinning, both while another thread runs a step
// and while another pass holds the files.
constexpr std::chrono::milliseconds kBusyPause{50};

/// The entries that one block adds to each channel of a peak file.
constexpr std::uint32_t kPeaksPerBlock = kAudioBlockFrameCount / AudioPeakFile::kSamplesPerPeak;

/// Durations come from files, and are bounded by what a peak file can count: 32 bits of bytes for all of its entries.
/// That is four days at 48 kHz for 16 channels, and eight times as long for stereo.
std::int64_t GetMaxBlockCount(const AudioSourceFormat& inFormat)
{
    constexpr std::int64_t kEntryBytesPerChannel = kPeaksPerBlock * sizeof(SNW::WaveformPoint);
    const std::int64_t channelCount = SNW::GetChannelCountForChannelType(inFormat.mChannelType);
    // The lower bound of 1 avoids a division by zero for a format without channels, which
    // CheckFormat turns down later.
    return UINT32_MAX / (std::max<std::int64_t>(channelCount, 1) * kEntryBytesPerChannel);
}

std::int64_t CountBlocks(const AudioSourceFormat& inFormat)
{
    // Always at least one block. A count of exactly 65,536 frames gives 2, one more than
    // GetPassBlockCount needs unless the rules cover every block.
    return std::max<std::int64_t>(inFormat.mDuration.ToFrame64(inFormat.mFrameRate), 0) / kAudioBlockFrameCount + 1;
}

bool AwaitTurn(std::atomic<bool>& ioBusy)
{
    // The exchange yields the old value, so only the thread that saw false owns the flag. A woken
    // thread has to try again, since another may have been faster.
    while (ioBusy.exchange(true))
        ioBusy.wait(true);
    return true;
}
} // namespace

/// What one run over the blocks needs from step to step.
struct AudioSourceImpl::Pass
{
    std::unique_ptr<AudioBlockSupplier> mSupplier;
    KRX::InterfaceRef<AudioPeakFile> mPeakFile;
    SNW::AudioBuffer mBlock;
    // Also the number of blocks already stored. The pass is over when it reaches mEndBlock.
    std::uint32_t mNextBlock = 0;
    std::uint32_t mEndBlock = 0;
    Clock::time_point mLastProgressTime = Clock::now();
};

AudioSourceImpl::BusyScope::BusyScope(AudioSourceImpl& ioSource) : mBusy(ioSource.mBusy), mHeld(AwaitTurn(mBusy)) {}

// If the flag was already set, the exchange changes nothing and mHeld stays false, so the
// destructor won't release another thread's hold.
AudioSourceImpl::BusyScope::BusyScope(AudioSourceImpl& ioSource, std::try_to_lock_t)
    : mBusy(ioSource.mBusy), mHeld(!mBusy.exchange(true))
{
}

AudioSourceImpl::BusyScope::~BusyScope()
{
    if (!mHeld)
        return;
    mBusy = false;
    mBusy.notify_all();
}

// The count is limited in 64 bits before it is narrowed. Audio that is too long can still be
// constructed, with a shortened count, but CheckFormat stops its pass.
AudioSourceImpl::AudioSourceImpl(const AudioSourceFormat& inFormat, const PassRules& inRules)
    : mFormat(inFormat), mRules(inRules), mFrameCount(CountFrames(inFormat.mDuration, inFormat.mFrameRate)),
      mBlockCount(static_cast<std::uint32_t>(std::min(CountBlocks(inFormat), GetMaxBlockCount(inFormat)))),
      mQueue(AcquireAudioSourceQueueSingleton()),
      mBlockCache(KRX::MakeRef<KWK::MediaVector<SharedAudioBufferRef>>(mBlockCount))
{
    zefkit::Require(inFormat.mFrameRate >= KRX::kFrameRate_Zero, "inFrameRate >= KRX::kFrameRate_Zero");
    zefkit::Require(inFormat.mDuration >= KRX::kTime_Zero, "inDuration >= KRX::kTime_Zero");
}

AudioSourceImpl::~AudioSourceImpl()
{
    // Whoever asked for the peak file may hold it longer than the source.
    if (mPeakFile)
        mPeakFile.Get()->Close();
}

KRX::Result AudioSourceImpl::CheckFormat() const
{
    // Counts the blocks afresh, because mBlockCount is already limited and would always seem to
    // fit. A frame rate of zero gets through the constructor but not through here.
    const bool fits = GetChannelCount() > 0 && mFormat.mFrameRate > KRX::kFrameRate_Zero &&
                      CountBlocks(mFormat) <= GetMaxBlockCount(mFormat);
    return fits ? kKRNoError : kKRUnsupported;
}

KRX::InterfaceRef<SNW::IAudioWaveform> AudioSourceImpl::CreateAudioWaveform()
{
    return AudioWaveform::CreateForAudioSourceImpl(this);
}

// Reads

KRX::Result AudioSourceImpl::GetAudio(const KWK::BinaryData&, SNW::AudioBuffer& ioBuffer, KRX::Time inStart, bool)
{
    return ReadAudio(ioBuffer, inStart, true);
}

// Without inKeep, a block that had to be loaded stays out of the cache, though blocks already
// cached are still used.
KRX::Result AudioSourceImpl::ReadAudio(SNW::AudioBuffer& outBuffer, KRX::Time inStart, bool inKeep)
{
    return WalkFrom(inStart).Get(outBuffer,
                                 [&](std::uint32_t inBlock) { return GetBlock(inBlock, ReadPurpose::kRead, inKeep); });
}

void AudioSourceImpl::PrefetchAudio(KRX::Time inStart, std::uint32_t inFrameCount)
{
    WalkFrom(inStart).Prefetch(inFrameCount,
                               [this](std::uint32_t inBlock) { GetBlock(inBlock, ReadPurpose::kPrefetch, true); });
}

KRX::Result AudioSourceImpl::GetCachedAudio(KRX::Time inStart, SNW::AudioBuffer& ioBuffer)
{
    // Views cost nothing to make, so a single caller has no shortcut.
    return GetCachedAudioConcurrent(inStart, ioBuffer);
}

KRX::Result AudioSourceImpl::GetCachedAudioConcurrent(KRX::Time inStart, SNW::AudioBuffer& ioBuffer)
{
    // Only looks blocks up and never loads one, unlike LoadAudio, which does the same walk with
    // GetBlock.
    return WalkFrom(inStart).GetCached(ioBuffer,
                                       [this](std::uint32_t inBlock) { return mBlockCache->FindData(inBlock); });
}

KRX::Result AudioSourceImpl::LoadAudio(KRX::Time inStart, SNW::AudioBuffer& ioBuffer)
{
    const auto load = [this](std::uint32_t inBlock) { return GetBlock(inBlock, ReadPurpose::kPrefetch, true); };
    return WalkFrom(inStart).GetCached(ioBuffer, load);
}

AudioBlockWalk AudioSourceImpl::WalkFrom(KRX::Time inStart) const
{
    // Without rendering on demand, only finished blocks are in reach: after 3 of them, blocks 0 to
    // 2.
    return {inStart, mFormat.mFrameRate, CanRenderOnDemand() ? mBlockCount : GetBlocksDone()};
}

SharedAudioBufferRef AudioSourceImpl::GetBlock(std::uint32_t inBlock, ReadPurpose inPurpose, bool inKeep)
{
    if (SharedAudioBufferRef cached = mBlockCache->FindData(inBlock))
        return cached;

    const AudioSourceImplData loaded = LoadBlock(inBlock, inPurpose);
    // A failed load isn't cached, so the next read of the block tries again.
    if (loaded.mBuffer && inKeep)
        mBlockCache->InsertData(inBlock, loaded.mBuffer, loaded.mBuffer->GetByteSize(), loaded.mPriority);
    return loaded.mBuffer;
}

AudioSourceImpl::AudioSourceImplData AudioSourceImpl::LoadBlock(std::uint32_t inBlock, ReadPurpose)
{
    if (!CanRenderOnDemand())
        return {};

    const std::int64_t firstFrame = GetFirstFrameOfBlock(inBlock);
    auto block = std::make_shared<SNW::AudioBuffer>(GetChannelCount(), kAudioBlockFrameCount);
    if (KRX::ResultFailed(RenderBlockFromSource(firstFrame, *block)))
        return {};
    // With 100,000 frames in all, block 1 starts at frame 65,536 and has 34,464 real frames; the
    // rest has to be silence.
    SilenceAfter(mFrameCount - firstFrame, *block);
    return {std::move(block), kBlockPriorityRendered};
}

KRX::Result AudioSourceImpl::RenderBlockFromSource(std::int64_t, SNW::AudioBuffer& outBlock)
{
    outBlock.Zero();
    return kKRNoError;
}

void AudioSourceImpl::PurgeBlockCache()
{
    mBlockCache->RemoveAllData();
}

// Files

PeakFileIdentity AudioSourceImpl::GetPeakFileIdentity() const
{
    return {GetChannelCount(), mFormat.mFrameRate, GetStreamIndex(), GetIdentityGuid()};
}

KRX::InterfaceRef<AudioPeakFile> AudioSourceImpl::GetPeakFile() const
{
    // The lock covers only the copying of the reference. The caller then uses the file without it,
    // even if SetPeakFile puts another in its place.
    const std::lock_guard lock(mStateLock);
    return mPeakFile;
}

KRX::String AudioSourceImpl::GetPeakFilePath() const
{
    const auto peakFile = GetPeakFile();
    return peakFile ? peakFile->GetPath() : KRX::String();
}

KRX::Result AudioSourceImpl::GetCacheSizeOnDisk(std::uint64_t& outSize) const
{
    // Without a peak file, outSize keeps the value that the caller gave it, and the call still
    // succeeds.
    if (const auto peakFile = GetPeakFile())
        outSize = peakFile->EstimateFileSize(GetFirstFrameOfBlock(mBlockCount));
    return kKRSuccess;
}

void AudioSourceImpl::AttachPeakFile(const KRX::String& inPath)
{
    SetPeakFile(MakePeakFile(inPath));
}

bool AudioSourceImpl::AttachFinishedPeakFile(const KRX::String& inPath)
{
    auto peakFile = MakePeakFile(inPath);
    // A file that fails the check leaves the current peak file attached.
    if (!ValidatePassPeaks(*peakFile))
        return false;
    SetPeakFile(std::move(peakFile));
    return true;
}

bool AudioSourceImpl::IsFinishedPeakFile(const KRX::String& inPath) const
{
    return ValidatePassPeaks(*MakePeakFile(inPath));
}

bool AudioSourceImpl::ValidatePassPeaks(AudioPeakFile& ioPeakFile) const
{
    // Asks for the entries of a pass, not of mBlockCount, which can be one block more than a pass
    // writes.
    return ioPeakFile.Validate(false, GetPassBlockCount() * kPeaksPerBlock);
}

KRX::Result AudioSourceImpl::CreatePeakFile(const KRX::String& inPath)
{
    auto peakFile = MakePeakFile(inPath);
    const KRX::Result result = peakFile->CreateFile(GetFirstFrameOfBlock(mBlockCount));
    // Attached only once it exists on disk, so a failed creation leaves the old peak file in
    // place.
    if (KRX::ResultSucceeded(result))
        SetPeakFile(std::move(peakFile));
    return result;
}

KRX::InterfaceRef<AudioPeakFile> AudioSourceImpl::MakePeakFile(const KRX::String& inPath) const
{
    return KRX::MakeRef<AudioPeakFile>(inPath, GetPeakFileIdentity());
}

void AudioSourceImpl::SetPeakFile(KRX::InterfaceRef<AudioPeakFile> inPeakFile)
{
    // The old one goes with the argument, after the lock.
    const std::lock_guard lock(mStateLock);
    std::swap(mPeakFile, inPeakFile);
}

void AudioSourceImpl::CloseFiles()
{
    PurgeBlockCache();
    if (const auto peakFile = GetPeakFile())
        peakFile->Close();
}

// State

bool AudioSourceImpl::IsComplete(bool inAllowOnDemand) const
{
    // ReportError sets mComplete too, so it means that no steps are left, not that they went well.
    // mLastResult tells the two apart.
    return mComplete || (inAllowOnDemand && CanRenderOnDemand());
}

KRX::Time AudioSourceImpl::GetAvailableDuration() const
{
    // Counts whole blocks, so it can exceed the real length: 2 blocks at 48 kHz are 131,072
    // frames, or about 2.73 seconds.
    return KRX::Time::FromFrames(GetFirstFrameOfBlock(mBlocksDone), mFormat.mFrameRate);
}

std::uint32_t AudioSourceImpl::GetSetbackCount() const
{
    const std::lock_guard lock(mStateLock);
    return mSetbackCount;
}

void AudioSourceImpl::SetProgress(std::uint32_t inBlocksDone, bool inComplete)
{
    const std::lock_guard lock(mStateLock);
    // Only a fall counts as a setback: going from 5 blocks to 0 does, from 0 to 0 doesn't.
    if (mBlocksDone.exchange(inBlocksDone) > inBlocksDone)
        ++mSetbackCount;
    mComplete = inComplete;
}

void AudioSourceImpl::MarkComplete()
{
    SetProgress(mBlockCount, true);
}

void AudioSourceImpl::ReportError(KRX::Result inError, const KRX::ImmutableString& inStation)
{
    zefkit::Require(KRX::ResultFailed(inError), "KRX::ResultFailed(inError) == true");
    mLastResult = inError;
    // Keeps the number of finished blocks, so they stay readable, while the complete flag makes
    // the next step end the pass.
    SetProgress(mBlocksDone, true);
    if (!inStation.empty())
        KRX::StationUtils::PostMessageToUIThread(inStation, AudioSourceError(inError, GetCacheFilePath()));
}

void AudioSourceImpl::ResetCacheState()
{
    SetProgress(0, false);
    mLastResult = kKRSuccess;
    mCancelled = false;
}

// Queueing

KRX::Result AudioSourceImpl::StartProcessing()
{
    // A running step isn't interrupted: the next AdvancePass sees the request and begins again. A
    // complete source keeps its blocks, and its next step merely posts the end.
    if (const std::lock_guard lock(mStateLock); !mComplete)
    {
        if (mBlocksDone.exchange(0) > 0)
            ++mSetbackCount;
        mRestartRequested = true;
    }
    mStopRequested = false;
    mQueue->Enqueue(*this, false);
    return kKRSuccess;
}

KRX::Result AudioSourceImpl::StartProcessingFirst()
{
    // Asks for no restart, so a pass that has begun goes on from its next block.
    mQueue->Enqueue(*this, true);
    return kKRSuccess;
}

KRX::Result AudioSourceImpl::HaltProcessing()
{
    mStopRequested = true;
    mQueue->Remove(*this);
    return kKRSuccess;
}

void AudioSourceImpl::PrioritizeProcessing()
{
    if (GetProcessedDuration() == KRX::kTime_Zero)
        mQueue->MoveToFront(*this);
}

KRX::Result AudioSourceImpl::ProcessNow(const KRX::InterfaceRef<KWK::IAbort>& inAbort,
                                        const KRX::ImmutableString& inStation)
{
    StepResult result = StepResult::kMore;
    // The abort is checked anew before each step, so it takes effect between blocks.
    while (result == StepResult::kMore || result == StepResult::kWaiting)
        result = ProcessStep(AudioSourceQueue::IsAbortAllSet() || (inAbort && inAbort->IsAborted()), inStation);

    if (result == StepResult::kFailed)
        return mLastResult;
    return result == StepResult::kAborted ? kKRCancelled : kKRNoError;
}

// The pass

StepResult AudioSourceImpl::ProcessStep(bool inAbort, const KRX::ImmutableString& inStation)
{
    // Leaves pass, files and progress untouched, so a later step can go on from here. Only sources
    // that start over go on to RunStep to drop their pass.
    if (inAbort && !mRules.mStartsOverAfterAbort)
        return StepResult::kAborted;

    StepResult result = StepResult::kMore;
    if (const BusyScope busy(*this, std::try_to_lock); busy)
        result = RunStep(inAbort, inStation.empty() ? GetStationName() : inStation);
    else
        std::this_thread::sleep_for(kBusyPause);

    // The busy flag has been released by now, so AfterLastStep runs without it.
    if (result == StepResult::kDone || result == StepResult::kFailed)
        AfterLastStep();
    return result;
}

StepResult AudioSourceImpl::RunStep(bool inAbort, const KRX::ImmutableString& inStation)
{
    if (IsComplete(false))
        return EndPass(inStation);

    // An abort skips AdvancePass and keeps this value, which leads it to the cancel branch below.
    KRX::Result result = kKRCancelled;
    try
    {
        if (!inAbort)
            result = AdvancePass(inStation);
    }
    catch (const std::bad_alloc&)
    {
        result = kKROutOfMemory;
    }
    catch (...)
    {
        // Whatever else went wrong, the files could not be written.
        result = kKRCacheFileWriteFailed;
    }

    // Success without a pass means that CompletePass has dropped it, or that BeginPass found the
    // source already complete.
    if (KRX::ResultSucceeded(result))
        return mPass ? StepResult::kMore : EndPass(inStation);
    if (result == kKRInstanceBusy && !mPass)
    {
        // Another pass holds the files that this one would store: it tries again in a moment.
        std::this_thread::sleep_for(kBusyPause);
        return StepResult::kWaiting;
    }

    // A stream may itself answer kKRCancelled, and that is a failed read like any other.
    const bool isAborted = result == kKRCancelled && (inAbort || !mPass);
    // Must follow the test above, which needs to know whether there was still a pass.
    DropPass();
    if (isAborted)
    {
        SetProgress(0, false);
        return StepResult::kAborted;
    }
    // The message carries the path of the cache file, so it is made before the files are
    // discarded.
    ReportError(result, inStation);
    DiscardFailedFiles();
    return EndPass(inStation);
}

KRX::Result AudioSourceImpl::AdvancePass(const KRX::ImmutableString& inStation)
{
    // The exchange stands first so that it always runs. Otherwise a request made while there was
    // no pass would stay set, and the next step would start over again.
    if (mRestartRequested.exchange(false) || !mPass)
    {
        if (const KRX::Result result = BeginPass(inStation); KRX::ResultFailed(result))
            return result;
        if (!mPass)
            return kKRNoError;
    }

    if (const KRX::Result result = ProcessNextBlock(); KRX::ResultFailed(result))
        return result;
    if (mPass->mNextBlock == mPass->mEndBlock)
        return CompletePass();

    ReportProgress(inStation);
    return kKRNoError;
}

KRX::Result AudioSourceImpl::BeginPass(const KRX::ImmutableString& inStation)
{
    // Retries while the files are busy come through here each time, but the flag lets only the
    // first post the start.
    if (!mPassUnderWay.exchange(true))
        PostStarted(inStation);
    mCancelled = false;
    mPass.reset();
    SetProgress(0, false);

    // Stays local until everything has succeeded. After a failure mPass is null, by which RunStep
    // recognizes a pass that never began.
    auto pass = std::make_unique<Pass>();
    if (const KRX::Result result = CheckFormat(); KRX::ResultFailed(result))
        return result;
    // The files come first: a step that finds them busy, or finished by another pass, needs no audio.
    if (const KRX::Result result = BeginStoring(); KRX::ResultFailed(result))
        return result;
    if (IsComplete(false))
        return kKRNoError;
    if (const KRX::Result result = CreateBlockSupplier(pass->mSupplier); KRX::ResultFailed(result))
        return result;

    // A peak file must be attached by now, as it is used without a check. Clearing it keeps
    // entries of an earlier run out of this one.
    pass->mPeakFile = GetPeakFile();
    pass->mPeakFile->ClearEntries();
    pass->mBlock.Init(GetChannelCount(), kAudioBlockFrameCount);

    pass->mEndBlock = GetPassBlockCount();
    mPass = std::move(pass);
    return kKRNoError;
}

std::uint32_t AudioSourceImpl::GetPassBlockCount() const
{
    // Unless the supplier says otherwise, even audio of no length gets a block, so that its peak file can be complete.
    const auto lastBlock =
        static_cast<std::uint32_t>(std::max<std::int64_t>(mFrameCount - 1, 0) / kAudioBlockFrameCount);
    // 65,536 frames need 1 block, 65,537 need 2, and no frames still need 1.
    return mRules.mCoversEveryBlock ? mBlockCount : lastBlock + 1;
}

KRX::Result AudioSourceImpl::ProcessNextBlock()
{
    // Audio that has no frame at all still fills the pass's one block, with silence, so that its files are whole.
    SNW::AudioBuffer& block = mPass->mBlock;
    if (!mPass->mSupplier->HasNextBlock())
        block.Zero();
    else if (const KRX::Result result = mPass->mSupplier->ReadNextBlock(block); KRX::ResultFailed(result))
        return result;
    SilenceAfter(mFrameCount - GetFirstFrameOfBlock(mPass->mNextBlock), block);

    // The peaks come first, while the samples are still in the processor's cache.
    mPass->mPeakFile->AddAudio(block);
    if (const KRX::Result result = StoreBlock(block); KRX::ResultFailed(result))
        return result;

    // Raised only after the block is stored, so readers are never sent to one that isn't there.
    SetProgress(++mPass->mNextBlock, false);
    return kKRNoError;
}

void AudioSourceImpl::ReportProgress(const KRX::ImmutableString& inStation)
{
    const Clock::time_point now = Clock::now();
    if (now - mPass->mLastProgressTime < mRules.mProgressInterval)
        return;
    mPass->mLastProgressTime = now;
    PostProgress(inStation, static_cast<float>(mPass->mNextBlock) / static_cast<float>(mPass->mEndBlock));
}

KRX::Result AudioSourceImpl::CompletePass()
{
    if (const KRX::Result result = CompleteFiles(); KRX::ResultFailed(result))
        return result;
    // A failure to register is returned only after the source has been marked complete, so all
    // blocks count as done when RunStep reports it.
    const KRX::Result registered = RegisterCacheFiles();
    DropPass();
    MarkComplete();
    return registered;
}

KRX::Result AudioSourceImpl::CompleteFiles()
{
    return KRX::ResultFailed(GetPeakFile()->Finalize()) ? kKRCacheFileWriteFailed : kKRNoError;
}

StepResult AudioSourceImpl::EndPass(const KRX::ImmutableString& inStation)
{
    DropPass();
    PostFinished(inStation);
    PostWaveformChanged();
    return KRX::ResultFailed(mLastResult) ? StepResult::kFailed : StepResult::kDone;
}

void AudioSourceImpl::DropPass() noexcept
{
    // Runs twice on some paths, as when RunStep fails and then calls EndPass, so EndStoring has to
    // cope with having nothing to end.
    mPass.reset();
    EndStoring();
    mPassUnderWay = false;
}

void AudioSourceImpl::CancelUnlessBusy()
{
    if (const BusyScope busy(*this, std::try_to_lock); busy)
        CancelProcessing();
}

// The caller must hold the busy flag, since this drops the pass that a step would be using. A
// complete source keeps its files.
void AudioSourceImpl::CancelProcessing()
{
    // Unfinished files that no pass writes would keep every other pass of the same audio waiting for them, in this
    // process or another, for as long as the source lives. What was done stays readable, as after a failed pass.
    mCancelled = !mComplete;
    if (mCancelled)
        DiscardFailedFiles();
    EndPass(GetStationName());
}

void AudioSourceImpl::AbandonPass()
{
    // Posts an end only where a start was posted. Unlike CancelProcessing, it neither discards
    // files nor marks the source as cancelled.
    if (!mPassUnderWay)
        return;
    DropPass();
    PostFinished(GetStationName());
}
} // namespace QLN
