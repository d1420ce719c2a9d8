#pragma once

#include "KRXFoundation/Guid.h"
#include "KRXFoundation/Result.h"

/// Lets any part of the host learn a file's identity without importing it. [any thread]
namespace QLN::QLNFoundation
{
using DocumentIDFunction = KRX::Result (*)(const KRX::String& inPath, bool inAllowWrite, KRX::Guid& outDocumentID,
                                           KRX::Guid& outContentStateID);

KRX_EXPORT void RegisterGetDocumentIDAndContentStateFromPathFunction(DocumentIDFunction inFunction);

/// Asks the registered function; kKRUnsupported while there is none.
KRX_EXPORT KRX::Result GetDocumentIDAndContentStateFromPath(const KRX::String& inPath, bool inAllowWrite,
                                                            KRX::Guid& outDocumentID, KRX::Guid& outContentStateID);
} // namespace QLN::QLNFoundation
