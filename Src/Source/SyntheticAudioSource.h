#pragma once

#include "Sonwright/AudioSource.h"

namespace QLN
{
inline constexpr KRX::Guid kSyntheticAudioSourceImplementationID{"317604DE-5273-44CF-9F1E-583225E1ECB4"};

class SyntheticAudioSource
{
public:
    /// A source over the stream of a plug-in that generates its audio. The stream always gets this context.
    static KRX::InterfaceRef<SNW::IAudioSource> Create(KRX::InterfaceRef<SNW::IAudioSource> inStream,
                                                       const KWK::BinaryData& inContext, KRX::FrameRate inRate);
};
} // namespace QLN
