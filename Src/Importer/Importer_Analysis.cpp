/*
 * Builds the text and the data rate figures that describe an imported file. BuildAnalysisLines
 * puts together the host's own lines from the module, the file size and the streams, while
 * GetAnalysisText appends what the plug-in writes about the file. GetDataRateAnalysis turns the
 * plug-in's samples into timed entries. Both plug-in queries may take two calls with one record:
 * the first can report the size wanted, the second fills a buffer of that size. The instance has
 * to be held unquiet before either of them calls a selector.
 */
#include "KRXFoundation/DiskUtils.h"
#include "KRXFoundation/File.h"
#include "KRXFoundation/PathUtils.h"
#include "KRXFoundation/StringUtils.h"
#include "QLN/Inc/Importer/IMediaModule.h"
#include "QLN/Inc/Importer/Importer.h"
#include "SDK/ImporterProtocol.h"
#include "SDK/MetadataRecords.h"
#include "Socketry/SDKConversions.h"
#include "Src/Importer/AudioImporterStream.h"
#include "Src/Importer/PluginBufferSize.h"
#include "Src/Importer/ScopedUnquiet.h"
#include "Src/Importer/VideoImporterStream.h"
#include "Src/TextUtils.h"
#include "zefkit/Localizer.h"

#include <span>

namespace QLN
{
namespace
{
using Lines = std::vector<KRX::String>;
using zefkit::config::Localize;

// Offered on the first call. A plug-in that wants another size says so by changing mBufferSize in
// the record.
constexpr std::int32_t kFirstTextBufferSize = 32'767;

KRX::String GetSampleTypeText(SNW::SampleType inType)
{
    using enum SNW::SampleType;
    switch (inType)
    {
    case kUInt8:
    case kInt8:
        return Localize("$$$/Nimbrel/Quillane/Importer/AnlyAudio8Bit=8 bit");
    case kInt16:
    case kInt16BigEndian:
        return Localize("$$$/Nimbrel/Quillane/Importer/AnlyAudio16Bit=16 bit");
    case kInt24:
    case kInt24BigEndian:
        return Localize("$$$/Nimbrel/Quillane/Importer/AnlyAudio24Bit=24 bit");
    case kInt32:
    case kInt32BigEndian:
        return Localize("$$$/Nimbrel/Quillane/Importer/AnlyAudio32Bit=32 bit");
    case kFloat32:
    case kFloat32BigEndian:
        return Localize("$$$/Nimbrel/Quillane/Importer/AnlyAudio32BitFloat=32 bit floating point");
    case kCompressed:
        return Localize("$$$/Nimbrel/Quillane/Importer/AnlyAudioCompressed=compressed");
    case kPacked:
        return Localize("$$$/Nimbrel/Quillane/Importer/AnlyAudioPacked=packed");
    default:
        return Localize("$$$/Nimbrel/Quillane/Importer/AnlyAudioOther=other");
    }
}

void AddTypeLines(const IMediaModule& inModule, std::int32_t inFileType, Lines& ioLines)
{
    for (const FileDesc& format : GetFormats(inModule))
    {
        if (format.mFileType != inFileType)
            continue;
        // Cuts the description at its first parenthesis, so "Foo Movie (*.foo)" gives "Foo Movie
        // ". Without a parenthesis find returns npos and the whole text stays. It also stays when
        // the parenthesis comes first, as the line would otherwise name no type.
        const std::size_t patterns = format.mDescription.find(u'(');
        ioLines.push_back(Localize("$$$/Nimbrel/Quillane/Importer/AnlyFileType=Type: ") +
                          format.mDescription.substr(0, patterns > 0 ? patterns : KRX::String::npos));
    }
}

void AddVideoLines(const VideoImporterStream& inVideo, std::uint16_t inPixelDepth, bool inHasPulldown, Lines& ioLines)
{
    const KRX::Rect bounds = inVideo.GetFrameRect();
    ioLines.push_back(Localize("$$$/Nimbrel/Quillane/Importer/AnlyVideoBounds=Image Size: ^0 x ^1",
                               {LongToString(bounds.GetWidth()), LongToString(bounds.GetHeight())}));
    ioLines.push_back(
        Localize("$$$/Nimbrel/Quillane/Importer/AnlyDepth=Pixel Depth: ^0", {UInt32ToString(inPixelDepth)}));

    // Without a rate there is nothing to print, and the pulldown note goes too, since it is only a
    // suffix of the rate line.
    const KRX::FrameRate rate = inVideo.GetFrameRate();
    if (rate == KRX::kFrameRate_Zero)
        return;
    // Two decimals would turn 23.976 into 23.98. A rate such as 29.97 reads correctly with two.
    const bool needsThirdDecimal = rate == KRX::kFrameRate_23976;
    ioLines.push_back(Localize(needsThirdDecimal ? "$$$/Nimbrel/Quillane/Importer/Anly24PFrameRate=Frame Rate: ^0"
                                                 : "$$$/Nimbrel/Quillane/Importer/AnlyFrameRate=Frame Rate: ^0",
                               {DoubleToString(rate.GetValue(), Notation::kFixed, needsThirdDecimal ? 3 : 2)}));
    // Appends to the line pushed just above, so no other line may be added in between.
    if (inHasPulldown)
        ioLines.back() += Localize("$$$/Nimbrel/Quillane/Importer/AnlyHasPulldown= (24p)");
}

void AddAudioLines(const AudioImporterStream& inAudio, KRX::FrameRate inProjectRate, Lines& ioLines)
{
    // The cast drops any fraction of a hertz, so a rate of 44100 prints as 44100 without decimals.
    const auto wholeHertz = [](KRX::FrameRate inRate)
    { return LongToString(static_cast<std::int32_t>(inRate.GetValue())); };
    const KRX::String channels =
        GetAudioChannelTypeString(SNW::GetChannelCountForChannelType(inAudio.GetChannelType()));
    ioLines.push_back(
        Localize("$$$/Nimbrel/Quillane/Importer/SourceAudioFormat_AudioRate-SampleType-ChannelType="
                 "Source Audio Format: ^0 Hz - ^1 - ^2",
                 {wholeHertz(inAudio.GetFrameRate()), GetSampleTypeText(inAudio.GetSampleType()), channels}));
    // Only the rate comes from the project. The sample type is fixed at 32 bit floating point, and
    // the channels are those of the source.
    ioLines.push_back(Localize("$$$/Nimbrel/Quillane/Importer/ProjectAudioFormat_AudioRate-SampleType-ChannelType="
                               "Project Audio Format: ^0 Hz - ^1 - ^2",
                               {wholeHertz(inProjectRate), GetSampleTypeText(SNW::SampleType::kFloat32), channels}));
}

// Serves video and audio alike. The frames are counted at the stream's own rate, which for audio
// is the rate that AddAudioLines prints in hertz.
template <class Stream>
void AddDurationLines(const Stream& inStream, KRX::TimecodeFormat inFormat, std::uint64_t inFileSize, Lines& ioLines)
{
    const KRX::FrameRate rate = inStream.GetFrameRate();
    const std::int64_t frames = inStream.GetDuration().ToFrame64(rate);
    // Besides leaving out an empty duration, this keeps the division for the data rate below from
    // having zero seconds as its divisor.
    if (frames <= 0)
        return;
    ioLines.push_back(Localize("$$$/Nimbrel/Quillane/Importer/AnlyDuration=Total Duration: ") +
                      KRX::Timecode(KRX::Time::FromFrames(frames, rate), rate, inFormat).GetString());
    if (inFileSize == 0)
        return;
    const double seconds = static_cast<double>(frames) / rate.GetValue();
    // The whole file's size is spread over this stream's duration: 250 frames at 25 per second
    // last 10 seconds, so 50,000,000 bytes give 5,000,000 per second. The upper bound keeps the
    // double within what the cast to an unsigned 64-bit integer can hold.
    const double bytesPerSecond = std::min(static_cast<double>(inFileSize) / seconds, static_cast<double>(INT64_MAX));
    ioLines.push_back(Localize("$$$/Nimbrel/Quillane/Importer/AnlyDataRate=Average Data Rate: ^0 / second",
                               {KRX::DiskUtils::MakeDiskSpaceString(static_cast<std::uint64_t>(bytesPerSecond))}));
}

KRX::String MakeAspectLine(const VideoImporterStream& inVideo, const TWL::AnalysisOptions& inOptions)
{
    const KRX::String line = Localize("$$$/Nimbrel/Quillane/Importer/AnlyAspect=Pixel Aspect Ratio: ") +
                             inVideo.GetPixelAspectRatio().GetDisplayString();
    return inOptions.mShowSecondAspect ? line + u" (" + inOptions.mSecondAspect.GetDisplayString() + u")" : line;
}

/// Whatever the plug-in leaves in its buffer, even when it fails.
std::string ReadPluginText(IImporterInstance& ioInstance, const KWK::BinaryData& inPrivateData,
                           KRX::TimecodeFormat inTimeFormat)
{
    if (inTimeFormat == KRX::TimecodeFormat::kUnspecified)
        inTimeFormat = KRX::TimecodeFormat::kFrames;
    // The buffer starts as zeros, so a plug-in that writes nothing yields an empty text.
    std::string text(kFirstTextBufferSize, '\0');
    AnalysisTextRecord record{.mPrivateData = ioInstance.GetPrivateData(),
                              .mSettings = KWK::BytesOrNull(inPrivateData),
                              .mBufferSize = kFirstTextBufferSize,
                              .mBuffer = text.data(),
                              .mTimeFormat = TimeDisplayToSDKTimeFormat(inTimeFormat)};
    // The record is captured by reference, so a second call sees the new buffer and size set after
    // the first.
    const auto ask = [&] { return ioInstance.CallSelector(inPrivateData, kImportCallDescribeForAnalysis, &record); };

    // A second call is made only if the first succeeded and left a different, acceptable size. An
    // unchanged size means that the text is already there.
    if (KRX::ResultSucceeded(ask()) && record.mBufferSize != kFirstTextBufferSize &&
        IsAcceptableBufferSize(record.mBufferSize))
    {
        text.resize(static_cast<std::size_t>(record.mBufferSize));
        // The resize may have moved the characters, so the record needs the new address.
        record.mBuffer = text.data();
        ask();
    }
    // Ends the text at the first zero byte. If the plug-in filled the buffer without one, find
    // returns npos and all of it is kept.
    return text.substr(0, text.find('\0'));
}

void AddPluginLines(std::string_view inText, Lines& ioLines)
{
    // Taking the byte as unsigned matters: where char is signed, bytes from 0x80 up would be
    // negative, count as control characters and be blanked out of any multi-byte text.
    const auto isControl = [](unsigned char inByte) { return inByte < ' ' || inByte == '\x7F'; };
    // An empty text gives no lines, but a final line feed gives an empty last one. For example,
    // "a\r\n\tb\n" becomes "a", " b" and "".
    for (std::size_t start = 0; !inText.empty() && start <= inText.size();)
    {
        const std::size_t end = std::min(inText.find('\n', start), inText.size());
        std::string line(inText.substr(start, end - start));
        // For a line that is empty or holds only carriage returns, the search returns npos, and
        // adding one wraps it to zero, so the whole line is erased.
        line.erase(line.find_last_not_of('\r') + 1);
        std::ranges::replace_if(line, isControl, ' ');
        ioLines.push_back(KRX::MakeString(line));
        start = end + 1;
    }
}

void AddDataRateEntries(std::span<const DataRateSample> inSamples, const VideoImporterStream& inVideo,
                        std::vector<TWL::DataRateEntry>& ioEntries)
{
    // Divides units by the sample size to get whole frames, so the caller must have ruled out a
    // sample size of zero.
    const auto toTime = [&](std::int64_t inUnits)
    { return KRX::Time::FromFrames(inUnits / inVideo.GetSampleSize(), inVideo.GetFrameRate()); };

    // Start times come from the running sum of units and not from rounded durations, so remainders
    // don't add up. With a sample size of 1000, two samples of 1500 units last one frame each, yet
    // a third starts at frame 3. The sum is 64 bits wide because it may outgrow the 32-bit
    // amounts.
    std::int64_t start = 0;
    for (const DataRateSample& sample : inSamples)
    {
        const std::uint32_t amount = sample.mAmountAndFlag & kDataRateAmountMask;
        ioEntries.push_back(
            {toTime(start), toTime(amount), sample.mValue, (sample.mAmountAndFlag & kDataRateFlag) != 0});
        start += amount;
    }
}
} // namespace

KRX::String GetAudioChannelTypeString(std::uint32_t inChannelCount)
{
    if (inChannelCount == 1)
        return Localize("$$$/Nimbrel/Quillane/Importer/AnlyAudioMono=Mono");
    if (inChannelCount == 2)
        return Localize("$$$/Nimbrel/Quillane/Importer/AnlyAudioStereo=Stereo");
    // The translated suffix brings its own leading space, so 6 gives "6 channels".
    return UInt32ToString(inChannelCount) + Localize("$$$/Nimbrel/Quillane/Importer/AnlyAudioNChannel= channels");
}

KRX::Result Importer::GetAnalysisText(const KWK::BinaryData& inPrivateData, std::uint32_t inFileStream,
                                      const TWL::AnalysisOptions& inOptions, Lines& outLines)
{
    const WriterHeldLock lock(GetInstances(), GetLock());
    // Cleared before anything can fail, so a caller never sees old lines next to an error.
    outLines.clear();
    const auto instance = GetInstance(inFileStream);
    const LockedUnquiet held(instance);
    if (held.Failed())
        return held.GetResult();

    // A failed describe call isn't reported. Whatever text it left is used, and the method still
    // succeeds.
    const std::string pluginText = ReadPluginText(*instance, inPrivateData, inOptions.mVideoTimeFormat);
    outLines = GetAnalysisLines(inFileStream, inOptions);
    AddPluginLines(pluginText, outLines);
    return kKRSuccess;
}

Lines Importer::BuildAnalysisLines(std::uint32_t inFileStream, const TWL::AnalysisOptions& inOptions,
                                   const KRX::String& inPath) const
{
    Lines lines{Localize("$$$/Nimbrel/Quillane/Importer/AnlyFilePath=File Path: ^0",
                         {KRX::PathUtils::GetDisplayStringFromPath(inPath)})};
    AddTypeLines(*GetModule().Query<IMediaModule>(), GetFileType(), lines);
    // Zero is the size for which AddDurationLines leaves out the data rate.
    std::uint64_t fileSize = 0;
    if (KRX::ResultSucceeded(KRX::File::SizeOnDisk(inPath, fileSize)))
        lines.push_back(Localize("$$$/Nimbrel/Quillane/Importer/AnlyFileSize=File Size: ") +
                        KRX::DiskUtils::MakeDiskSpaceString(fileSize));

    const auto video = GetVideoStreamOf(inFileStream);
    const auto audio = GetAudioStreamOf(inFileStream);
    if (video)
        AddVideoLines(*video, mPixelDepth, inOptions.mHasPulldown, lines);
    if (audio)
        AddAudioLines(*audio, inOptions.mProjectAudioRate, lines);

    // At most one stream supplies the duration. Video with a frame rate comes first; audio steps
    // in when there is no video, or when the video has no rate and isn't a still.
    const bool isStill = video && video->GetSourceKind() == KWK::SourceKind::kStill;
    if (video && video->GetFrameRate() != KRX::kFrameRate_Zero)
        AddDurationLines(*video, inOptions.mVideoTimeFormat, fileSize, lines);
    else if (audio && !isStill)
        AddDurationLines(*audio, inOptions.mAudioTimeFormat, fileSize, lines);

    if (video)
        lines.push_back(MakeAspectLine(*video, inOptions));
    return lines;
}

bool Importer::HasDataRateAnalysis() const
{
    const KRX::AutoLock lock(GetLock());
    return mHasDataRateAnalysis && !mVideoStreams.empty();
}

KRX::Result Importer::GetDataRateAnalysis(const KWK::BinaryData& inPrivateData, std::uint32_t inFileStream,
                                          std::vector<TWL::DataRateEntry>& ioEntries, std::int32_t& outValue)
{
    const WriterHeldLock lock(GetInstances(), GetLock());
    outValue = 0;
    const auto video = GetVideoStreamOf(inFileStream);
    // AddDataRateEntries divides by the sample size, so a stream without a positive one is turned
    // away here.
    if (!video || video->GetSampleSize() <= 0)
        return kKRUnsupported;
    const auto instance = GetInstance(inFileStream);
    const LockedUnquiet held(instance);
    if (held.Failed())
        return held.GetResult();

    // The first call goes out with a null buffer and size zero, and asks only how many bytes the
    // samples need.
    DataRateRecord record{};
    record.mPrivateData = instance->GetPrivateData();
    record.mSettings = KWK::BytesOrNull(inPrivateData);
    KRX::Result result = instance->CallSelector(inPrivateData, kImportCallMeasureDataRate, &record);
    const std::uint32_t byteCount = record.mBufferSize;
    // A plug-in with no samples ends here with its own success result, leaving ioEntries as they
    // were and outValue at zero.
    if (KRX::ResultFailed(result) || byteCount == 0)
        return result;
    if (!IsAcceptableBufferSize(byteCount))
        return kKRUnsupported;

    // One more makes room for bytes that don't add up to a sample.
    std::vector<DataRateSample> samples(byteCount / sizeof(DataRateSample) + 1);
    record.mBuffer = samples.data();
    result = instance->CallSelector(inPrivateData, kImportCallMeasureDataRate, &record);
    if (KRX::ResultFailed(result))
        return result;

    outValue = record.mValue;
    // The second call may change the size again. The smaller of the two is used, so no more
    // samples are read than were announced, and an incomplete one at the end is dropped. If a
    // sample took 8 bytes, 20 bytes would leave two.
    samples.resize(std::min(byteCount, record.mBufferSize) / sizeof(DataRateSample));
    AddDataRateEntries(samples, *video, ioEntries);
    return result;
}
} // namespace QLN
