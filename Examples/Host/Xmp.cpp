#include "Library.h"
#include "Report.h"

#include "KRXFoundation/StringUtils.h"
#include "QLN/Inc/Importer/FileImporter.h"
#include "Socketry/SDKConversions.h"
#include "XMP/Meta.h"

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

/// The rate in which the file counts its timecodes. Writing them back in another would change them.
KRX::FrameRate GetTimecodeRate(const Medium& inMedium)
{
    const XMP::Meta meta = XMP::Meta::Parse(ReadPacket(inMedium));
    TDB_TimeRecord base{};
    base.mScale = meta.GetInteger({XMP::Schema::kDynamicMedia, QLN::FileImporter::kStartTimeScale}).value_or(0);
    base.mSampleSize =
        meta.GetInteger({XMP::Schema::kDynamicMedia, QLN::FileImporter::kStartTimeSampleSize}).value_or(0);
    const KRX::FrameRate rate = QLN::ConvertTDBToFrameRate(base);
    return rate != KRX::kFrameRate_Zero ? rate : kProject.mVideoRate;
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

    Check(metaData->SetLoggingInfo(metaData->GetStartTimecode(), metaData->GetAltTimecode(), inTapeName,
                                   metaData->GetAltTapeName(), metaData->GetLogComment(), GetTimecodeRate(medium),
                                   metaData->IsDropFrame()),
          "can't be written");
}

void SetTapeName(std::string_view inFile, const KRX::String& inTapeName)
{
    WriteTapeName(inFile, inTapeName);

    // A library that has just started knows nothing but what is in the file.
    const Library library;
    if (Import(inFile).mInfo.Query<TWL::IMediaMetaData>()->GetTapeName() != inTapeName)
        throw FileError(kKRFailed, "can't be written: the tape name did not reach the file");
}
} // namespace

ExitStatus Xmp(Arguments& ioArguments)
{
    const std::optional<std::string> tapeName = ioArguments.TakeOption("--tape");
    const std::string_view file = ioArguments.TakeOperands(1).front();
    return Attempt(file, [&] { tapeName ? SetTapeName(file, KRX::MakeString(*tapeName)) : PrintPacket(file); });
}
} // namespace Host
