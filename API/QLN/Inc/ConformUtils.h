#pragma once

#include "Kestwick/IAbort.h"
#include "Tarnwell/Project.h"
#include "Tarnwell/Sequence.h"

namespace QLN
{
/// Tells whether audio that something in a project uses has yet to be conformed. [any thread]
///
/// With inConformNow each such source is conformed on this thread, with all background work paused and its messages
/// posted to the station (empty for the usual one). The answer is then true only if the abort, which may be null,
/// stopped the work. A null object throws KRX::NullInterfaceException.
class KRX_EXPORT ConformUtils
{
public:
    ConformUtils() = delete;

    static bool NeedsConform(const KRX::InterfaceRef<TWL::IClip>& inClip, bool inConformNow,
                             const KRX::ImmutableString& inStation, const KRX::InterfaceRef<KWK::IAbort>& inAbort);

    static bool NeedsConform(const KRX::InterfaceRef<TWL::IMasterClip>& inClip, bool inConformNow,
                             const KRX::ImmutableString& inStation, const KRX::InterfaceRef<KWK::IAbort>& inAbort);

    static bool NeedsConform(const KRX::InterfaceRef<TWL::IChildClip>& inClip, bool inConformNow,
                             const KRX::ImmutableString& inStation, const KRX::InterfaceRef<KWK::IAbort>& inAbort);

    /// Looks into nested sequences too.
    static bool NeedsConform(const KRX::InterfaceRef<TWL::ISequence>& inSequence, bool inConformNow,
                             const KRX::ImmutableString& inStation, const KRX::InterfaceRef<KWK::IAbort>& inAbort);

    static bool NeedsConform(const KRX::InterfaceRef<TWL::ITrackItemSelection>& inSelection, bool inConformNow,
                             const KRX::ImmutableString& inStation, const KRX::InterfaceRef<KWK::IAbort>& inAbort);

    /// Looks at the selected clips alone, not into bins or sequences.
    static bool NeedsConform(const KRX::InterfaceRef<TWL::IProjectItemSelection>& inSelection, bool inConformNow,
                             const KRX::ImmutableString& inStation, const KRX::InterfaceRef<KWK::IAbort>& inAbort);

    /// Looks into every bin and sequence.
    static bool NeedsConform(const KRX::InterfaceRef<TWL::IProject>& inProject, bool inConformNow,
                             const KRX::ImmutableString& inStation, const KRX::InterfaceRef<KWK::IAbort>& inAbort);

    /// Returns when no medium of the sequence is pending any more, however long that takes.
    static void WaitForPendingMedia(const KRX::InterfaceRef<TWL::ISequence>& inSequence);
};
} // namespace QLN
