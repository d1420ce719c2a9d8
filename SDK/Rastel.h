/// Pixel buffers: how a plug-in makes the pictures that it hands over, and reaches those that the host lends it.
#pragma once

#include "SDKTypes.h"

/// A handle to a pixel buffer. What it points at is the host's business.
typedef struct Rastel** RastelHand;

/// A number that stands for a pixel buffer during one drawing call; zero for none.
typedef int16_t RastelWorld;

#define kRastelSuiteName "Tessaly Rastel Suite"

/// Found with AcquireSuite. Rows lie bottom up: the first one in memory is the lowest of the picture.
/// Whatever isn't a live handle gives null or zero. [any thread]
typedef struct RastelSuite
{
    /// Makes a buffer of transparent black for the caller to fill. Answers kSuiteResultOk; kSuiteResultBadParameter for
    /// a size or a format that the host doesn't have; kSuiteResultFailed when there is no memory.
    int32_t (*NewRastel)(int32_t inWidth, int32_t inHeight, SDKPixelFormat inPixelFormat, RastelHand* outRastel);

    /// Gives up a handle from NewRastel or from the cache suite, unless it was handed over as a fetched frame.
    void (*DisposeRastel)(RastelHand inRastel);

    /// The bottom left pixel, valid as long as the handle. Pixels that have been in the cache are only to be read.
    void* (*GetPixels)(RastelHand inRastel);

    /// From one row to the one above it.
    int32_t (*GetRowBytes)(RastelHand inRastel);
    int32_t (*GetWidth)(RastelHand inRastel);
    int32_t (*GetHeight)(RastelHand inRastel);
    SDKPixelFormat (*GetPixelFormat)(RastelHand inRastel);

    /// The buffer behind a pixel world, which stays the host's; null for a number that names none.
    RastelHand (*GetWorldRastel)(RastelWorld inWorld);
} RastelSuite;
SDK_LAYOUT(RastelSuite, 32,
           SDK_AT(NewRastel, 0) && SDK_AT(DisposeRastel, 4) && SDK_AT(GetPixels, 8) && SDK_AT(GetRowBytes, 12) &&
               SDK_AT(GetWidth, 16) && SDK_AT(GetHeight, 20) && SDK_AT(GetPixelFormat, 24) &&
               SDK_AT(GetWorldRastel, 28));
