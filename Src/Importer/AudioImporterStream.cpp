/*
 * Reads a file's audio through its importer plug-in: from a given time, in sequence, or as peaks.
 * All three ways meet in Send, which holds the plug-in instance, checks the channel count and
 * passes a record with one or more selectors. Streams can share an instance and so its one reading
 * position. For sequential reads, a number counted by the instance tells a stream whether another
 * has read in between; if so, it rewinds and reads up to its own place again.
 */
#include "Src/Importer/AudioImporterStream.h"

#include "SDK/AudioRecords.h"
#include "SDK/FileRecords.h"
#include "SDK/ImporterProtocol.h"
#include "Socketry/SDKConversions.h"
#include "Sonwright/AudioBuffer.h"
#include "Sonwright/AudioWaveformQueue.h"
#include "Src/Importer/ScopedUnquiet.h"
#include "Src/Importer/VideoTiming.h"

#include <algorithm>

namespace QLN
{
namespace
{
/// How far short of a video frame audio may end and still count as reaching it.
constexpr std::int64_t kSnapSampleFrames = 10;

// Stills and video go by the video's duration. Other audio is lengthened only if ten more sample
// frames carry it into the next video frame. At 48,000 Hz and 25 frames a second, a video frame
// spans 1,920 samples: 47,995 samples end within frame 24, but 48,005 reach frame 25, so the
// duration becomes 25 frames, or 48,000 samples. A length of 47,900 stays as it is.
KRX::Time GetAudioDuration(const FileInfoRecord& inRecord, KRX::FrameRate inSampleRate, KRX::FrameRate inSnapRate)
{
    if (inRecord.mIsStill || inRecord.mHasVideo)
        return ReadVideoDuration(inRecord);

    const KRX::Time duration = KRX::Time::FromFrames(inRecord.mAudioFrames, inSampleRate);
    KRX::Time padded = duration;
    padded.AddFrames(kSnapSampleFrames, inSampleRate);
    const std::int64_t videoFrames = padded.ToFrame64(inSnapRate);
    return videoFrames == duration.ToFrame64(inSnapRate) ? duration : KRX::Time::FromFrames(videoFrames, inSnapRate);
}

/// As many planes as the plug-in fills: those of the caller's buffer, then scratch planes if it has too few.
class Planes
{
public:
    // With 6 plug-in channels and a buffer of 2, the plug-in gets the buffer's 2 planes and 4
    // scratch planes, whose content is dropped. With 1 plug-in channel, the buffer's second plane
    // is silenced here, as no plane beyond the first is meant for the plug-in.
    Planes(SNW::AudioBuffer& ioBuffer, std::uint32_t inCount) : mPlanes(ioBuffer.GetChannels())
    {
        const std::uint32_t bufferCount = ioBuffer.GetChannelCount();
        for (std::uint32_t channel = inCount; channel < bufferCount; ++channel)
            std::ranges::fill(ioBuffer.GetChannel(channel), 0.0F);
        if (inCount <= bufferCount)
            return;

        mScratch.Init(inCount - bufferCount, ioBuffer.GetFrameCount());
        mJoined.assign(mPlanes, mPlanes + bufferCount);
        mJoined.insert(mJoined.end(), mScratch.GetChannels(), mScratch.GetChannels() + mScratch.GetChannelCount());
        mPlanes = mJoined.data();
    }

    float* const* Get() const { return mPlanes; }

private:
    // Points to the caller's buffer's planes or into mJoined, so both have to stay in place until
    // the read is done.
    float* const* mPlanes;
    SNW::AudioBuffer mScratch;
    std::vector<float*> mJoined;
};
} // namespace

// mDuration is computed from mSampleRate, so the latter has to stay declared before it in the
// class.
AudioImporterStream::AudioImporterStream(const FileInfoRecord& inRecord,
                                         KRX::InterfaceRef<IImporterInstance> inInstance, KRX::FrameRate inSnapRate)
    : mInstance(std::move(inInstance)), mSampleRate(inRecord.mRate),
      mDuration(GetAudioDuration(inRecord, mSampleRate, inSnapRate)),
      mSampleType(SDKToTWLAudioSampleType(inRecord.mSampleType)),
      mChannelCount(static_cast<std::uint32_t>(inRecord.mChannelCount)), mAudioFlags(inRecord.mAudioFlags),
      mSourceKind(inRecord.mDurationKind == kDurationKindFixed ? KWK::SourceKind::kTimed : KWK::SourceKind::kOpenEnded)
{
}

AudioImporterStream::~AudioImporterStream() = default;

SNW::ChannelType AudioImporterStream::GetChannelType() const
{
    for (const SNW::ChannelType type : {SNW::ChannelType::kStereo, SNW::ChannelType::k6Channel})
        if (SNW::GetChannelCountForChannelType(type) == mChannelCount)
            return type;
    return SNW::ChannelType::kMono;
}

KRX::InterfaceRef<SNW::IAudioWaveform> AudioImporterStream::CreateAudioWaveform()
{
    return nullptr;
}

bool AudioImporterStream::IsSequentialOnly() const
{
    return (mAudioFlags & kAudioFlagSequentialOnly) != 0;
}

bool AudioImporterStream::PrefersSequentialRead() const
{
    return (mAudioFlags & kAudioFlagSequentialReads) != 0 && !IsSequentialOnly();
}

KRX::Result AudioImporterStream::GetAudio(const KWK::BinaryData& inContext, SNW::AudioBuffer& ioBuffer,
                                          KRX::Time inStart, bool)
{
    return Read(inContext, ioBuffer, inStart.ToFrame64(mSampleRate), {kImportCallReadAudioRange});
}

KRX::Result AudioImporterStream::GetNextAudio(const KWK::BinaryData& inContext, SNW::AudioBuffer& ioBuffer,
                                              bool inReset)
{
    // Held to the end, so that no other stream can read between the check of the position and the
    // read itself. Send takes the hold again on the same thread, so it has to be re-entrant.
    const LockedUnquiet held(mInstance);
    if (held.Failed())
    {
        ioBuffer.Zero();
        return held.GetResult();
    }

    // A stream outlives a refresh, and then shares the plug-in's one position with the stream that took its place.
    if (inReset)
        mNextFrame = 0;
    const std::uint64_t readNumber = mInstance->CountSequentialRead();
    // If this stream's last read was number 7 and another stream has since made number 8, this
    // read is number 9 instead of 8, and the plug-in is no longer where this stream left it.
    const bool isDisplaced = mNextFrame > 0 && readNumber != mLastReadNumber + 1;
    if (const KRX::Result result = isDisplaced ? RestorePosition(inContext) : kKRSuccess; KRX::ResultFailed(result))
    {
        // mLastReadNumber stays as it was, so the next call sees a gap again and, unless it
        // resets, retries the restoring.
        ioBuffer.Zero();
        return result;
    }
    mLastReadNumber = readNumber;
    mNextFrame += ioBuffer.GetFrameCount();
    return ReadOn(inContext, ioBuffer, inReset);
}

// Rewinds, then reads and drops everything before mNextFrame, so the cost grows with the position.
// For 150,000 frames it reads 65,536, 65,536 and 18,928. It goes through ReadOn and not
// GetNextAudio, so neither the read count nor mNextFrame changes.
KRX::Result AudioImporterStream::RestorePosition(const KWK::BinaryData& inContext)
{
    constexpr std::int64_t kFramesPerSkip = 65'536;
    SNW::AudioBuffer scratch(mChannelCount, kFramesPerSkip);
    KRX::Result result = kKRSuccess;
    for (std::int64_t frame = 0; frame < mNextFrame && KRX::ResultSucceeded(result); frame += kFramesPerSkip)
    {
        SNW::AudioSubBuffer skipped(scratch, 0,
                                    static_cast<std::uint32_t>(std::min(mNextFrame - frame, kFramesPerSkip)));
        result = ReadOn(inContext, skipped, frame == 0);
    }
    return result;
}

KRX::Result AudioImporterStream::ReadOn(const KWK::BinaryData& inContext, SNW::AudioBuffer& ioBuffer, bool inReset)
{
    const std::int64_t firstFrame = inReset ? 0 : kAudioReadContinue;
    // Without the sequential calls, the range call serves instead, with kAudioReadContinue in
    // place of a frame number when the read isn't a reset.
    if ((mAudioFlags & kAudioFlagSequentialReads) == 0)
        return Read(inContext, ioBuffer, firstFrame, {kImportCallReadAudioRange});
    if (inReset)
        return Read(inContext, ioBuffer, firstFrame, {kImportCallRewindAudioStream, kImportCallReadAudioStream});
    return Read(inContext, ioBuffer, firstFrame, {kImportCallReadAudioStream});
}

KRX::InterfaceRef<SNW::IAudioWaveformBuffer> AudioImporterStream::GetPeaks(const KWK::BinaryData& inContext,
                                                                           KRX::Time inStart, KRX::FrameRate inRate,
                                                                           std::uint32_t inCount)
{
    SNW::AudioBuffer maxima(mChannelCount, inCount);
    SNW::AudioBuffer minima(mChannelCount, inCount);
    PeakRequestRecord record{.mPrivateData = nullptr,
                             .mSettings = KWK::BytesOrNull(inContext),
                             .mFirstFrame = inStart.ToFrame64(mSampleRate),
                             .mRate = static_cast<float>(inRate.GetValue()),
                             .mPointCount = static_cast<std::int32_t>(inCount),
                             .mMaxima = maxima.GetChannels(),
                             .mMinima = minima.GetChannels()};

    // If the request fails, the points keep their initial values, and the caller still gets a
    // buffer with inCount points for each channel.
    SNW::WaveformChannels points(mChannelCount, std::vector<SNW::WaveformPoint>(inCount));
    if (KRX::ResultSucceeded(Send(inContext, record, {kImportCallReadPeakData})))
        for (std::uint32_t channel = 0; channel < mChannelCount; ++channel)
            std::ranges::transform(maxima.GetChannel(channel), minima.GetChannel(channel), points[channel].begin(),
                                   SNW::MakeWaveformPoint);
    return SNW::AudioWaveformQueue::CreateAudioWaveformBuffer(std::move(points));
}

KRX::Result AudioImporterStream::Read(const KWK::BinaryData& inContext, SNW::AudioBuffer& ioBuffer,
                                      std::int64_t inFirstFrame, Selectors inSelectors)
{
    const Planes planes(ioBuffer, mChannelCount);
    AudioReadRecord record{.mFirstFrame = inFirstFrame,
                           .mFrameCount = static_cast<std::int32_t>(ioBuffer.GetFrameCount()),
                           .mChannels = planes.Get(),
                           .mPrivateData = nullptr,
                           .mSettings = KWK::BytesOrNull(inContext)};
    const KRX::Result result = Send(inContext, record, inSelectors);
    // The plug-in may have filled part of the buffer before it failed.
    if (KRX::ResultFailed(result))
        ioBuffer.Zero();
    return result;
}

template <class Record>
KRX::Result AudioImporterStream::Send(const KWK::BinaryData& inContext, Record& ioRecord, Selectors inSelectors)
{
    const LockedUnquiet held(mInstance);
    if (held.Failed())
        return held.GetResult();

    // A stream outlives a refresh. If the file has gained channels since, the plug-in would write past the planes.
    if (mInstance->GetDescribedChannelCount() != mChannelCount)
        return kKRFailed;

    // Filled in only under the hold; the callers leave it null until here.
    ioRecord.mPrivateData = mInstance->GetPrivateData();
    KRX::Result result = kKRSuccess;
    for (const std::int32_t selector : inSelectors)
        result = mInstance->CallSelector(inContext, selector, &ioRecord);
    return result;
}
} // namespace QLN
