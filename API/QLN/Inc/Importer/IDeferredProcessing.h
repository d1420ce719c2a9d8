#pragma once

#include "KRXFoundation/Unknown.h"

namespace QLN
{
/// Lets a plug-in work through its file in the background, to build an index for instance.
class IDeferredProcessing : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"E65E9A03-2447-435F-AE77-9A0E24E57CC2"};

    /// The work is done on a clone of the importer, so that the editor's stays usable. The first call only opens that
    /// clone, from whose description the plug-in may ask again; every further call queues one job. [any thread]
    virtual KRX::Result QueueDeferredProcessing(std::int32_t inFileStream, std::int32_t inReserved) = 0;
};
} // namespace QLN
