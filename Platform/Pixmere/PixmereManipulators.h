#pragma once

#include "Kestwick/IVideoFrame.h"

/// Work on pixels. These functions change the very frame that they are given, which must be the caller's to change.
/// They answer kKRUnsupported for a frame without kBGRA pixels in memory, or kKROutOfMemory. [any thread]
namespace PXM::PixmereManipulators
{
/// Fills one rectangle with the other, scaled if they differ in size. The alpha type goes along with the pixels.
/// kKRInvalidFrameSize unless each rectangle lies within its frame's bounds and the frames are two.
KRX_EXPORT KRX::Result CopyRect(const KWK::VideoFrameRef& inFrom, const KRX::Rect& inFromRect,
                                const KWK::VideoFrameRef& ioTo, const KRX::Rect& inToRect,
                                KWK::RenderQuality inQuality);

/// CopyRect from bounds to bounds.
KRX_EXPORT KRX::Result CopyFrame(const KWK::VideoFrameRef& inFrom, const KWK::VideoFrameRef& ioTo,
                                 KWK::RenderQuality inQuality);

/// Keeps the upper field, which has the top row, and makes each row between from its two neighbours.
KRX_EXPORT KRX::Result DeinterlacePixmere(const KWK::VideoFrameRef& ioFrame);

enum class Field
{
    kUpper, ///< The top row, and every second one below it.
    kLower,
};

/// Replaces one field by that of another frame. kKRInvalidFrameSize unless the two are of one size.
KRX_EXPORT KRX::Result CopyField(const KWK::VideoFrameRef& inFrom, const KWK::VideoFrameRef& ioTo, Field inField);

/// Replaces the field that is shown first by that of the frame before. It is the upper one if the frame's second field
/// type says so, else the lower one, as in standard-definition video.
KRX_EXPORT KRX::Result MergePulldownFrames(const KWK::VideoFrameRef& ioFrame, const KWK::VideoFrameRef& inEarlier);

KRX_EXPORT KRX::Result InvertAlpha(const KWK::VideoFrameRef& ioFrame);

/// Doesn't write to a picture that is opaque already, so shared pixels stay shared.
KRX_EXPORT KRX::Result OpaqueAlpha(const KWK::VideoFrameRef& ioFrame);

/// The smallest rectangle that holds every pixel that isn't wholly transparent, on the axes of the frame's bounds.
/// Empty if there is no such pixel; the bounds themselves if the pixels can't be read.
KRX_EXPORT KRX::Rect CalculateAlphaBounds(const KWK::VideoFrameRef& inFrame);
} // namespace PXM::PixmereManipulators
