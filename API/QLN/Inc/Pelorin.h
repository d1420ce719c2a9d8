#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/Result.h"
#include "KRXFoundation/String.h"
#include "Kestwick/BinaryData.h"

/// The library's life cycle, and the settings that hold for the whole process. [any thread]
namespace QLN::Pelorin
{
/// Starts the library. Calls nest: only the first does the work, and each is to be matched by a Shutdown.
/// Answers kKRNoError. If the XMP toolkit throws, the exception is passed on and the call doesn't count.
KRX_EXPORT KRX::Result Initialize();

/// The call that matches the first Initialize finishes the pending metadata writes, stops all background work and
/// waits for its threads, so it must not come from one of them. A call too many does nothing. Answers kKRNoError.
KRX_EXPORT KRX::Result Shutdown();

/// From now on no plug-in is loaded into this process; the host registers modules of its own that reach them.
/// Call it before any plug-in is offered. It can't be undone.
KRX_EXPORT void SetLoadImportersInSeparateProcess();
KRX_EXPORT bool GetLoadImportersInSeparateProcess();

using FrameCachingNotification = void (*)();

/// Sets what is called, on the caching thread, after each frame that enters the frame cache. Null removes it.
KRX_EXPORT void SetNotificationForImporterFrameCaching(FrameCachingNotification inNotification);

using ReadMetadataFromPathFunction = KRX::Result (*)(const KRX::String& inPath, bool inAllowWrite,
                                                     KWK::BinaryData& outPacket, bool& outWritable);

/// Reads a file's XMP packet with the host's reader if it has set one, else with the built-in one.
/// With inAllowWrite, identity IDs that the file lacks may be written into it.
KRX_EXPORT KRX::Result ReadMetadataFromPath(const KRX::String& inPath, bool inAllowWrite, KWK::BinaryData& outPacket,
                                            bool& outWritable);

/// Null brings the built-in reader back.
KRX_EXPORT void SetReadMetadataFromPathFunction(ReadMetadataFromPathFunction inFunction);
} // namespace QLN::Pelorin
