#pragma once

#include "Kestwick/IVideoFrame.h"
#include "Pixmere/FrameMemory.h"
#include "SDK/Rastel.h"

/// Frames as plug-ins see them. A handle holds its frame until it is disposed of, by either side.
/// Handles are looked up, never followed, so one that is null, stale or made up gives null and does no harm.
/// [any thread]
namespace PXM
{
/// A handle for a plug-in to read. Null for a null frame.
KRX_EXPORT RastelHand NewRastelFromVideoFrame(const KWK::VideoFrameRef& inFrame);
KRX_EXPORT RastelHand NewRastelFromVideoMemoryAccess(const KRX::InterfaceRef<IVideoFrameMemoryAccess>& inMemory);

/// The frame behind a handle; null if it is no handle or has no pixels.
KRX_EXPORT KWK::VideoFrameRef GetPixmereFromRastel(RastelHand inRastel);

/// The same frame as caches see it.
KRX_EXPORT KRX::InterfaceRef<IVideoFrameMemoryAccess> GetRastelHandFrameMapping(RastelHand inRastel);

KRX_EXPORT void DisposeRastelFromPixmere(RastelHand inRastel);

/// Lends a frame's pixels to a plug-in for drawing, as a pixel buffer and as a pixel world, until the end of the scope.
class KRX_EXPORT PixelWorld
{
public:
    /// The frame must be the caller's to change.
    explicit PixelWorld(const KWK::VideoFrameRef& ioFrame);
    ~PixelWorld();

    PixelWorld(const PixelWorld&) = delete;
    PixelWorld& operator=(const PixelWorld&) = delete;

    /// False if the frame has no pixels that can be written, or all world numbers are in use.
    bool IsValid() const { return mWorld != 0; }

    /// The frame's first pixel, wherever its bounds begin.
    std::uint8_t* GetPixels() const { return mPixels; }
    RastelHand GetRastel() const { return mRastel; }
    RastelWorld GetWorld() const { return mWorld; }

private:
    std::uint8_t* mPixels = nullptr;
    RastelHand mRastel = nullptr;
    RastelWorld mWorld = 0;
};

/// A pixel format that the host doesn't know keeps its code, in both directions.
KRX_EXPORT KWK::PixelFormat SDKToTWLPixelFormat(SDKPixelFormat inFormat);
KRX_EXPORT SDKPixelFormat TWLToSDKPixelFormat(KWK::PixelFormat inFormat);

/// The table through which plug-ins make and read pixel buffers.
KRX_EXPORT const RastelSuite& GetRastelSuite();
} // namespace PXM
