#pragma once

#include "KRXFoundation/Timecode.h"
#include "Kestwick/VideoTypes.h"
#include "SDK/SDKTypes.h"
#include "Sonwright/AudioFormat.h"

namespace TWL
{
enum class PulldownCadence : std::int32_t;
}

/// Between the codes of plug-ins and the framework's types. Whatever a plug-in says gives a valid value. [any thread]
namespace QLN
{
/// The rate's own fraction, with a value of zero; all zero for a rate that isn't positive.
KRX_EXPORT TDB_TimeRecord ConvertFrameRateToTDB(KRX::FrameRate inRate);

/// The zero rate unless both terms are positive. 2997/100, 23976/1000 and 5994/100 give the exact NTSC rates.
KRX_EXPORT KRX::FrameRate ConvertTDBToFrameRate(const TDB_TimeRecord& inRecord);

KRX_EXPORT std::uint8_t TWLToSDKFieldType(KWK::FieldOrder inOrder);
KRX_EXPORT KWK::FieldOrder SDKToTWLFieldType(std::int32_t inFieldType);

/// Only straight alpha has a variant.
KRX_EXPORT std::uint8_t TWLToSDKAlphaType(KWK::AlphaType inType, bool inIsVariant);
KRX_EXPORT KWK::AlphaType SDKToTWLAlphaType(std::int32_t inAlphaKind);

KRX_EXPORT SNW::SampleType SDKToTWLAudioSampleType(std::int32_t inSampleType);
KRX_EXPORT TWL::PulldownCadence SDKToTWLPulldownCadence(std::int32_t inCadence);
KRX_EXPORT std::int32_t TimeDisplayToSDKTimeFormat(KRX::TimecodeFormat inFormat);
} // namespace QLN
