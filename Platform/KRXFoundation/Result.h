#pragma once

#include <cstdint>

namespace KRX
{
/// How an operation ended: negative for a failure, else a success that may carry a note.
using Result = std::int32_t;

constexpr bool ResultSucceeded(Result inResult)
{
    return inResult >= 0;
}

constexpr bool ResultFailed(Result inResult)
{
    return inResult < 0;
}

/// The result with these bits, as codes are written and shown.
constexpr Result MakeResult(std::uint32_t inBits)
{
    return static_cast<Result>(inBits);
}
} // namespace KRX

// Successes.
inline constexpr KRX::Result kKRNoError = KRX::MakeResult(0);
inline constexpr KRX::Result kKRSuccess = KRX::MakeResult(0x20070000);
/// Success, with the plug-in's note 12.
inline constexpr KRX::Result kKRImporterResult12 = KRX::MakeResult(0x20070002);
/// Nothing was produced: a setup declined.
inline constexpr KRX::Result kKRDeclined = KRX::MakeResult(0x20070003);
/// Success, and a further file stream follows.
inline constexpr KRX::Result kKRImporterResult18 = KRX::MakeResult(0x20070004);
inline constexpr KRX::Result kKRWaitTimedOut = KRX::MakeResult(0x200F0002);

// General failures.
inline constexpr KRX::Result kKRFailed = KRX::MakeResult(0xA00F0001);
inline constexpr KRX::Result kKRFileNotFound = KRX::MakeResult(0xA00F0003);
inline constexpr KRX::Result kKROutOfMemory = KRX::MakeResult(0xA00F0006);
inline constexpr KRX::Result kKRCancelled = KRX::MakeResult(0xA00F0007);
/// A thread holds the plug-in's file open.
inline constexpr KRX::Result kKRInstanceBusy = KRX::MakeResult(0xA00F0009);
/// The holders of a plug-in's file didn't let go in time.
inline constexpr KRX::Result kKRQuietTimedOut = KRX::MakeResult(0xA00F000B);
inline constexpr KRX::Result kKRNoInterface = KRX::MakeResult(0xA00A0001);
/// Minus one: a refusal that has no code of its own.
inline constexpr KRX::Result kKRUnspecifiedFailure = KRX::MakeResult(0xFFFFFFFF);

// Failures of files.
inline constexpr KRX::Result kKRFileExists = KRX::MakeResult(0xA00F0020);
inline constexpr KRX::Result kKRAccessDenied = KRX::MakeResult(0xA00F0021);
inline constexpr KRX::Result kKRDiskFull = KRX::MakeResult(0xA00F0022);
inline constexpr KRX::Result kKREndOfFile = KRX::MakeResult(0xA00F0023);
/// The path names a folder, a pipe or a device.
inline constexpr KRX::Result kKRNotAFile = KRX::MakeResult(0xA00F0024);

// Failures of importers.
/// The plug-in asks that no further importer be tried.
inline constexpr KRX::Result kKRImporterResult27 = KRX::MakeResult(0xA0070010);
inline constexpr KRX::Result kKRNotInCache = KRX::MakeResult(0xA0070015);
inline constexpr KRX::Result kKRNoImporter = KRX::MakeResult(0xA0070064);
inline constexpr KRX::Result kKRImageTooLarge = KRX::MakeResult(0xA0070065);
inline constexpr KRX::Result kKRFileNotSupported = KRX::MakeResult(0xA0070066);
inline constexpr KRX::Result kKRUnsupported = KRX::MakeResult(0xA0070068);
inline constexpr KRX::Result kKRInvalidFrameSize = KRX::MakeResult(0xA0070069);
inline constexpr KRX::Result kKRImporterResult7 = KRX::MakeResult(0xA007006A);
inline constexpr KRX::Result kKRImporterResult8 = KRX::MakeResult(0xA007006B);
inline constexpr KRX::Result kKRImporterResult9 = KRX::MakeResult(0xA007006C);
inline constexpr KRX::Result kKRImporterResult10 = KRX::MakeResult(0xA007006D);
inline constexpr KRX::Result kKRImporterResult11 = KRX::MakeResult(0xA007006E);
inline constexpr KRX::Result kKRImporterResult13 = KRX::MakeResult(0xA007006F);
inline constexpr KRX::Result kKRImporterResult14 = KRX::MakeResult(0xA0070070);
inline constexpr KRX::Result kKRImporterResult15 = KRX::MakeResult(0xA0070071);
inline constexpr KRX::Result kKRImporterResult23 = KRX::MakeResult(0xA0070074);
inline constexpr KRX::Result kKRFrameNotAvailable = KRX::MakeResult(0xA0070075);
inline constexpr KRX::Result kKRPluginCallFailed = KRX::MakeResult(0xA0070077);
inline constexpr KRX::Result kKRImporterResult25 = KRX::MakeResult(0xA0070078);
/// The last file stream; stream setup takes it for success.
inline constexpr KRX::Result kKRImporterResult19 = KRX::MakeResult(0xA0070079);
inline constexpr KRX::Result kKRImporterResult26 = KRX::MakeResult(0xA007007A);
inline constexpr KRX::Result kKRTrimResult21 = KRX::MakeResult(0xA00701F5);
inline constexpr KRX::Result kKRTrimResult4 = KRX::MakeResult(0xA00701F6);
inline constexpr KRX::Result kKRTrimResult22 = KRX::MakeResult(0xA00701FB);

// Failures of audio sources and waveforms.
inline constexpr KRX::Result kKRWaveformAborted = KRX::MakeResult(0xA0070001);
inline constexpr KRX::Result kKRWaveformPastEnd = KRX::MakeResult(0xA0070002);
inline constexpr KRX::Result kKRWaveformPeaksPastEnd = KRX::MakeResult(0xA0070003);
inline constexpr KRX::Result kKRWaveformReadFailed = KRX::MakeResult(0xA0070004);
inline constexpr KRX::Result kKRWaveformNotCached = KRX::MakeResult(0xA0070005);
inline constexpr KRX::Result kKRCacheFileCreateFailed = KRX::MakeResult(0xA00700C8);
inline constexpr KRX::Result kKRCacheFileWriteFailed = KRX::MakeResult(0xA00700C9);
/// A cache-only audio read met a block that isn't in memory.
inline constexpr KRX::Result kKRBlockNotCached = KRX::MakeResult(0xA007012F);
inline constexpr KRX::Result kKRNoPeakFile = KRX::MakeResult(0xA00C00CB);
