/*
 * Exchanges tagged blocks of bytes, the private atoms, with a plug-in, and turns some of them into
 * time ranges, pixel aspect ratio, field order and alpha. Reads go through GetPrivateDataAtom,
 * writes through SetPrivateDataAtom, and both send their record with ExchangeAtom. When an atom
 * gives no usable record, the interpreting methods turn to another atom, the base class or a
 * default. The reads share mRemoteInfoFlag: once a size request comes back as kKRPluginCallFailed,
 * later reads return at once without calling the plug-in.
 */
#include "Src/Importer/PrivateAtoms.h"

#include "QLN/Inc/EmbeddedRecords.h"
#include "QLN/Inc/Importer/FileImporter.h"
#include "SDK/ImporterProtocol.h"
#include "SDK/MetadataRecords.h"
#include "Socketry/SDKConversions.h"
#include "Src/Importer/FileImporterData.h"
#include "Src/Importer/MatteColor.h"
#include "Src/Importer/PluginBufferSize.h"
#include "Src/Importer/ScopedUnquiet.h"
#include "Src/TextUtils.h"

#include <cstring>

namespace QLN
{
namespace
{
/// Nothing if the atom ends before the record does.
template <class Record>
std::optional<Record> ReadRecord(const KWK::BinaryData& inAtom, std::size_t inOffset = 0)
{
    // An exact fit is enough: for a record of 8 bytes at offset 8, an atom of 16 bytes will do and
    // one of 15 won't.
    if (inAtom.size() < inOffset + sizeof(Record))
        return std::nullopt;
    Record record;
    // Copied rather than cast, because the bytes at an offset needn't be aligned for the record.
    std::memcpy(&record, inAtom.data() + inOffset, sizeof record);
    return record;
}

/// An atom that can't be read, or is too short, is absent.
template <class Record>
std::optional<Record> ReadAtom(Importer& ioImporter, const KWK::BinaryData& inPrivateData, std::uint32_t inTag)
{
    KWK::BinaryData atom;
    // The result needs no check here: the atom is emptied first and filled only on success, so
    // after a failure it is too short for ReadRecord.
    ioImporter.GetPrivateDataAtom(inPrivateData, inTag, atom);
    return ReadRecord<Record>(atom);
}

/// Sends the buffer, which the plug-in reads or fills, and gives the size that it leaves in the record.
KRX::Result ExchangeAtom(IImporterInstance& ioInstance, std::int32_t inSelector, const KWK::BinaryData& inPrivateData,
                         std::uint32_t inTag, KWK::BinaryData& ioBuffer, std::int32_t& outSize)
{
    // An empty buffer goes out as null with size 0, which is how GetPrivateDataAtom asks for the
    // size alone. The cast of the size loses nothing as long as callers keep to
    // IsAcceptableBufferSize, since 64 MiB fits in 32 bits.
    PrivateAtomRecord record{.mPrivateData = ioInstance.GetPrivateData(),
                             .mSettings = KWK::BytesOrNull(inPrivateData),
                             .mAtomTag = static_cast<std::int32_t>(inTag),
                             .mAtomSize = static_cast<std::int32_t>(ioBuffer.size()),
                             .mAtomData = ioBuffer.empty() ? nullptr : ioBuffer.data()};
    const KRX::Result result = ioInstance.CallSelector(inPrivateData, inSelector, &record);
    // Copied whatever the result is, so a caller must look at the result before it relies on the
    // size.
    outSize = record.mAtomSize;
    return result;
}

KWK::AlphaType GetPremultipliedType(std::uint32_t inMatteColor)
{
    // The match is exact: 0x010000 is nearly black but counts as a colour.
    if (inMatteColor == MatteColor::kBlack)
        return KWK::AlphaType::kPremultipliedBlack;
    return inMatteColor == MatteColor::kWhite ? KWK::AlphaType::kPremultipliedWhite
                                              : KWK::AlphaType::kPremultipliedColor;
}

template <std::size_t Size>
bool IsPlainText(const char (&inField)[Size])
{
    const std::string_view text = ReadTextField(inField);
    // A text as long as its field has no terminator in it, so a field of 4 bytes holds at most 3
    // characters. The bytes are compared as unsigned, so that those from 0x80 up, as in UTF-8,
    // aren't negative and taken for control characters.
    return text.size() < Size && std::ranges::none_of(text, [](unsigned char inByte) { return inByte < ' '; });
}
} // namespace

bool IsValidTimeInfoRecord(const PluginLoggingInfoRecord& inRecord)
{
    return IsPlainText(inRecord.mTimecode) && IsPlainText(inRecord.mAltTimecode) && IsPlainText(inRecord.mReelName) &&
           IsPlainText(inRecord.mAltReelName) && IsPlainText(inRecord.mLogComment);
}

// Asks twice, first with no buffer for the size and then with a buffer of that size. The output is
// filled only when the second call succeeds and is empty on every other return. An atom of size 0
// counts as success with no data.
KRX::Result Importer::GetPrivateDataAtom(const KWK::BinaryData& inPrivateData, std::uint32_t inTag,
                                         KWK::BinaryData& outData)
{
    outData.clear();
    if (!mRemoteInfoFlag)
        return kKRPluginCallFailed;
    // Held until the method returns, so the lock isn't let go between the size request and the
    // read.
    const LockedUnquiet held = HoldInstances();
    if (held.Failed())
        return held.GetResult();

    KWK::BinaryData atom;
    std::int32_t size = 0;
    KRX::Result result = ExchangeAtom(*mFirstInstance, kImportCallReadPrivateAtom, inPrivateData, inTag, atom, size);
    if (result == kKRPluginCallFailed)
        mRemoteInfoFlag = false;
    if (KRX::ResultFailed(result))
        return result;
    if (size == 0)
        return kKRSuccess;
    // This also refuses a negative size, which the cast below would turn into a huge one.
    if (!IsAcceptableBufferSize(size))
        return kKRUnsupported;

    atom.resize(static_cast<std::size_t>(size));
    result = ExchangeAtom(*mFirstInstance, kImportCallReadPrivateAtom, inPrivateData, inTag, atom, size);
    // The second call may report another size, so it is clamped to the buffer: with 100 bytes, a
    // reply of 60 keeps 60, one of 250 keeps 100, and one of -1 keeps none.
    if (KRX::ResultSucceeded(result))
        outData.assign(atom.begin(), atom.begin() + std::clamp<std::ptrdiff_t>(size, 0, std::ssize(atom)));
    return result;
}

KRX::Result FileImporter::SetPrivateDataAtom(const KWK::BinaryData& inPrivateData, std::uint32_t inTag,
                                             const KWK::BinaryData& inData)
{
    if (!IsAcceptableBufferSize(std::ssize(inData)))
        return kKRUnsupported;

    // The plug-in may rewrite the file, so nothing else of ours has it open meanwhile.
    const WriterHeldLock lock(GetInstances(), GetLock());
    CloseInstancesForWrite();

    KRX::Result written = kKRSuccess;
    {
        // The inner scope ends this hold before the instances are asked to go quiet, so the first
        // one isn't still held open by then.
        const ScopedUnquiet hold(mFirstInstance, OpenHint::kReadOnly);
        if (hold.Failed())
            return hold.GetResult();
        // A copy, because ExchangeAtom takes a buffer that can be changed and the caller's data is
        // const.
        KWK::BinaryData atom = inData;
        std::int32_t size = 0;
        written = ExchangeAtom(*mFirstInstance, kImportCallWritePrivateAtom, inPrivateData, inTag, atom, size);
    }

    // Asked for even when the write failed, but the write's failure is the one reported. If only
    // the quieting fails, the caller gets kKRFileNotSupported.
    const KRX::Result quieted = RequestQuietInstances(QuietReason::kRequested);
    if (KRX::ResultFailed(written))
        return written;
    return KRX::ResultFailed(quieted) ? kKRFileNotSupported : quieted;
}

KRX::Result FileImporter::SetPixelAspectRatio(const KWK::BinaryData& inPrivateData, KWK::PixelAspectRatio inRatio)
{
    PixelAspectRatioAtomRecord record{.mMagic = kPixelAspectRatioAtomMagic,
                                      .mSize = sizeof(PixelAspectRatioAtomRecord),
                                      .mMajorVersion = kPixelAspectRatioAtomMajorVersion,
                                      .mMinorVersion = kPixelAspectRatioAtomMinorVersion,
                                      .mNumerator = inRatio.GetNumerator(),
                                      .mDenominator = inRatio.GetDenominator()};
    // The swap changes the record in place, so it comes after the fields are set.
    // GetPixelAspectRatioInfo applies the same swap before it tests them, and the two must stay
    // paired.
    EMBED_SwapPixelAspectRatioAtom(&record);
    return SetPrivateDataAtom(inPrivateData, kPixelAspectRatioAtomTag, KWK::BytesOf(std::span(&record, 1)));
}

// Expects a header with the time base, followed by entries up to the end of the atom. If the time
// base can't be used or there is no whole entry, the ranges that are already stored stay as they
// are.
void FileImporter::ReadTimeRangesAtom(const KWK::BinaryData& inPrivateData)
{
    KWK::BinaryData atom;
    GetPrivateDataAtom(inPrivateData, kTimeRangesAtomTag, atom);
    const auto timeBase = ReadRecord<TimeRangesAtomRecord>(atom).value_or(TimeRangesAtomRecord{});
    // A value above 2147483647 wouldn't survive the casts below.
    if (!std::in_range<std::int32_t>(timeBase.mScale) || !std::in_range<std::int32_t>(timeBase.mSampleSize))
        return;
    const KRX::FrameRate rate = ConvertTDBToFrameRate(
        {0, static_cast<std::int32_t>(timeBase.mScale), static_cast<std::int32_t>(timeBase.mSampleSize)});
    if (rate == KRX::kFrameRate_Zero)
        return;

    // The integer division drops a part of a frame: with a sample size of 1001, 2500 units lie in
    // frame 2.
    const auto toTime = [&](std::uint32_t inUnits)
    { return KRX::Time::FromFrames(inUnits / timeBase.mSampleSize, rate); };
    std::vector<TWL::TimeRange> ranges;
    // The loop ends when less than a whole entry is left, so two and a half entries give two
    // ranges.
    for (std::size_t offset = sizeof timeBase; const auto entry = ReadRecord<TimeRangesAtomRange>(atom, offset);
         offset += sizeof(TimeRangesAtomRange))
        ranges.push_back({toTime(entry->mStart), toTime(entry->mEnd)});
    if (!ranges.empty())
        mData.Write()->mTimeRanges = std::move(ranges);
}

Importer::Interpretation<KWK::PixelAspectRatio>
FileImporter::GetPixelAspectRatioInfo(const KWK::BinaryData& inPrivateData, KRX::Rect inFrameRect)
{
    if (auto record = ReadAtom<PixelAspectRatioAtomRecord>(*this, inPrivateData, kPixelAspectRatioAtomTag))
    {
        EMBED_SwapPixelAspectRatioAtom(&*record);
        // The minor version isn't compared, so a record with another one is accepted. A zero on
        // either side makes no ratio and leads to the base class, as a missing atom does.
        if (record->mMagic == kPixelAspectRatioAtomMagic &&
            record->mMajorVersion == kPixelAspectRatioAtomMajorVersion && record->mNumerator != 0 &&
            record->mDenominator != 0)
            return {.mValue = {record->mNumerator, record->mDenominator}, .mIsGuess = false};
    }
    return Importer::GetPixelAspectRatioInfo(inPrivateData, inFrameRect);
}

// Asks for three atoms in order of precedence, and the first that answers decides.
Importer::Interpretation<KWK::FieldOrder> FileImporter::GetFieldOrderInfo(const KWK::BinaryData& inPrivateData)
{
    using enum KWK::FieldOrder;
    const auto stated = [](bool inInterlaced, bool inLowerFirst)
    {
        const KWK::FieldOrder interlaced = inLowerFirst ? kLowerFirst : kUpperFirst;
        return Interpretation<KWK::FieldOrder>{.mValue = inInterlaced ? interlaced : kProgressive, .mIsGuess = false};
    };

    // A value that is neither progressive nor upper first is taken as lower first.
    if (const auto atom = ReadAtom<FieldOrderAtomRecord>(*this, inPrivateData, kFieldOrderAtomTag))
        return stated(atom->mFieldOrder != kFieldOrderAtomProgressive, atom->mFieldOrder != kFieldOrderAtomUpperFirst);
    // Only 1 means interlaced: with 2 the answer is progressive, whatever mLowerFirst holds.
    if (const auto atom = ReadAtom<FieldInfoAtomRecord>(*this, inPrivateData, kFieldInfoAtomTag))
        return stated(atom->mInterlaced == 1, atom->mLowerFirst != 0);
    // The bytes of this atom aren't looked at; that the read succeeds is the whole statement.
    if (KWK::BinaryData atom; KRX::ResultSucceeded(GetPrivateDataAtom(inPrivateData, kProgressiveAtomTag, atom)))
        return {.mValue = kProgressive, .mIsGuess = false};
    return {kUnknown};
}

// Gives nothing if the plug-in call failed, a default value if there is no whole record, and
// otherwise what the atom states, marked as no guess.
std::optional<Importer::Interpretation<Importer::AlphaInfo>>
FileImporter::GetAlphaInfo(const KWK::BinaryData& inPrivateData)
{
    KWK::BinaryData bytes;
    if (GetPrivateDataAtom(inPrivateData, kAlphaAtomTag, bytes) == kKRPluginCallFailed)
        return std::nullopt;
    const auto atom = ReadRecord<AlphaAtomRecord>(bytes);
    if (!atom)
        return Interpretation<AlphaInfo>{};

    // A kind that is neither straight nor premultiplied leaves the type at its default.
    AlphaInfo alpha{.mIsInverted = (atom->mFlags & kAlphaAtomFlagInverted) != 0,
                    .mIsVariant = atom->mKind == kAlphaAtomNoneVariant};
    if (atom->mKind == kAlphaAtomStraight)
        alpha.mType = KWK::AlphaType::kStraight;
    if (atom->mKind == kAlphaAtomPremultiplied)
    {
        // Red 0x12, green 0x34 and blue 0x56 give 0x123456, which GetPremultipliedType then sorts
        // into black, white or a colour.
        alpha.mMatteColor = MatteColor::Read(*atom);
        alpha.mType = GetPremultipliedType(alpha.mMatteColor);
    }
    return Interpretation<AlphaInfo>{.mValue = alpha, .mIsGuess = false};
}
} // namespace QLN
