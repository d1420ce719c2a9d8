/*
 * Prints a file's XMP packet, or sets its tape name and checks that the name arrived. To set it,
 * WriteTapeName gathers the timecodes that the file has now and sends them back with the new name,
 * and the end of its Library completes the write. SetTapeName then collects the reason for any
 * failure and reads the file again with a second Library. The two libraries must not overlap, or
 * the check could come before the write has ended.
 */
#include "Library.h"
#include "Report.h"

#include "HoneywortSupport/SDKErrors.h"
#include "KRXFoundation/StringUtils.h"
#include "KRXFoundation/Timecode.h"
#include "QLN/Inc/Importer/FileImporter.h"
#include "Socketry/SDKConversions.h"
#include "XMP/Meta.h"

#include <algorithm>
#include <array>
#include <iostream>

namespace Host
{
namespace
{
KWK::BinaryData ReadPacket(const Medium& inMedium)
{
    KWK::BinaryData packet;
    const auto metaData = inMedium.mInfo.Query<TWL::IMediaMetaData>();
    Check(metaData->GetMetaData(inMedium.mPrivateData, TWL::kMetaDataKindXMP, 0, packet), "has no readable XMP");
    return packet;
}

/// A tape name is always set together with these, so they have to be what the file has.
struct Timecodes
{
    KRX::Time mStart;
    KRX::Time mAlternate;
    // Zero as long as no time base or timecode has given a rate.
    KRX::FrameRate mRate;
    bool mIsDropFrame;
};

struct TimeFormat
{
    std::string_view mName;
    KRX::FrameRate mRate;
    KRX::TimecodeFormat mFormat;
    bool mIsDropFrame = false;
};

// The drop and non-drop forms of 29.97 and 59.94 share a rate, so the rate alone does not identify
// a row.
constexpr std::array kTimeFormats{
    TimeFormat{"23976Timecode", KRX::kFrameRate_23976, KRX::TimecodeFormat::k23976},
    TimeFormat{"24Timecode", KRX::kFrameRate_Film24, KRX::TimecodeFormat::k24},
    TimeFormat{"25Timecode", KRX::kFrameRate_VideoPAL, KRX::TimecodeFormat::k25},
    TimeFormat{"2997DropTimecode", KRX::kFrameRate_VideoNTSC, KRX::TimecodeFormat::k2997Drop, true},
    TimeFormat{"2997NonDropTimecode", KRX::kFrameRate_VideoNTSC, KRX::TimecodeFormat::k2997NonDrop},
    TimeFormat{"30Timecode", KRX::kFrameRate_Video30, KRX::TimecodeFormat::k30},
    TimeFormat{"50Timecode", KRX::kFrameRate_VideoPAL_HD, KRX::TimecodeFormat::k50},
    TimeFormat{"5994DropTimecode", KRX::kFrameRate_VideoNTSC_HD, KRX::TimecodeFormat::k5994Drop, true},
    TimeFormat{"5994NonDropTimecode", KRX::kFrameRate_VideoNTSC_HD, KRX::TimecodeFormat::k5994NonDrop},
    TimeFormat{"60Timecode", KRX::kFrameRate_Video60, KRX::TimecodeFormat::k60},
};

/// The library passes over a timecode that names a format instead of a time base, and would write zero in its place.
void TakeTimecodeByItsFormat(const XMP::Meta& inMeta, const char* inName, KRX::Time& outTime, Timecodes& ioTimecodes)
{
    const XMP::Path timecode(XMP::Schema::kDynamicMedia, inName);
    const std::optional<std::string> text = inMeta.GetText(timecode.Field(QLN::FileImporter::kTimeValue));
    // There is no timecode to lose, so the time that the library gave stays.
    if (!text)
        return;

    // A missing format becomes an empty name, which matches no row and is refused below like an
    // unknown one.
    const std::string name = inMeta.GetText(timecode.Field(QLN::FileImporter::kTimeFormat)).value_or("");
    const auto format = std::ranges::find(kTimeFormats, name, &TimeFormat::mName);
    // The file can be given only one rate and one drop-frame flag for both timecodes. The first
    // one found sets them, and the second must agree: "25Timecode" followed by "24Timecode" does
    // not fit, nor does "2997DropTimecode" followed by "2997NonDropTimecode".
    const bool isFirst = ioTimecodes.mRate == KRX::kFrameRate_Zero;
    const bool fits =
        format != kTimeFormats.end() &&
        (isFirst || (format->mRate == ioTimecodes.mRate && format->mIsDropFrame == ioTimecodes.mIsDropFrame));
    // An unknown format, a mismatch and text that can't be parsed all end as kTime_Invalid, so one
    // test covers them. It also keeps format from being read when it is the end of the table.
    outTime =
        fits ? KRX::Timecode::StringToTime(KRX::MakeString(*text), format->mRate, format->mFormat) : KRX::kTime_Invalid;
    if (outTime == KRX::kTime_Invalid)
        throw FileError(kKRFailed, "has a timecode that would be lost if the tape name were set");
    ioTimecodes.mRate = format->mRate;
    ioTimecodes.mIsDropFrame = format->mIsDropFrame;
}

Timecodes GetTimecodes(const Medium& inMedium)
{
    const XMP::Meta meta = XMP::Meta::Parse(ReadPacket(inMedium));
    const auto number = [&](const char* inName) {
        return meta.GetInteger({XMP::Schema::kDynamicMedia, inName}).value_or(0);
    };
    // The time base is a scale over a sample size: 30000 over 1001 is 29.97 frames a second. A
    // property that the file lacks counts as 0.
    const TDB_TimeRecord base{0, number(QLN::FileImporter::kStartTimeScale),
                              number(QLN::FileImporter::kStartTimeSampleSize)};

    const auto metaData = inMedium.mInfo.Query<TWL::IMediaMetaData>();
    Timecodes timecodes{metaData->GetStartTimecode(), metaData->GetAltTimecode(), QLN::ConvertTDBToFrameRate(base),
                        metaData->IsDropFrame()};
    // With a time base, the library has read the timecodes itself, and its values go back
    // unchanged.
    if (timecodes.mRate != KRX::kFrameRate_Zero)
        return timecodes;

    TakeTimecodeByItsFormat(meta, QLN::FileImporter::kStartTimecode, timecodes.mStart, timecodes);
    TakeTimecodeByItsFormat(meta, QLN::FileImporter::kAltTimecode, timecodes.mAlternate, timecodes);
    // Neither timecode was there to set a rate, so the project's own is used.
    if (timecodes.mRate == KRX::kFrameRate_Zero)
        timecodes.mRate = kProject.mVideoRate;
    return timecodes;
}

void PrintPacket(std::string_view inFile)
{
    const Library library;
    const KWK::BinaryData packet = ReadPacket(Import(inFile));
    std::cout << std::string(packet.begin(), packet.end()) << '\n';
}

/// Returns when the write has ended, since the library finishes its writes before it shuts down.
void WriteTapeName(std::string_view inFile, const KRX::String& inTapeName)
{
    const Library library;
    const Medium medium = Import(inFile);
    const auto metaData = medium.mInfo.Query<TWL::IMediaMetaData>();
    if (!metaData->CanWriteXMP())
        throw FileError(kKRFailed, "can't take XMP: it is read-only or damaged, or its format has no place for it");

    const Timecodes timecodes = GetTimecodes(medium);
    // The call sets all of these together, so the alternate tape name and the comment are read
    // from the file and passed back to keep them.
    Check(metaData->SetLoggingInfo(timecodes.mStart, timecodes.mAlternate, inTapeName, metaData->GetAltTapeName(),
                                   metaData->GetLogComment(), timecodes.mRate, timecodes.mIsDropFrame),
          "can't be written");
}

void SetTapeName(std::string_view inFile, const KRX::String& inTapeName)
{
    // Clears an error left from before, so that the one taken below belongs to this write.
    QLN::SDKErrors::TakeSDKErrorString();
    WriteTapeName(inFile, inTapeName);

    // The library tells why a write that it had accepted failed, once it has ended.
    const KRX::String reason = QLN::SDKErrors::TakeSDKErrorString();

    // A library that has just started knows nothing but what is in the file.
    const Library library;
    // What the file holds decides. An error reported along the way does not matter if the name is
    // there, and a missing name is a failure even without one.
    if (Import(inFile).mInfo.Query<TWL::IMediaMetaData>()->GetTapeName() == inTapeName)
        return;
    if (reason.empty())
        throw FileError(kKRFailed, "can't be written: the tape name did not reach the file");
    throw FileError(kKRFailed, "can't be written: " + KRX::StringUtils::ToMultiByte(reason));
}
} // namespace

ExitStatus Xmp(Arguments& ioArguments)
{
    const std::optional<std::string> tapeName = ioArguments.TakeOption("--tape");
    // The option has to be taken first, since TakeOperands refuses words that begin with "--".
    const std::string_view file = ioArguments.TakeOperands(1).front();
    // The test is whether the option was given, not what it holds, so an empty name also goes to
    // SetTapeName.
    return Attempt(file, [&] { tapeName ? SetTapeName(file, KRX::MakeString(*tapeName)) : PrintPacket(file); });
}
} // namespace Host
