#pragma once

#include "KRXFoundation/Export.h"

#include <string>

namespace XMP
{
/// Starts the toolkit's metadata part and its file handlers, with every namespace of `Schema` registered, and keeps
/// them until Terminate. False if they don't start. The client's text names the writer in a file's history.
/// [any thread]
KRX_EXPORT bool Initialize(std::string inClientText);

/// The URI that the toolkit knows for a prefix, such as "rdf" or "dc"; empty for one that it doesn't know. [any thread]
KRX_EXPORT std::string LookUpNamespaceURI(const std::string& inPrefix);

/// Lets the toolkit go; nothing happens if it wasn't started. Every object of the wrapper holds the toolkit too, so it
/// really ends with the last of them, and those that outlive this call stay good. [any thread]
KRX_EXPORT void Terminate();
} // namespace XMP
