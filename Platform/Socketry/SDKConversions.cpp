/*
 * Translates plug-in codes into the framework's enumerations and back, and frame rates to and from
 * time records. The pairs sit in constant tables, which FromSDK searches by code and ToSDK by
 * value. A miss gives the fallback that the calling function names, so an unexpected code still
 * ends as a defined enumerator. Nothing here keeps state between calls.
 */
#include "Socketry/SDKConversions.h"

#include "Tarnwell/VideoSource.h"

#include <utility>

namespace QLN
{
namespace
{
using KRX::FrameRate;
using KRX::TimecodeFormat;
using KWK::AlphaType;
using KWK::FieldOrder;
using SNW::SampleType;
using TWL::PulldownCadence;

/// A code of the SDK's, and the framework's value for it.
template <class Value>
using Code = std::pair<std::int32_t, Value>;

constexpr Code<FieldOrder> kFieldOrders[] = {
    {kSDKFieldProgressive, FieldOrder::kProgressive},
    {kSDKFieldUpperFirst, FieldOrder::kUpperFirst},
    {kSDKFieldLowerFirst, FieldOrder::kLowerFirst},
};

// Two codes mean straight alpha, and the row order matters: ToSDK takes the first match, so
// kStraight gives kSDKAlphaStraight. With these two rows swapped, it would give the variant's code
// even when no variant was asked for.
constexpr Code<AlphaType> kAlphaTypes[] = {
    {kSDKAlphaStraight, AlphaType::kStraight},
    {kSDKAlphaStraightVariant, AlphaType::kStraight},
    {kSDKAlphaPremultipliedBlack, AlphaType::kPremultipliedBlack},
    {kSDKAlphaPremultipliedWhite, AlphaType::kPremultipliedWhite},
    {kSDKAlphaPremultipliedColor, AlphaType::kPremultipliedColor},
    {kSDKAlphaIgnored, AlphaType::kIgnored},
};

constexpr Code<SampleType> kSampleTypes[] = {
    {kSDKSampleUInt8, SampleType::kUInt8},
    {kSDKSampleInt8, SampleType::kInt8},
    {kSDKSampleInt16, SampleType::kInt16},
    {kSDKSampleInt24, SampleType::kInt24},
    {kSDKSampleInt32, SampleType::kInt32},
    {kSDKSampleFloat32, SampleType::kFloat32},
    {kSDKSampleInt16BigEndian, SampleType::kInt16BigEndian},
    {kSDKSampleInt24BigEndian, SampleType::kInt24BigEndian},
    {kSDKSampleInt32BigEndian, SampleType::kInt32BigEndian},
    {kSDKSampleFloat32BigEndian, SampleType::kFloat32BigEndian},
    {kSDKSampleCompressed, SampleType::kCompressed},
    {kSDKSamplePacked, SampleType::kPacked},
};

constexpr Code<PulldownCadence> kCadences[] = {
    {kSDKCadenceWSSWW, PulldownCadence::kWSSWW}, {kSDKCadenceSSWWW, PulldownCadence::kSSWWW},
    {kSDKCadenceSWWWS, PulldownCadence::kSWWWS}, {kSDKCadenceWWWSS, PulldownCadence::kWWWSS},
    {kSDKCadenceWWSSW, PulldownCadence::kWWSSW}, {kSDKCadenceWWWSW, PulldownCadence::kWWWSW},
    {kSDKCadenceWWSWW, PulldownCadence::kWWSWW}, {kSDKCadenceWSWWW, PulldownCadence::kWSWWW},
    {kSDKCadenceSWWWW, PulldownCadence::kSWWWW}, {kSDKCadenceWWWWS, PulldownCadence::kWWWWS},
};

constexpr Code<TimecodeFormat> kTimeFormats[] = {
    {kSDKTimeFormat24, TimecodeFormat::k24},
    {kSDKTimeFormat25, TimecodeFormat::k25},
    {kSDKTimeFormat2997Drop, TimecodeFormat::k2997Drop},
    {kSDKTimeFormat2997NonDrop, TimecodeFormat::k2997NonDrop},
    {kSDKTimeFormat30, TimecodeFormat::k30},
    {kSDKTimeFormat50, TimecodeFormat::k50},
    {kSDKTimeFormat5994Drop, TimecodeFormat::k5994Drop},
    {kSDKTimeFormat5994NonDrop, TimecodeFormat::k5994NonDrop},
    {kSDKTimeFormat60, TimecodeFormat::k60},
    {kSDKTimeFormat23976, TimecodeFormat::k23976},
    {kSDKTimeFormatAudioSamples, TimecodeFormat::kAudioSamples},
};

constexpr std::pair<FrameRate, FrameRate> kCustomaryRates[] = {
    {{23'976, 1000}, KRX::kFrameRate_23976},
    {{2997, 100}, KRX::kFrameRate_VideoNTSC},
    {{5994, 100}, KRX::kFrameRate_VideoNTSC_HD},
};

template <class Value>
Value FromSDK(const auto& inTable, const auto& inCode, Value inOtherwise)
{
    for (const auto& [code, value] : inTable)
    {
        if (code == inCode)
            return value;
    }
    return inOtherwise;
}

std::int32_t ToSDK(const auto& inTable, auto inValue, std::int32_t inOtherwise)
{
    for (const auto& [code, value] : inTable)
    {
        if (value == inValue)
            return code;
    }
    return inOtherwise;
}
} // namespace

TDB_TimeRecord ConvertFrameRateToTDB(FrameRate inRate)
{
    if (inRate <= KRX::kFrameRate_Zero)
        return {};
    // The fields are filled by position, so this depends on the order in which the record declares
    // them.
    return {0, inRate.GetNumerator(), inRate.GetDenominator()};
}

FrameRate ConvertTDBToFrameRate(const TDB_TimeRecord& inRecord)
{
    if (inRecord.mScale <= 0 || inRecord.mSampleSize <= 0)
        return KRX::kFrameRate_Zero;
    const FrameRate rate(inRecord.mScale, inRecord.mSampleSize);
    // The rate is both the key and the fallback, so one without a row passes through: 25/1 stays
    // as it is, while 2997/100 becomes kFrameRate_VideoNTSC.
    return FromSDK(kCustomaryRates, rate, rate);
}

std::uint8_t TWLToSDKFieldType(FieldOrder inOrder)
{
    // The codes must fit in eight bits, as the cast drops anything above. FieldOrder::kUnknown has
    // no row and so takes the fallback.
    return static_cast<std::uint8_t>(ToSDK(kFieldOrders, inOrder, kSDKFieldUnknown));
}

FieldOrder SDKToTWLFieldType(std::int32_t inFieldType)
{
    return FromSDK(kFieldOrders, inFieldType, FieldOrder::kUnknown);
}

std::uint8_t TWLToSDKAlphaType(AlphaType inType, bool inIsVariant)
{
    if (inType == AlphaType::kStraight && inIsVariant)
        return kSDKAlphaStraightVariant;
    return static_cast<std::uint8_t>(ToSDK(kAlphaTypes, inType, kSDKAlphaNone));
}

// Both straight codes come back as kStraight, so a caller that must later return the same code to
// a plug-in has to remember the variant itself.
AlphaType SDKToTWLAlphaType(std::int32_t inAlphaKind)
{
    return FromSDK(kAlphaTypes, inAlphaKind, AlphaType::kNone);
}

SampleType SDKToTWLAudioSampleType(std::int32_t inSampleType)
{
    return FromSDK(kSampleTypes, inSampleType, SampleType::kOther);
}

PulldownCadence SDKToTWLPulldownCadence(std::int32_t inCadence)
{
    return FromSDK(kCadences, inCadence, PulldownCadence::kNone);
}

std::int32_t TimeDisplayToSDKTimeFormat(TimecodeFormat inFormat)
{
    // A format without a row can't be told from any other such format afterwards, so a new one
    // needs its own row.
    return ToSDK(kTimeFormats, inFormat, kSDKTimeFormatFrames);
}
} // namespace QLN
