#pragma once

#include "Kestwick/IVideoFrame.h"
#include "Pixmere/FrameMemory.h"
#include "SDK/Rastel.h"

/// Frames as plug-ins see them. A handle holds its frame until it is disposed of, by either side.
/// Handles are looked up, never followed, so one that is null, stale or made up gives null and does no harm. [any
/// thread]
namespace PXM
{
/// A handle for a plug-in to read. If it writes, it writes to a copy. Null for a null frame.
KRX_EXPORT RastelHand NewRastelFromVideoFrame(const KWK::VideoFrameRef& inFrame);
KRX_EXPORT RastelHand NewRastelFromVideoMemoryAccess(const KRX::InterfaceRef<IVideoFrameMemoryAccess>& inMemory);

/// The frame behind a handle; null if it is no handle or has no pixels.
KRX_EXPORT KWK::VideoFrameRef GetPixmereFromRastel(RastelHand inRastel);

/// The same frame as caches see it.
KRX_EXPORT KRX::InterfaceRef<IVideoFrameMemoryAccess> GetRastelHandFrameMapping(RastelHand inRastel);

KRX_EXPORT void DisposeRastelFromPixmere(RastelHand inRastel);

/// A pixel format that the host doesn't know keeps its code, in both directions.
KRX_EXPORT KWK::PixelFormat SDKToTWLPixelFormat(std::int32_t inFormat);
KRX_EXPORT std::int32_t TWLToSDKPixelFormat(KWK::PixelFormat inFormat);

/// The table through which plug-ins make and read pixel buffers.
KRX_EXPORT const RastelSuite& GetRastelSuite();
} // namespace PXM
