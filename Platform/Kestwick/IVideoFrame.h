#pragma once

#include "KRXFoundation/Rect.h"
#include "KRXFoundation/Unknown.h"
#include "Kestwick/PixelAspectRatio.h"
#include "Kestwick/VideoTypes.h"

namespace KWK
{
/// How much time a picture may cost. Below kHigh is draft work, and only kBest is drawn field by field.
enum class RenderQuality : std::int32_t
{
    kDraft = 0,
    kLow = 1,
    kMedium = 2,
    kHigh = 3,
    kBest = 4,
};

/// One picture, and what is known about it. Pixmere makes frames and gives access to their pixels.
///
/// A frame that came from a stream or a cache is shared: change it only after PXM::MakeWriteablePixmere. [any thread]
class IVideoFrame : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"5A2A4FE9-EE01-4438-8F14-AA8946104D5F"};

    /// Where the picture lies. The frame has pixels for exactly this rectangle.
    virtual KRX::Rect GetBounds() const = 0;

    virtual PixelAspectRatio GetPixelAspectRatio() const = 0;
    virtual void SetPixelAspectRatio(PixelAspectRatio inRatio) = 0;

    virtual PixelFormat GetPixelFormat() const = 0;

    /// A stream has made the frame ready for its cache.
    virtual bool GetPreparedFlag() const = 0;
    virtual void SetPreparedFlag(bool inPrepared) = 0;

    /// The first field type is that of the picture; the second, that of the output for which the frame is meant.
    virtual FieldOrder GetFieldType() const = 0;
    virtual void SetFieldType(FieldOrder inFirst, FieldOrder inSecond) = 0;
    virtual FieldOrder GetSecondFieldType() const = 0;

    virtual AlphaType GetAlphaType() const = 0;
    virtual void SetAlphaType(AlphaType inType) = 0;

    /// The pixel format has a place for alpha, whatever the alpha type says of it.
    virtual bool HasAlphaChannel() const = 0;

    /// A stream has put the alpha values right. Inverting them a second time would undo that.
    virtual bool IsAlphaCorrected() const = 0;
    virtual void SetAlphaCorrected(bool inCorrected) = 0;

    /// Outside this rectangle every pixel is transparent. Access for writing widens it to the frame's bounds again.
    virtual KRX::Rect GetAlphaBounds() const = 0;
    virtual void SetAlphaBounds(const KRX::Rect& inBounds) = 0;

    /// A blank frame of the same shape, in which the later field can be drawn. Null when memory is short.
    virtual KRX::InterfaceRef<IVideoFrame> GetFieldFrame() const = 0;
};

using VideoFrameRef = KRX::InterfaceRef<IVideoFrame>;
} // namespace KWK
