/*
 * Works out how many bytes the file or a trimmed part of it takes, and which range a trim would
 * really keep. Plug-in answers are asked for in units of a TrimTimeBase, and sizes that the
 * plug-in doesn't give fall back on the size on disk or on arithmetic from the streams.
 * GetTrimmedRange puts a video request on frame boundaries before QueryPluginTrimRange passes it
 * on, and GetClipTrimRange uses it to test a stream's full duration.
 */
#include "QLN/Inc/Importer/FileImporter.h"

#include "KRXFoundation/File.h"
#include "KRXFoundation/PathUtils.h"
#include "QLN/Inc/NumberedStills.h"
#include "SDK/ImporterSDK.h"
#include "Src/Importer/AudioImporterStream.h"
#include "Src/Importer/ScopedUnquiet.h"
#include "Src/Importer/TrimTimeBase.h"
#include "Src/Importer/VideoImporterStream.h"

#include <algorithm>

namespace QLN
{
namespace
{
/// What a size record holds until the plug-in answers.
constexpr std::int64_t kNoSize = -1;

// Integers and floats of 32 bits both take four bytes; a type that isn't listed counts as one
// byte.
std::uint64_t GetBytesPerSample(SNW::SampleType inType)
{
    switch (inType)
    {
    case SNW::SampleType::kInt16:
        return 2;
    case SNW::SampleType::kInt24:
        return 3;
    case SNW::SampleType::kInt32:
    case SNW::SampleType::kFloat32:
        return 4;
    default:
        return 1;
    }
}

/// The share of the file that the duration is of the whole.
std::uint64_t ScaleSize(std::uint64_t inFileSize, KRX::Time inDuration, KRX::Time inWhole)
{
    // Without a known length there is no share to take, and the whole size stands in. This also
    // keeps the division below from dividing by zero.
    if (inWhole <= KRX::kTime_Zero)
        return inFileSize;
    // The product can pass 64 bits although the quotient fits, hence the 128-bit step. A file of
    // 1000 bytes and 25 of 100 ticks give 250. The duration must not be negative, since the cast
    // would make it huge.
    const __uint128_t scaled = __uint128_t{inFileSize} * static_cast<std::uint64_t>(inDuration.GetTicks()) /
                               static_cast<std::uint64_t>(inWhole.GetTicks());
    return static_cast<std::uint64_t>(std::min<__uint128_t>(scaled, std::numeric_limits<std::uint64_t>::max()));
}

/// A file that can't be measured ends the sum.
KRX::Result GetNumberedStillRangeSize(const KRX::String& inPath, std::int32_t inFirst, std::int32_t inCount,
                                      std::uint64_t& outSize)
{
    if (!KRX::PathUtils::ExistsOnDisk(inPath))
        return kKRFileNotFound;

    outSize = 0;
    // The loop counts from this path, so its frame 0 is inFirst: with 10 and a count of 3, the
    // frames 10, 11 and 12 are summed.
    const KRX::String first = NumberedStills::GetFramePath(inPath, inFirst);
    for (std::int32_t frame = 0; frame < inCount; ++frame)
    {
        std::uint64_t size = 0;
        const KRX::Result result = KRX::File::SizeOnDisk(NumberedStills::GetFramePath(first, frame), size);
        if (KRX::ResultFailed(result))
            return result;
        outSize += size;
    }
    return kKRNoError;
}

bool CanTrimMedia(const KRX::InterfaceRef<IMediaTrim>& inTrim)
{
    const auto video = inTrim.Query<TWL::IMediaInfo>()->GetStream(TWL::kMediaType_Video, 0);
    // A sequence of numbered stills is let through before the plug-in is asked, as it can be
    // trimmed without it. A single still is refused whatever the plug-in says.
    if (video && video.Query<TWL::IVideoSource>()->IsNumberedStillSequence())
        return true;
    return !(video && video->GetSourceKind() == KWK::SourceKind::kStill) && inTrim->CanTrim();
}

/// The least whole number of frames that lasts as long.
KRX::Time RoundUpToFrames(KRX::Time inDuration, KRX::FrameRate inRate)
{
    // At 25 frames a second, 0.1 s is 2.5 frames: two frames convert back to 0.08 s, which isn't
    // the same, so three come out. A duration of exactly two frames stays at two.
    const std::int64_t frames = inDuration.ToFrame64(inRate);
    return KRX::Time::FromFrames(KRX::Time::FromFrames(frames, inRate) == inDuration ? frames : frames + 1, inRate);
}
} // namespace

KRX::Result FileImporter::GetFileSize(const KWK::BinaryData& inContext, std::uint64_t& outSize)
{
    const KRX::String path = GetFilePath();
    if (IsNumberedStills())
        return GetNumberedStillRangeSize(path, 0, NumberedStills::CountNumberedStillsFrames(path), outSize);

    const auto video = GetVideoStream(0);
    const bool isStill = video && video->GetSourceKind() == KWK::SourceKind::kStill;
    // The plug-in isn't asked about a still, whose size comes from the disk.
    if (!isStill && QueryPluginFileSize(inContext, outSize))
        return kKRNoError;
    return KRX::File::SizeOnDisk(path, outSize);
}

KRX::Result FileImporter::EstimateTrimmedSize(const KWK::BinaryData& inContext, KRX::Time inInPoint,
                                              KRX::Time inDuration, std::uint64_t& outSize)
{
    // To a plug-in a range of all zero is the whole file, which is not what was asked.
    const KRX::Time duration = std::max(inDuration, KRX::kTime_Zero);
    if (duration > KRX::kTime_Zero && QueryPluginRangeSize(inContext, {inInPoint, inInPoint + duration}, outSize))
        return kKRNoError;

    const KRX::String path = GetFilePath();
    std::uint64_t fileSize = 0;
    const KRX::Result measured = KRX::File::SizeOnDisk(path, fileSize);
    if (KRX::ResultFailed(measured))
        return measured;

    const auto video = GetVideoStream(0);
    const auto audio = GetAudioStream(0);
    if (video && video->IsNumberedStillSequence())
        return GetNumberedStillRangeSize(path, inInPoint.ToFrame32(video->GetFrameRate()),
                                         duration.ToFrame32(video->GetFrameRate()), outSize);
    // Video takes its share of the file by duration. Audio alone is counted in samples: one second
    // at 48000 Hz with two channels of 16 bits is 48000 * 2 * 2 = 192000 bytes.
    if (video)
        outSize = ScaleSize(fileSize, duration, video->GetDuration());
    else if (audio)
        outSize = static_cast<std::uint64_t>(duration.ToFrame64(audio->GetFrameRate())) * audio->GetChannelCount() *
                  GetBytesPerSample(audio->GetSampleType());
    else
        outSize = fileSize;
    return kKRNoError;
}

bool FileImporter::QueryPluginFileSize(const KWK::BinaryData& inContext, std::uint64_t& outSize)
{
    return QueryPluginSize(inContext, KWK::BytesOrNull(inContext), {}, outSize);
}

bool FileImporter::QueryPluginRangeSize(const KWK::BinaryData& inContext, TWL::TimeRange inRange,
                                        std::uint64_t& outSize)
{
    return QueryPluginSize(inContext, nullptr, inRange, outSize);
}

bool FileImporter::QueryPluginSize(const KWK::BinaryData& inContext, const void* inSettings, TWL::TimeRange inRange,
                                   std::uint64_t& outSize)
{
    if (!CanCalculateSizes())
        return false;
    const LockedUnquiet held(mFirstInstance); // Opening the file may give the plug-in other private data.
    const auto timeBase = TrimTimeBase::Of(*this);
    const auto range = timeBase ? timeBase->ToUnits(inRange.mStart, inRange.mEnd - inRange.mStart) : std::nullopt;
    if (!range || held.Failed())
        return false;

    SizeRecord record{};
    record.mPrivateData = mFirstInstance->GetPrivateData();
    record.mSettings = inSettings;
    // A plug-in that reports success but leaves the size alone is caught by the test after the
    // call, as -1 is not above zero. The caller's outSize is then untouched.
    record.mSize = kNoSize;
    timeBase->Fill(record, *range);
    if (mFirstInstance->CalculateSizes(inContext, record) != kImportResultOk || record.mSize <= 0)
        return false;
    outSize = static_cast<std::uint64_t>(record.mSize);
    return true;
}

bool FileImporter::GetTrimmedRange(const KRX::InterfaceRef<KRX::KRXUnknown>& /*inHeld*/,
                                   const KRX::InterfaceRef<TWL::IMedia>& inMedia, const KWK::BinaryData& inContext,
                                   bool inFirstOption, bool inSecondOption, KRX::Time& ioInPoint, KRX::Time& ioDuration)
{
    const auto trim = inMedia->GetMediaInfo().Query<IMediaTrim>();
    if (!trim || !CanTrimMedia(trim))
        return false;

    const auto video = inMedia->GetStream(TWL::kMediaType_Video);
    const auto stream = video ? video : inMedia->GetStream(TWL::kMediaType_Audio);
    const auto timeBase = TrimTimeBase::Of(*this);
    if (!stream || !timeBase)
        return false;
    const KRX::Time end = stream->GetSource()->GetDuration();
    // The in point may be zero but not the end itself, so at least some duration is left to trim
    // to.
    if (ioInPoint < KRX::kTime_Zero || ioInPoint >= end)
        return false;
    if (!trim->CanTrim())
        return true; // Numbered stills, which the host trims itself.

    // Works on a copy, so the caller's range stays as it was if the plug-in refuses. With an end
    // at 10 s, an in point of 8 s and a duration of 5 s, only 2 s are asked for.
    TrimRequest request{inContext, ioInPoint, std::min(ioDuration, end - ioInPoint), inFirstOption, inSecondOption};
    if (video)
    {
        // The in point moves onto a frame boundary and the duration grows to whole frames, so that
        // a partial frame is counted as a full one.
        const KRX::FrameRate rate = timeBase->GetRate();
        request.mInPoint = KRX::Time::FromFrames(request.mInPoint.ToFrame64(rate), rate);
        request.mDuration = RoundUpToFrames(request.mDuration, rate);
    }
    if (!QueryPluginTrimRange(*timeBase, request))
        return false;
    ioInPoint = request.mInPoint;
    ioDuration = request.mDuration;
    return true;
}

bool FileImporter::QueryPluginTrimRange(const TrimTimeBase& inTimeBase, TrimRequest& ioRequest)
{
    const auto range = inTimeBase.ToUnits(ioRequest.mInPoint, ioRequest.mDuration);
    if (!range)
        return false;
    const LockedUnquiet held = HoldInstances();
    if (held.Failed())
        return false;

    TrimRangeRecord record{};
    record.mPrivateData = mFirstInstance->GetPrivateData();
    record.mSettings = KWK::BytesOrNull(ioRequest.mContext);
    record.mFirstOption = ioRequest.mFirstOption ? 1 : 0;
    record.mSecondOption = ioRequest.mSecondOption ? 1 : 0;
    // Prefilled with the question, so a plug-in that changes nothing confirms the range.
    record.mTrimmedInPoint = range->mInPoint;
    record.mTrimmedDuration = range->mDuration;
    inTimeBase.Fill(record, *range);

    const std::int32_t answer = mFirstInstance->CalculateTrimRange(ioRequest.mContext, record);
    if (answer == kImportResultUnsupported || answer == kImportResultCannotTrim || record.mTrimmedInPoint < 0 ||
        record.mTrimmedDuration < 0)
        return false;
    // Converted only where the plug-in changed it: a round trip through the units of the time base
    // could shift a time that was already agreed to.
    if (record.mTrimmedInPoint != range->mInPoint)
        ioRequest.mInPoint = inTimeBase.ToTime(record.mTrimmedInPoint);
    if (record.mTrimmedDuration != range->mDuration)
        ioRequest.mDuration = inTimeBase.ToTime(record.mTrimmedDuration);
    return true;
}

bool FileImporter::GetClipTrimRange(const KRX::InterfaceRef<KRX::KRXUnknown>& inHeld,
                                    const KRX::InterfaceRef<TWL::IMedia>& inMedia, const KWK::BinaryData& inContext,
                                    bool inFirstOption, bool inSecondOption)
{
    const auto trim = inMedia->GetMediaInfo().Query<IMediaTrim>();
    // CanTrimMedia uses its argument without a check, so null is tested first. What can still pass
    // here is a sequence of numbered stills, which needs no plug-in.
    if (!trim || !trim->CanTrim())
        return trim && CanTrimMedia(trim);

    const auto stream = inMedia->GetStream(inFirstOption ? TWL::kMediaType_Video : TWL::kMediaType_Audio);
    KRX::Time start;
    // The stream's full duration is offered, and the range that comes back is dropped; only the
    // yes or no matters.
    KRX::Time duration = stream->GetSource()->GetDuration();
    return GetTrimmedRange(inHeld, inMedia, inContext, inFirstOption, inSecondOption, start, duration);
}

KRX::String FileImporter::GetNumberedStillFileName(const KRX::InterfaceRef<TWL::IMedia>& inMedia,
                                                   const KRX::String& inBaseName, KRX::Time inInPoint)
{
    const KRX::String folder = KRX::PathUtils::GetFullDirectoryPart(inMedia->GetMediaInfo()->GetFilePath());
    const KRX::FrameRate rate = inMedia->GetStream(TWL::kMediaType_Video).Query<TWL::IVideoStream>()->GetFrameRate();
    KRX::String path;
    // The number in the name follows the in point: at 25 frames a second, 2 s is frame 50.
    NumberedStills::GenerateNumberedFileName(folder + inBaseName, 1, inInPoint.ToFrame32(rate), path);
    return path;
}
} // namespace QLN
