#pragma once

#include "KRXFoundation/Time.h"
#include "Kestwick/PixelAspectRatio.h"
#include "Kestwick/VideoTypes.h"
#include "Sonwright/AudioFormat.h"
#include "XMP/Meta.h"

#include <ctime>

// The text forms of values in a file's XMP. They are compared exactly, letter case included.
namespace QLN
{
inline XMP::Path MediaProperty(std::string_view inName)
{
    return {XMP::Schema::kDynamicMedia, inName};
}

/// Empty for an order that isn't known.
std::string GetFieldOrderName(KWK::FieldOrder inOrder);

/// Takes that name, or its localized form.
KWK::FieldOrder ParseFieldOrder(std::string_view inText);

/// Empty for a type that isn't known.
std::string GetAlphaModeName(KWK::AlphaType inType);

std::string GetAudioSampleTypeName(SNW::SampleType inType);

/// "10/11"
std::string PixelAspectRatioToText(KWK::PixelAspectRatio inRatio);

/// The unknown ratio unless the text has two terms, and the second isn't zero.
KWK::PixelAspectRatio ParsePixelAspectRatio(std::string_view inText);

/// The local date of inDate, and the time of day marked as UTC: existing files have it so.
std::string CreateDateToText(std::time_t inDate, KRX::Time inTimeOfDay);
} // namespace QLN
