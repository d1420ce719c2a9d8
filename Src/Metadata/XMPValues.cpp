/*
 * Turns media properties into the text that XMP holds, and reads field orders and pixel aspect
 * ratios back. Both directions of the field order search one table, so they can't disagree on a
 * name. Unmatched input raises no error here: it gives an empty text, "Other" or an unknown value,
 * depending on the function. No state is kept between calls.
 */
#include "Src/Metadata/XMPValues.h"

#include "KRXFoundation/StringUtils.h"
#include "Src/TextUtils.h"
#include "XMP/DateTime.h"
#include "zefkit/Localizer.h"

#include <chrono>

namespace QLN
{
namespace
{
struct FieldOrderTexts
{
    KWK::FieldOrder mOrder;
    std::string_view mName;
    std::string_view mLocalizedKey;
};

// A further field order needs just a row here, as both functions search the whole table.
constexpr std::array kFieldOrders{
    FieldOrderTexts{KWK::FieldOrder::kLowerFirst, "Lower", "$$$/Nimbrel/Quillane/Importer/LowerField=Lower Field"},
    FieldOrderTexts{KWK::FieldOrder::kUpperFirst, "Upper", "$$$/Nimbrel/Quillane/Importer/UpperField=Upper Field"},
    FieldOrderTexts{KWK::FieldOrder::kProgressive, "Progressive",
                    "$$$/Nimbrel/Quillane/Importer/Progressive=Progressive"},
};

KRX::String GetLocalizedFieldOrderName(const FieldOrderTexts& inTexts)
{
    return zefkit::config::Localize(inTexts.mLocalizedKey);
}
} // namespace

std::string GetFieldOrderName(KWK::FieldOrder inOrder)
{
    const auto found = std::ranges::find(kFieldOrders, inOrder, &FieldOrderTexts::mOrder);
    return std::string(found != kFieldOrders.end() ? found->mName : "");
}

KWK::FieldOrder ParseFieldOrder(std::string_view inText)
{
    // The plain name is compared first, so the localizer is asked only if that fails. A localized
    // name counts only if it equals what Localize returns now.
    const auto isNamed = [&](const FieldOrderTexts& inTexts)
    { return inText == inTexts.mName || KRX::MakeString(inText) == GetLocalizedFieldOrderName(inTexts); };
    const auto found = std::ranges::find_if(kFieldOrders, isNamed);
    return found != kFieldOrders.end() ? found->mOrder : KWK::FieldOrder::kUnknown;
}

std::string GetAlphaModeName(KWK::AlphaType inType)
{
    using enum KWK::AlphaType;
    switch (inType)
    {
    case kNone:
    case kIgnored:
        return "none";
    case kStraight:
        return "straight";
    // The three share one name, so the colour can't be told from the text again.
    case kPremultipliedBlack:
    case kPremultipliedWhite:
    case kPremultipliedColor:
        return "pre-multiplied";
    }
    return {};
}

std::string GetAudioSampleTypeName(SNW::SampleType inType)
{
    using enum SNW::SampleType;
    // Byte order isn't kept, nor the sign of 8-bit samples: kInt16 and kInt16BigEndian both give
    // "16Int".
    switch (inType)
    {
    case kUInt8:
    case kInt8:
        return "8Int";
    case kInt16:
    case kInt16BigEndian:
        return "16Int";
    case kInt24:
    case kInt24BigEndian:
        return "24Int";
    case kInt32:
    case kInt32BigEndian:
        return "32Int";
    case kFloat32:
    case kFloat32BigEndian:
        return "32Float";
    case kCompressed:
        return "Compressed";
    case kPacked:
        return "Packed";
    default:
        return "Other";
    }
}

std::string PixelAspectRatioToText(KWK::PixelAspectRatio inRatio)
{
    return std::to_string(inRatio.GetNumerator()) + '/' + std::to_string(inRatio.GetDenominator());
}

KWK::PixelAspectRatio ParsePixelAspectRatio(std::string_view inText)
{
    const KRX::String text = KRX::MakeString(inText);
    const StringTokenizer terms(text, u"/");
    const KWK::PixelAspectRatio ratio(ParseUInt32(terms.GetToken(0)), ParseUInt32(terms.GetToken(1)));
    // "10/11" passes. "10/11/12" fails by its three terms, and "10/0" by its denominator.
    return terms.CountTokens() == 2 && ratio.GetDenominator() != 0 ? ratio : KWK::kPixelAspectRatio_Unknown;
}

std::string CreateDateToText(std::time_t inDate, KRX::Time inTimeOfDay)
{
    // Only the year, month and day are used; the time of day within inDate is dropped.
    const XMP::DateTime day = XMP::DateTime::InLocalZone(inDate);
    // The whole-number division drops fractions of a second. 3725 seconds then split into 1 hour,
    // 2 minutes and 5 seconds.
    const std::chrono::hh_mm_ss time(std::chrono::seconds(inTimeOfDay.GetTicks() / KRX::Time::kTicksPerSecond));
    return XMP::DateTime{.mYear = day.mYear,
                         .mMonth = day.mMonth,
                         .mDay = day.mDay,
                         .mHour = static_cast<std::int32_t>(time.hours().count()),
                         .mMinute = static_cast<std::int32_t>(time.minutes().count()),
                         .mSecond = static_cast<std::int32_t>(time.seconds().count())}
        .ToText();
}
} // namespace QLN
