#pragma once

#include "Pixmere/Pixmere.h"

namespace PXM
{
/// Resamples one picture into another of any size: bicubic from RenderQuality::kHigh on, else bilinear. When it
/// shrinks, every source pixel counts. With straight alpha a colour counts as much as it is opaque, so that what is
/// hidden under transparent pixels doesn't bleed into their neighbours.
void ScalePixels(PixelRows<const Pixel> inFrom, PixelRows<Pixel> outTo, KWK::AlphaType inAlphaType,
                 KWK::RenderQuality inQuality);
} // namespace PXM
