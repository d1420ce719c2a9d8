#pragma once

#include "Kestwick/IVideoFrame.h"
#include "Pixmere/FrameMemory.h"

#include <span>

namespace PXM
{
/// A pixel of the format kBGRA, the only one that frames are made in.
struct Pixel
{
    static constexpr std::uint8_t kOpaque = 255;

    std::uint8_t mBlue = 0;
    std::uint8_t mGreen = 0;
    std::uint8_t mRed = 0;
    std::uint8_t mAlpha = 0;

    friend constexpr bool operator==(Pixel, Pixel) = default;
};

/// Makes a progressive frame with straight alpha, all transparent black. Fails with kKRUnsupported for a format other
/// than kBGRA, kKRInvalidFrameSize for empty bounds, kKRImageTooLarge beyond 1 GiB, and kKROutOfMemory. [any thread]
KRX_EXPORT KRX::Result CreatePixmere(KWK::PixelFormat inFormat, const KRX::Rect& inBounds,
                                     KWK::PixelAspectRatio inPixelAspectRatio, KWK::VideoFrameRef& outFrame);

/// Leaves the reference with a frame that nobody else holds: the same one, or a twin. A twin shares the pixels until
/// one of the two writes to them, so changing only what is known about a picture never copies it.
KRX_EXPORT void MakeWriteablePixmere(KWK::VideoFrameRef& ioFrame);

/// The rows of a frame, or of a rectangle of it, by their number from the top of the picture. It keeps nothing alive.
template <class PixelType>
class PixelRows
{
public:
    PixelRows() = default;
    PixelRows(PixelType* inTopLeft, std::ptrdiff_t inStride, std::int32_t inWidth, std::int32_t inHeight)
        : mTopLeft(inTopLeft), mStride(inStride), mWidth(inWidth), mHeight(inHeight)
    {
    }

    explicit operator bool() const { return mTopLeft != nullptr; }
    std::int32_t GetWidth() const { return mWidth; }
    std::int32_t GetHeight() const { return mHeight; }

    std::span<PixelType> operator[](std::int32_t inRow) const
    {
        return {mTopLeft + inRow * mStride, static_cast<std::size_t>(mWidth)};
    }

    /// The rectangle counts from the top left pixel, and lies within these rows.
    PixelRows Crop(const KRX::Rect& inRect) const
    {
        return {mTopLeft + inRect.mTop * mStride + inRect.mLeft, mStride, inRect.GetWidth(), inRect.GetHeight()};
    }

private:
    PixelType* mTopLeft = nullptr;
    std::ptrdiff_t mStride = 0; ///< In pixels, from one row to the row below it.
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
};

/// No rows if the frame has no kBGRA pixels in memory. A null frame throws.
KRX_EXPORT PixelRows<const Pixel> ReadPixels(const KWK::VideoFrameRef& inFrame);

/// The same for writing; no rows also when shared pixels can't be copied.
KRX_EXPORT PixelRows<Pixel> WritePixels(const KWK::VideoFrameRef& ioFrame);
} // namespace PXM
