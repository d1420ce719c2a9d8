#include "Tests/Support/Frames.h"

#include <ostream>
#include <stdexcept>

void PXM::PrintTo(Pixel inPixel, std::ostream* ioStream)
{
    *ioStream << "bgra(" << +inPixel.mBlue << ", " << +inPixel.mGreen << ", " << +inPixel.mRed << ", "
              << +inPixel.mAlpha << ")";
}

namespace Testing
{
KWK::VideoFrameRef MakeFrame(const KRX::Rect& inBounds, const Painter& inPainter)
{
    KWK::VideoFrameRef frame;
    if (KRX::ResultFailed(PXM::CreatePixmere(KWK::PixelFormat::kBGRA, inBounds, KWK::kPixelAspectRatio_Square, frame)))
        throw std::runtime_error("The frame can't be made.");
    const auto rows = PXM::WritePixels(frame);
    for (std::int32_t y = 0; inPainter && y < rows.GetHeight(); ++y)
        for (std::int32_t x = 0; x < rows.GetWidth(); ++x)
            rows[y][x] = inPainter(x, y);
    return frame;
}

std::vector<int> ReadColumn(const KWK::VideoFrameRef& inFrame, std::uint8_t PXM::Pixel::*inChannel, std::int32_t inX)
{
    const auto rows = PXM::ReadPixels(inFrame);
    std::vector<int> values(rows.GetHeight());
    for (std::int32_t y = 0; y < rows.GetHeight(); ++y)
        values[y] = rows[y][inX].*inChannel;
    return values;
}

Picture ToPicture(const KWK::VideoFrameRef& inFrame)
{
    const auto rows = PXM::ReadPixels(inFrame);
    Picture picture{rows.GetWidth(), rows.GetHeight(), {}};
    for (std::int32_t y = 0; y < rows.GetHeight(); ++y)
        for (const PXM::Pixel pixel : rows[y])
            picture.mRGBA.insert(picture.mRGBA.end(), {pixel.mRed, pixel.mGreen, pixel.mBlue, pixel.mAlpha});
    return picture;
}
} // namespace Testing
