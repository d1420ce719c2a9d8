/*
 * Brings a frame's alpha, alpha bounds, field type and pixel aspect ratio into line with the
 * stream's own. The steps compare first and make the frame writeable only if something differs, so
 * a frame that is right already stays untouched. Alpha has to come before the alpha bounds,
 * because the search for bounds looks at the alpha type that the alpha step sets.
 */
#include "Src/Importer/VideoImporterStream.h"

#include "Pixmere/Pixmere.h"
#include "Pixmere/PixmereManipulators.h"

namespace QLN
{
KRX::Result VideoImporterStream::FixFetchedFrame(KWK::VideoFrameRef& ioFrame) const
{
    if (const KRX::Result result = FixAlpha(ioFrame); KRX::ResultFailed(result))
        return result;
    FixAlphaBounds(ioFrame);
    FixFieldType(ioFrame);
    if (ioFrame->GetPixelAspectRatio() != mPixelAspectRatio)
    {
        PXM::MakeWriteablePixmere(ioFrame);
        ioFrame->SetPixelAspectRatio(mPixelAspectRatio);
    }
    return kKRNoError;
}

bool VideoImporterStream::NeedsAlphaCorrection(const KWK::IVideoFrame& inFrame) const
{
    // A stream without alpha needs its frames' alpha channel made opaque, and an inverted one
    // needs it turned round. The corrected flag prevents a second inversion, which would undo the
    // first.
    return (mAlphaInverted || mAlpha.mType == KWK::AlphaType::kNone) && inFrame.HasAlphaChannel() &&
           !inFrame.IsAlphaCorrected();
}

KRX::Result VideoImporterStream::FixAlpha(KWK::VideoFrameRef& ioFrame) const
{
    if (ioFrame->GetAlphaType() == mAlpha.mType && !NeedsAlphaCorrection(*ioFrame))
        return kKRNoError;
    PXM::MakeWriteablePixmere(ioFrame);
    return FixAlphaInPlace(ioFrame);
}

KRX::Result VideoImporterStream::FixAlphaInPlace(const KWK::VideoFrameRef& ioFrame) const
{
    ioFrame->SetAlphaType(mAlpha.mType);
    if (!NeedsAlphaCorrection(*ioFrame))
        return kKRNoError;
    const KRX::Result result = mAlpha.mType == KWK::AlphaType::kNone ? PXM::PixmereManipulators::OpaqueAlpha(ioFrame)
                                                                     : PXM::PixmereManipulators::InvertAlpha(ioFrame);
    // After a failure the flag stays off, so a later pass tries again.
    ioFrame->SetAlphaCorrected(KRX::ResultSucceeded(result));
    return result;
}

/// Only a still is shown often enough for the search to pay.
KRX::Rect VideoImporterStream::FindAlphaBounds(const KWK::VideoFrameRef& inFrame) const
{
    if (mSourceKind != KWK::SourceKind::kStill || mAlpha.mType != KWK::AlphaType::kStraight ||
        inFrame->GetAlphaType() != KWK::AlphaType::kStraight || !inFrame->HasAlphaChannel())
        return inFrame->GetBounds();
    // Bounds that differ from the frame's count as found already. Bounds equal to the frame's may
    // only mean that there was no search yet, so they are calculated.
    const KRX::Rect known = inFrame->GetAlphaBounds();
    return known != inFrame->GetBounds() ? known : PXM::PixmereManipulators::CalculateAlphaBounds(inFrame);
}

void VideoImporterStream::FixAlphaBounds(KWK::VideoFrameRef& ioFrame) const
{
    const KRX::Rect bounds = FindAlphaBounds(ioFrame);
    if (bounds == ioFrame->GetAlphaBounds())
        return;
    PXM::MakeWriteablePixmere(ioFrame);
    ioFrame->SetAlphaBounds(bounds);
}

void VideoImporterStream::FixFieldType(KWK::VideoFrameRef& ioFrame) const
{
    const KWK::FieldOrder fieldType = mFieldType;
    if (ioFrame->GetFieldType() == fieldType && ioFrame->GetSecondFieldType() == fieldType)
        return;
    PXM::MakeWriteablePixmere(ioFrame);
    ioFrame->SetFieldType(fieldType, fieldType);
}
} // namespace QLN
