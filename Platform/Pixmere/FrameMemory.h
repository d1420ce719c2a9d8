#pragma once

#include "KRXFoundation/Unknown.h"

#include <cstddef>

namespace PXM
{
/// How a frame's pixels lie in memory. The rows lie bottom up, as plug-ins expect them: the first pixel is the
/// picture's bottom left one. ReadPixels and WritePixels (Pixmere/Pixmere.h) give the rows by their number from the
/// top.
class IFramePixelLayout : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"282D21CF-D8DA-4E4F-82BE-6E9C176CA796"};

    /// From one row to the row above it. Positive.
    virtual std::int32_t GetRowBytes() const = 0;
};

/// A frame's pixels. An address is good while the frame lives and isn't asked for writing again. [any thread]
class IFramePixelMemory : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"58D1D4D6-E9FB-4FE0-A8BC-3A3C7634EB3B"};

    virtual const std::uint8_t* GetPixels() const = 0;

    /// Pixels that another frame shares are copied first. Null when there is no memory for that.
    virtual std::uint8_t* GetWriteablePixels() = 0;
};

/// A frame that wants to hear when it could not be drawn.
class IFrameDrawFailure : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"A1489635-6B6B-47A6-8FB6-576F3E25BE56"};

    /// Makes the frame blank, so that half a picture is never shown.
    virtual void OnDrawFailed() = 0;
};

/// A frame as caches see it: so much memory. [any thread]
class IVideoFrameMemoryAccess : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"7C3E91B4-2A6D-4F58-B0C7-95D1E8436A2F"};

    /// In bytes.
    virtual std::size_t GetMemorySize() const = 0;
};
} // namespace PXM
