#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/Result.h"
#include "KRXFoundation/String.h"
#include "XMP/Meta.h"

// Two notes in a file's XMP: the application that made the file, and its project. Every handle may be null, which is a
// tree that has no notes and takes none. [any thread]
namespace QLN
{
/// Notes the running application as the creator, if it is of a type that can open its files again.
KRX_EXPORT void EmbedCreatorAtom(XMP::Meta ioMeta);

/// Starts the noted creator on the media file, and doesn't wait for it. kKRFailed for whatever goes wrong.
KRX_EXPORT KRX::Result InvokeEmbeddedCreator(const XMP::Meta& inMeta, const KRX::String& inMediaPath);

/// A creator is noted, and an application is registered to open its documents.
KRX_EXPORT bool CanInvokeEmbeddedCreator(const XMP::Meta& inMeta);

/// The name of a creator that can be invoked; else empty.
KRX_EXPORT KRX::String GetEmbeddedCreatorName(const XMP::Meta& inMeta);

KRX_EXPORT void EmbedProjectPath(XMP::Meta ioMeta, const KRX::String& inProjectPath);

/// Empty if no project is noted.
KRX_EXPORT KRX::String GetEmbeddedProjectPath(const XMP::Meta& inMeta);

/// The same for a media file, which is imported for it. Empty too if that fails.
KRX_EXPORT KRX::String GetEmbeddedProjectPath(const KRX::String& inMediaPath);
} // namespace QLN
