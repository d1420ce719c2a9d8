#pragma once

#include "Kestwick/IVideoFrame.h"
#include "Kestwick/MediaManager.h"

/// The one cache of finished frames. Its memory counts against the media manager's budget, and a frame stays in it
/// until the manager wants that memory back. [any thread]
namespace PXM::SharedVideoFrameCache
{
/// A key that has a frame keeps it.
KRX_EXPORT void InsertIntoCache(const KWK::VideoFrameRef& inFrame, const KRX::Guid& inKey,
                                KWK::CachePriority inPriority);

/// Null if there is none.
KRX_EXPORT KWK::VideoFrameRef RetrieveFromCache(const KRX::Guid& inKey);
} // namespace PXM::SharedVideoFrameCache
