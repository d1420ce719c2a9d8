#pragma once

#include "Pixmere/Pixmere.h"
#include "Tests/Support/Png.h"

#include <functional>
#include <iosfwd>

namespace PXM
{
void PrintTo(Pixel inPixel, std::ostream* ioStream);
}

namespace Testing
{
/// The pixel at a column and a row, which count from the top left.
using Painter = std::function<PXM::Pixel(std::int32_t inX, std::int32_t inY)>;

/// A frame with square pixels; blank without a painter. Throws if it can't be made.
KWK::VideoFrameRef MakeFrame(const KRX::Rect& inBounds, const Painter& inPainter = nullptr);

/// One channel of one column, from the top down.
std::vector<int> ReadColumn(const KWK::VideoFrameRef& inFrame, std::uint8_t PXM::Pixel::*inChannel,
                            std::int32_t inX = 0);

Picture ToPicture(const KWK::VideoFrameRef& inFrame);
} // namespace Testing
