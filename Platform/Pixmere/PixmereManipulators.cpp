/*
 * Copies, scales, deinterlaces and measures pictures through the row views of ReadPixels and
 * WritePixels. The functions that write go through Change, which gets the rows, runs a piece of
 * work on them and turns failures into result codes; ChangeFrom adds a source frame to read from.
 * Getting rows to write may copy shared pixels and, in a Pixmere frame, widens the alpha bounds to
 * the whole frame, so arguments are checked first. Rows count from the top, and rectangles are
 * moved from the frame's axes to the rows' axes before use.
 */
#include "Pixmere/PixmereManipulators.h"

#include "Pixmere/Scaler.h"

#include <algorithm>

namespace PXM::PixmereManipulators
{
namespace
{
constexpr std::int32_t kFieldsPerFrame = 2;

/// Runs the work on the frame's rows, or says why they can't be written.
template <class Work>
KRX::Result Change(const KWK::VideoFrameRef& ioFrame, Work inWork)
try
{
    const PixelRows<Pixel> rows = WritePixels(ioFrame);
    // Rows that can be read but not written mean that copying shared pixels failed for want of
    // memory. If reading fails too, the frame has no pixels of the right kind.
    if (!rows)
        return ReadPixels(ioFrame) ? kKROutOfMemory : kKRUnsupported;
    inWork(rows);
    return kKRNoError;
}
catch (const std::bad_alloc&)
{
    return kKROutOfMemory;
}

/// The same, with the rows of a second frame to read from.
template <class Work>
KRX::Result ChangeFrom(const KWK::VideoFrameRef& inFrom, const KWK::VideoFrameRef& ioTo, Work inWork)
{
    // The source is read first, so an unusable one leaves the target untouched. The two must be
    // different frames: asking one frame for writing can replace its pixels and leave the source
    // rows pointing at the old ones. Twins are fine, since the source keeps its own hold on the
    // shared store.
    const PixelRows<const Pixel> from = ReadPixels(inFrom);
    return from ? Change(ioTo, [&](PixelRows<Pixel> ioRows) { inWork(from, ioRows); }) : kKRUnsupported;
}

template <class Function>
KRX::Result ChangeAlpha(const KWK::VideoFrameRef& ioFrame, Function inFunction)
{
    return Change(ioFrame,
                  [&](PixelRows<Pixel> ioRows)
                  {
                      for (std::int32_t y = 0; y < ioRows.GetHeight(); ++y)
                          for (Pixel& pixel : ioRows[y])
                              pixel.mAlpha = inFunction(pixel.mAlpha);
                  });
}

// Copies rows inFirst, inFirst + inStep and so on: 0 and 1 give every row, 1 and 2 give rows 1, 3,
// 5. The target must be at least as wide as the source, and the source at least as high as the
// target.
void CopyRows(PixelRows<const Pixel> inFrom, PixelRows<Pixel> outTo, std::int32_t inFirst, std::int32_t inStep)
{
    for (std::int32_t y = inFirst; y < outTo.GetHeight(); y += inStep)
        std::ranges::copy(inFrom[y], outTo[y].begin());
}

// The strict comparisons refuse empty and inverted rectangles; shared edges are allowed. Nothing
// is subtracted, so extreme coordinates can't overflow.
bool LiesWithin(const KRX::Rect& inRect, const KRX::Rect& inBounds)
{
    return inBounds.mLeft <= inRect.mLeft && inRect.mLeft < inRect.mRight && inRect.mRight <= inBounds.mRight &&
           inBounds.mTop <= inRect.mTop && inRect.mTop < inRect.mBottom && inRect.mBottom <= inBounds.mBottom;
}

// Bounds need not begin at zero, but rows do. Within bounds that start at (100, 50), the rectangle
// {110, 60, 150, 80} becomes {10, 10, 50, 30}.
KRX::Rect RelativeTo(const KRX::Rect& inRect, const KRX::Rect& inBounds)
{
    return {inRect.mLeft - inBounds.mLeft, inRect.mTop - inBounds.mTop, inRect.mRight - inBounds.mLeft,
            inRect.mBottom - inBounds.mTop};
}

Pixel Average(Pixel inOne, Pixel inOther)
{
    // The sum is taken as int, so 255 + 255 + 1 doesn't wrap. Halves round up: 10 and 13 give 24 /
    // 2 = 12, and two equal values give themselves.
    const auto mean = [&](std::uint8_t Pixel::*inChannel)
    { return static_cast<std::uint8_t>((inOne.*inChannel + inOther.*inChannel + 1) / 2); };
    return {mean(&Pixel::mBlue), mean(&Pixel::mGreen), mean(&Pixel::mRed), mean(&Pixel::mAlpha)};
}

bool IsOpaque(PixelRows<const Pixel> inRows)
{
    for (std::int32_t y = 0; y < inRows.GetHeight(); ++y)
    {
        // No early way out of a row: without one the loop is vectorised.
        std::uint8_t common = Pixel::kOpaque;
        // The AND of all alphas is 255 only if each one is, as a single clear bit stays clear. The
        // test between rows still ends the search early.
        for (const Pixel& pixel : inRows[y])
            common &= pixel.mAlpha;
        if (common != Pixel::kOpaque)
            return false;
    }
    return true;
}
} // namespace

KRX::Result CopyRect(const KWK::VideoFrameRef& inFrom, const KRX::Rect& inFromRect, const KWK::VideoFrameRef& ioTo,
                     const KRX::Rect& inToRect, KWK::RenderQuality inQuality)
{
    if (inFrom == ioTo || !LiesWithin(inFromRect, inFrom->GetBounds()) || !LiesWithin(inToRect, ioTo->GetBounds()))
        return kKRInvalidFrameSize;
    return ChangeFrom(inFrom, ioTo,
                      [&](PixelRows<const Pixel> inFromRows, PixelRows<Pixel> ioToRows)
                      {
                          const auto from = inFromRows.Crop(RelativeTo(inFromRect, inFrom->GetBounds()));
                          const auto to = ioToRows.Crop(RelativeTo(inToRect, ioTo->GetBounds()));
                          // Equal sizes need no filter, so the pixels pass unchanged and inQuality
                          // has no effect.
                          if (inFromRect.HasSizeOf(inToRect))
                              CopyRows(from, to, 0, 1);
                          else
                              ScalePixels(from, to, inFrom->GetAlphaType(), inQuality);
                          // These describe the whole target frame, even if only a part of it was
                          // filled. They are set once the pixels are in place, so a failure before
                          // that leaves them alone.
                          ioTo->SetAlphaType(inFrom->GetAlphaType());
                          ioTo->SetAlphaCorrected(inFrom->IsAlphaCorrected());
                      });
}

KRX::Result CopyFrame(const KWK::VideoFrameRef& inFrom, const KWK::VideoFrameRef& ioTo, KWK::RenderQuality inQuality)
{
    return CopyRect(inFrom, inFrom->GetBounds(), ioTo, ioTo->GetBounds(), inQuality);
}

KRX::Result DeinterlacePixmere(const KWK::VideoFrameRef& ioFrame)
{
    return Change(ioFrame,
                  [](PixelRows<Pixel> ioRows)
                  {
                      // Only odd rows are written and only even ones read, so working in place
                      // never averages a row that was already replaced.
                      for (std::int32_t y = 1; y < ioRows.GetHeight(); y += kFieldsPerFrame)
                      {
                          // With an even height the last row has none below it and takes the one
                          // above twice, which copies it. Of 4 rows, row 1 comes from 0 and 2, and
                          // row 3 from row 2 alone.
                          const std::int32_t below = y + 1 < ioRows.GetHeight() ? y + 1 : y - 1;
                          std::ranges::transform(ioRows[y - 1], ioRows[below], ioRows[y].begin(),
                                                 [](Pixel inAbove, Pixel inBelow)
                                                 { return Average(inAbove, inBelow); });
                      }
                  });
}

KRX::Result CopyField(const KWK::VideoFrameRef& inFrom, const KWK::VideoFrameRef& ioTo, Field inField)
{
    // Only the sizes must agree; the bounds may lie at different places, since rows are matched by
    // number from the top.
    if (inFrom == ioTo || !inFrom->GetBounds().HasSizeOf(ioTo->GetBounds()))
        return kKRInvalidFrameSize;
    return ChangeFrom(inFrom, ioTo,
                      [&](PixelRows<const Pixel> inFromRows, PixelRows<Pixel> ioToRows)
                      { CopyRows(inFromRows, ioToRows, inField == Field::kUpper ? 0 : 1, kFieldsPerFrame); });
}

KRX::Result MergePulldownFrames(const KWK::VideoFrameRef& ioFrame, const KWK::VideoFrameRef& inEarlier)
{
    // Any value other than kUpperFirst, so also kProgressive and kUnknown, selects the lower
    // field.
    const bool upperFirst = ioFrame->GetSecondFieldType() == KWK::FieldOrder::kUpperFirst;
    return CopyField(inEarlier, ioFrame, upperFirst ? Field::kUpper : Field::kLower);
}

KRX::Result InvertAlpha(const KWK::VideoFrameRef& ioFrame)
{
    // The complement equals 255 minus the alpha: 200 becomes 55. Doing it twice restores the
    // picture. Colours and alpha type stay as they are.
    return ChangeAlpha(ioFrame, [](std::uint8_t inAlpha) { return static_cast<std::uint8_t>(~inAlpha); });
}

KRX::Result OpaqueAlpha(const KWK::VideoFrameRef& ioFrame)
{
    // Only reads, because asking for writeable rows would already copy shared pixels. A frame that
    // can't be read falls through to ChangeAlpha, which gives the error.
    if (const auto rows = ReadPixels(ioFrame); rows && IsOpaque(rows))
        return kKRNoError;
    return ChangeAlpha(ioFrame, [](std::uint8_t) { return Pixel::kOpaque; });
}

KRX::Rect CalculateAlphaBounds(const KWK::VideoFrameRef& inFrame)
{
    const KRX::Rect bounds = inFrame->GetBounds();
    const PixelRows<const Pixel> rows = ReadPixels(inFrame);
    if (!rows)
        return bounds;

    const auto shows = [](Pixel inPixel) { return inPixel.mAlpha != 0; };
    // Starts inside out, so that the first row with a visible pixel sets every edge through min
    // and max.
    KRX::Rect found{bounds.mRight, bounds.mBottom, bounds.mLeft, bounds.mTop};
    for (std::int32_t y = 0; y < rows.GetHeight(); ++y)
    {
        const std::span<const Pixel> row = rows[y];
        const auto hiddenLeft = static_cast<std::int32_t>(std::find_if(row.begin(), row.end(), shows) - row.begin());
        // A row without a visible pixel must not count, or it would stretch the top and bottom
        // edges.
        if (hiddenLeft == rows.GetWidth())
            continue;
        const auto hiddenRight =
            static_cast<std::int32_t>(std::find_if(row.rbegin(), row.rend(), shows) - row.rbegin());
        // Right and bottom lie one past the last pixel. In bounds {0, 0, 10, 5}, a row 1 with 3
        // hidden pixels on the left and 2 on the right gives {3, 1, 8, 2}.
        found.mLeft = std::min(found.mLeft, bounds.mLeft + hiddenLeft);
        found.mRight = std::max(found.mRight, bounds.mRight - hiddenRight);
        found.mTop = std::min(found.mTop, bounds.mTop + y);
        // Rows come from top to bottom, so the latest one is the lowest and needs no max.
        found.mBottom = bounds.mTop + y + 1;
    }
    // If no row counted, the top is still the frame's bottom edge and the bottom its top edge, so
    // the test fails and the result is empty.
    return found.mTop < found.mBottom ? found : KRX::Rect();
}
} // namespace PXM::PixmereManipulators
