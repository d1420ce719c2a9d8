/*
 * Passes identity queries on to one function that is registered at run time, held in an atomic
 * pointer.
 */
#include "QLNFoundation/DocumentID.h"

#include <atomic>

namespace QLN::QLNFoundation
{
namespace
{
constinit std::atomic<DocumentIDFunction> sFunction = nullptr;
}

void RegisterGetDocumentIDAndContentStateFromPathFunction(DocumentIDFunction inFunction)
{
    sFunction = inFunction;
}

KRX::Result GetDocumentIDAndContentStateFromPath(const KRX::String& inPath, bool inAllowWrite, KRX::Guid& outDocumentID,
                                                 KRX::Guid& outContentStateID)
{
    // Loaded once, so that the test and the call see the same pointer even if another thread
    // registers meanwhile.
    const DocumentIDFunction function = sFunction;
    return function != nullptr ? function(inPath, inAllowWrite, outDocumentID, outContentStateID) : kKRUnsupported;
}
} // namespace QLN::QLNFoundation
