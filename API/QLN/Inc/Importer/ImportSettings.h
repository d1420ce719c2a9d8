#pragma once

#include "KRXFoundation/FrameRate.h"
#include "KRXFoundation/Rect.h"
#include "Kestwick/PixelAspectRatio.h"

namespace QLN
{
/// The project's settings at the time of an import. A plug-in may take them for media that have none of their own.
struct ImportSettings
{
    KRX::FrameRate mVideoRate;
    KRX::FrameRate mAudioRate;
    KRX::Rect mFrameRect;
    KWK::PixelAspectRatio mPixelAspectRatio;
};
} // namespace QLN
