/*
 * Folds the samples of each channel into one highest and lowest pair per 256, gathers the pairs in
 * memory and stores them behind a 68-byte header. A pass runs CreateFile, then AddAudio for
 * consecutive audio, then Finalize, which sets the completion mark last. GetPeaks serves the
 * gathered entries while there are any; otherwise it reads the file, relying on
 * mEntriesPerChannel, which Finalize sets on success and ReadHeader sets when the checked header
 * matches. Methods that hold mLock call others that take it again, so the lock must be re-entrant.
 */
#include "Src/Source/AudioPeakFile.h"

#include "Sonwright/AudioBuffer.h"
#include "Sonwright/AudioWaveformQueue.h"
#include "zefkit/Unicode.h"

#include <algorithm>
#include <bit>

namespace QLN
{
namespace
{
constexpr std::uint32_t kPeakFileMagic = 0x67235411;
constexpr std::uint32_t kPeakFileVersion = 5;
constexpr std::uint32_t kPeakFileComplete = 1;
constexpr std::size_t kPeakFileHeaderSize = 68;
constexpr std::uint64_t kEntrySize = sizeof(SNW::WaveformPoint);

/// Under which the one handle is known to the open-file manager.
constexpr std::uint32_t kFileIndex = 0;

using GuidText = std::array<char, KRX::Guid::kTextLength>;

/// The entries follow it: all of the first channel, then all of the second, and so on.
#pragma pack(push, 4)
struct PeakFileHeader
{
    std::uint32_t mMagic = kPeakFileMagic;
    std::uint32_t mVersion = kPeakFileVersion;
    std::uint32_t mChannelCount = 0;
    double mSampleRate = 0;
    std::uint32_t mStreamIndex = 0;
    GuidText mGuidText{};
    // Stays zero until WriteEntries has closed the handle that wrote the entries, so an
    // interrupted write is never taken for a finished file.
    std::uint32_t mComplete = 0;
    std::uint32_t mDataByteCount = 0;
};
#pragma pack(pop)

// Packing to 4 puts mSampleRate at byte 12 without padding. The fields before the GUID text take
// 24 bytes, the text 36 and the last two numbers 8, which makes 68. A change of layout needs a new
// kPeakFileVersion, or old files would be misread.
static_assert(sizeof(PeakFileHeader) == kPeakFileHeaderSize && kEntrySize == sizeof(std::uint32_t));
static_assert(std::endian::native == std::endian::little, "the file holds its numbers as they lie in memory");

// The text fills the array without a terminator; a shorter one would leave zeros at the end.
GuidText ToGuidText(const KRX::Guid& inGuid)
{
    GuidText text{};
    zefkit::utility::UTF16ToUTF8(inGuid.AsString()).copy(text.data(), text.size());
    return text;
}

/// Writes a header that is marked incomplete.
KRX::Result WriteHeader(const KRX::File& inFile, const PeakFileIdentity& inIdentity, std::uint32_t inDataByteCount)
{
    const PeakFileHeader header{.mChannelCount = inIdentity.mChannelCount,
                                .mSampleRate = inIdentity.mFrameRate.GetValue(),
                                .mStreamIndex = inIdentity.mStreamIndex,
                                .mGuidText = ToGuidText(inIdentity.mGuid),
                                .mDataByteCount = inDataByteCount};
    return inFile.WriteAt(0, &header, sizeof header);
}

// Rewrites the GUID text alone, through a handle of its own, so the completion mark and the
// entries stay as they are. The result of Close counts too, since a failed write may show up
// there.
KRX::Result WriteGuidText(const KRX::String& inPath, const KRX::Guid& inGuid)
{
    const GuidText text = ToGuidText(inGuid);
    KRX::File file;
    KRX::Result result = file.Open(inPath, KRX::FileAccess::kWrite);
    if (KRX::ResultSucceeded(result))
        result = file.WriteAt(offsetof(PeakFileHeader, mGuidText), text.data(), text.size());
    return KRX::ResultSucceeded(result) ? file.Close() : result;
}

PeakFileIdentity GetIdentity(const PeakFileHeader& inHeader)
{
    // The frame rate goes to the file as a double and is rebuilt here. It must compare equal after
    // that round trip, or Validate would reject the object's own file.
    return {.mChannelCount = inHeader.mChannelCount,
            .mFrameRate = KRX::FrameRate(inHeader.mSampleRate),
            .mStreamIndex = inHeader.mStreamIndex,
            .mGuid = KRX::Guid(std::string_view(inHeader.mGuidText.data(), inHeader.mGuidText.size()))};
}

bool IsWhole(const PeakFileHeader& inHeader, std::uint64_t inFileSize)
{
    // Two channels of 4 entries give 32 data bytes, so the file must have exactly 100, and 32
    // divides by the 8 bytes that one entry of both channels takes. The test for zero channels has
    // to precede the remainder, which would otherwise divide by zero.
    return inHeader.mComplete == kPeakFileComplete && inFileSize == kPeakFileHeaderSize + inHeader.mDataByteCount &&
           inHeader.mChannelCount != 0 && inHeader.mDataByteCount % (inHeader.mChannelCount * kEntrySize) == 0;
}

std::optional<PeakFileHeader> LoadHeader(const KRX::String& inPath, bool inCheckData)
{
    KRX::File file;
    PeakFileHeader header;
    if (KRX::ResultFailed(file.Open(inPath)) || KRX::ResultFailed(file.ReadAt(0, &header, sizeof header)) ||
        header.mMagic != kPeakFileMagic || header.mVersion != kPeakFileVersion ||
        (inCheckData && !IsWhole(header, file.SizeOnDisk())))
        return std::nullopt;
    return header;
}
} // namespace

AudioPeakFile::AudioPeakFile(KRX::String inPath, const PeakFileIdentity& inIdentity)
    : mPath(std::move(inPath)), mIdentity(inIdentity), mEntries(inIdentity.mChannelCount),
      mRunning(inIdentity.mChannelCount)
{
}

AudioPeakFile::~AudioPeakFile()
{
    Close();
}

std::uint64_t AudioPeakFile::EstimateFileSize(std::uint64_t inSampleCount) const
{
    // The extra entry allows for a started group: 1,000 samples give 3 + 1 entries per channel.
    // For 1,024 it gives 5 where 4 are gathered, and WriteEntries cuts off the surplus.
    return kPeakFileHeaderSize + kEntrySize * mIdentity.mChannelCount * (inSampleCount / kSamplesPerPeak + 1);
}

KRX::Result AudioPeakFile::CreateFile(std::uint64_t inSampleCount)
{
    const KRX::AutoLock lock(mLock);
    ClearEntries();
    KRX::Result result = Open(KRX::FileAccess::kReadWrite, KRX::FileDisposition::kCreateNew);
    if (KRX::ResultFailed(result))
        return result;

    result = WriteHeader(mFile, mIdentity, 0);
    if (KRX::ResultSucceeded(result))
        result = mFile.Reserve(EstimateFileSize(inSampleCount));
    // The handle is open by now, so DeleteFile closes it before it removes the half-made file.
    if (KRX::ResultFailed(result))
        DeleteFile();
    return result;
}

void AudioPeakFile::AddAudio(const SNW::AudioBuffer& inBlock)
{
    const KRX::AutoLock lock(mLock);
    const std::uint32_t frameCount = inBlock.GetFrameCount();
    for (std::uint32_t channel = 0; channel < mIdentity.mChannelCount; ++channel)
    {
        const std::span<const float> samples = inBlock.GetChannel(channel);
        SampleRange& running = mRunning[channel];
        // The first group takes what the pending entry still lacks, later ones a full 256. With
        // 200 samples pending, 400 new frames split into 56, 256 and 88: two entries are finished,
        // and 88 samples stay pending.
        for (std::uint32_t done = 0, missing = kSamplesPerPeak - mPendingSamples; done < frameCount;
             missing = kSamplesPerPeak)
        {
            const std::uint32_t count = std::min(missing, frameCount - done);
            if (!samples.empty()) // A channel that the block lacks is silent.
                running.Fold(samples.subspan(done, count));
            // Finished entries are pushed for silent channels as well. This keeps all channels
            // equally long, which WriteEntries and ReadEntries rely on when they work out offsets.
            if (count == missing)
                mEntries[channel].push_back(std::exchange(running, {}).ToPoint());
            done += count;
        }
    }
    // Updated after the loop over the channels, because each of them has to start from the same
    // old count.
    mPendingSamples = (mPendingSamples + frameCount) % kSamplesPerPeak;
}

KRX::Result AudioPeakFile::Finalize()
{
    const KRX::AutoLock lock(mLock);
    if (mEntries.empty() || mEntries.front().empty())
        return kKRNoError;

    // The entries leave the object before anything is written, so a failed write can't leave them
    // behind to be served by GetPeaks.
    const SNW::WaveformChannels entries = std::exchange(mEntries, SNW::WaveformChannels(mEntries.size()));
    ClearEntries();

    KRX::Result result = Open(KRX::FileAccess::kReadWrite, KRX::FileDisposition::kOpenExisting);
    if (result == kKRFileNotFound)
        result = Open(KRX::FileAccess::kReadWrite, KRX::FileDisposition::kCreateNew);
    if (KRX::ResultSucceeded(result))
        result = WriteEntries(entries);
    Close();

    // ClearEntries has set the count to zero, and it stays so after a failure; GetPeaks then gives
    // zeros and doesn't read a partial file.
    if (KRX::ResultSucceeded(result))
        mEntriesPerChannel = static_cast<std::uint32_t>(entries.front().size());
    return result;
}

KRX::Result AudioPeakFile::WriteEntries(const SNW::WaveformChannels& inEntries)
{
    const std::uint64_t channelBytes = inEntries.front().size() * kEntrySize;
    const std::uint64_t dataBytes = channelBytes * inEntries.size();
    // The header holds the byte count in 32 bits, and a larger one would be cut off silently.
    if (dataBytes > UINT32_MAX)
        return kKRCacheFileWriteFailed;

    // The entries go through a handle of their own, since some disks report a failed write only when it is closed.
    KRX::File writer;
    KRX::Result result = writer.Open(mPath, KRX::FileAccess::kWrite);
    // Writing the header anew also clears the completion mark of an existing file before its
    // entries are overwritten.
    if (KRX::ResultSucceeded(result))
        result = WriteHeader(writer, mIdentity, static_cast<std::uint32_t>(dataBytes));
    for (std::size_t channel = 0; KRX::ResultSucceeded(result) && channel < inEntries.size(); ++channel)
        result = writer.WriteAt(kPeakFileHeaderSize + channel * channelBytes, inEntries[channel].data(), channelBytes);
    // Ends the file right behind the last entry, since IsWhole accepts no other size, whatever
    // room was reserved.
    if (KRX::ResultSucceeded(result))
        result = writer.SetSize(kPeakFileHeaderSize + dataBytes);
    if (KRX::ResultSucceeded(result))
        result = writer.Close();
    if (KRX::ResultFailed(result))
        return result;
    // mFile has been open since Finalize, so the mark can follow once the writer has closed
    // without an error.
    return mFile.WriteAt(offsetof(PeakFileHeader, mComplete), &kPeakFileComplete, sizeof kPeakFileComplete);
}

std::optional<PeakFileIdentity> AudioPeakFile::ReadHeader(bool inKeepOpen, bool inCheckData)
{
    const KRX::AutoLock lock(mLock);
    Close(); // Another file may have taken the path since this handle was opened.
    const std::optional<PeakFileHeader> header = LoadHeader(mPath, inCheckData);
    if (!header)
        return std::nullopt;

    const PeakFileIdentity identity = GetIdentity(*header);
    // A header that wasn't checked, or that names other audio, leaves the gathered entries and the
    // count alone.
    if (inCheckData && identity == mIdentity)
    {
        ClearEntries();
        mEntriesPerChannel = static_cast<std::uint32_t>(header->mDataByteCount / (identity.mChannelCount * kEntrySize));
    }
    if (inKeepOpen)
        OpenForReading();
    return identity;
}

bool AudioPeakFile::Validate(bool inKeepOpen, std::uint32_t inEntriesPerChannel)
{
    const KRX::AutoLock lock(mLock);
    // ReadHeader must run first, because it sets the mEntriesPerChannel that is compared here. A
    // missing or bad header gives an empty optional, which equals no identity.
    if (ReadHeader(inKeepOpen, true) == mIdentity && mEntriesPerChannel == inEntriesPerChannel)
        return true;

    // Entries past the end would be read as silence, and those of other audio as this audio's.
    mEntriesPerChannel = 0;
    Close();
    return false;
}

KRX::InterfaceRef<SNW::IAudioWaveformBuffer> AudioPeakFile::GetPeaks(std::uint32_t inFirstEntry, std::uint32_t inCount)
{
    SNW::WaveformChannels peaks(mIdentity.mChannelCount);
    // One lock spans all channels, so they come from the same state of the entries.
    const KRX::AutoLock lock(mLock);
    for (std::uint32_t channel = 0; channel < mIdentity.mChannelCount; ++channel)
    {
        peaks[channel].resize(inCount);
        ReadEntries(channel, inFirstEntry, peaks[channel]);
    }
    return SNW::AudioWaveformQueue::CreateAudioWaveformBuffer(std::move(peaks));
}

void AudioPeakFile::ReadEntries(std::uint32_t inChannel, std::uint32_t inFirstEntry,
                                std::span<SNW::WaveformPoint> outEntries)
{
    const std::vector<SNW::WaveformPoint>& gathered = mEntries[inChannel];
    const std::size_t available = gathered.empty() ? mEntriesPerChannel : gathered.size();
    if (inFirstEntry >= available)
        return;

    const std::size_t count = std::min(outEntries.size(), available - inFirstEntry);
    // With 4 entries per channel, entry 2 of channel 1 lies at 68 + 4 * (4 + 2) = 92.
    const std::uint64_t offset = kPeakFileHeaderSize + kEntrySize * (inChannel * available + inFirstEntry);
    if (!gathered.empty())
        std::copy_n(&gathered[inFirstEntry], count, outEntries.begin());
    else if (KRX::ResultSucceeded(OpenForReading()))
        mFile.ReadAt(offset, outEntries.data(), count * kEntrySize); // What it can't read stays zero.
}

KRX::Result AudioPeakFile::UpdateGuid(const KRX::Guid& inGuid)
{
    const KRX::AutoLock lock(mLock);
    return WriteGuidText(mPath, inGuid);
}

KRX::Result AudioPeakFile::CopyTo(const KRX::String& inNewPath, const KRX::Guid& inGuid)
{
    const KRX::AutoLock lock(mLock);
    Close();
    if (KRX::ResultFailed(KRX::File::Copy(mPath, inNewPath)))
        return kKRFailed;
    return inGuid.IsNull() ? kKRNoError : WriteGuidText(inNewPath, inGuid);
}

void AudioPeakFile::ClearEntries()
{
    const KRX::AutoLock lock(mLock);
    mEntriesPerChannel = 0;
    mPendingSamples = 0;
    // Keeps one list per channel, since AddAudio and ReadEntries index them without a check.
    mEntries = SNW::WaveformChannels(mEntries.size());
    std::ranges::fill(mRunning, SampleRange());
}

void AudioPeakFile::DeleteFile()
{
    const KRX::AutoLock lock(mLock);
    Close();
    KRX::File::Delete(mPath);
    ClearEntries();
}

KRX::Result AudioPeakFile::Open(KRX::FileAccess inAccess, KRX::FileDisposition inDisposition)
{
    // There is one handle and one index for it, so the old registration must go before a new one
    // is made. That nothing was open is no failure here.
    Close();
    const KRX::Result result = mFile.Create(mPath, inAccess, inDisposition);
    if (KRX::ResultSucceeded(result))
        KWK::FileManager::RegisterOpenFile(*this, mPath, kFileIndex, 1);
    return result;
}

KRX::Result AudioPeakFile::OpenForReading()
{
    // Any open handle will do, including the read-write one that CreateFile leaves open.
    if (!mFile.IsOpen())
        return Open(KRX::FileAccess::kRead, KRX::FileDisposition::kOpenExisting);
    KWK::FileManager::TouchOpenFile(*this, kFileIndex);
    return kKRNoError;
}

KRX::Result AudioPeakFile::Close()
{
    const KRX::AutoLock lock(mLock);
    if (!mFile.IsOpen())
        return kKRUnspecifiedFailure;
    mFile.Close();
    KWK::FileManager::UnregisterOpenFile(*this, kFileIndex);
    return kKRNoError;
}

KRX::Result AudioPeakFile::CloseOpenFile(std::uint32_t inFileIndex)
{
    // A lock held by another thread means that the file is in use. Waiting for it could deadlock,
    // as Open and Close call the manager with mLock held.
    const std::unique_lock lock(mLock, std::try_to_lock);
    return lock && inFileIndex == kFileIndex ? Close() : kKRUnspecifiedFailure;
}
} // namespace QLN
