#pragma once

#include "KRXFoundation/Implements.h"
#include "Tarnwell/Sequence.h"

namespace QLN
{
/// Why a plug-in is shown a sequence.
enum class CallingContext : std::int32_t
{
    kImporterSetup = 7,
};

/// What stands behind a timeline ID, for the editor's own suites. [any thread]
class TimelineSuiteObject final : public KRX::Implements<KRX::IWeakReferenceCapable, KRX::Self<TimelineSuiteObject>>
{
public:
    static constexpr KRX::Guid kIID{"8F2D6A41-C7B3-4E95-A1D8-3B70E94C52F6"};

    TimelineSuiteObject(KRX::InterfaceRef<TWL::ISequence> inSequence, CallingContext inContext,
                        std::uint32_t inImporterTrackIndex)
        : mSequence(std::move(inSequence)), mContext(inContext), mImporterTrackIndex(inImporterTrackIndex)
    {
    }

    /// May be null.
    KRX::InterfaceRef<TWL::ISequence> GetSequence() const { return mSequence; }
    CallingContext GetCallingContext() const { return mContext; }
    std::uint32_t GetImporterTrackIndex() const { return mImporterTrackIndex; }

private:
    const KRX::InterfaceRef<TWL::ISequence> mSequence;
    const CallingContext mContext;
    const std::uint32_t mImporterTrackIndex;
};
} // namespace QLN
