/*
 * Builds silence from a source's channel type and duration and the caller's frame rate; the
 * source's audio is neither read nor kept.
 */
#include "Src/Source/NullAudioSource.h"

#include "zefkit/Contract.h"

namespace QLN
{
KRX::InterfaceRef<SNW::IAudioSource> NullAudioSource::Create(const KRX::InterfaceRef<SNW::IAudioSource>& inSource,
                                                             KRX::FrameRate inFrameRate)
{
    zefkit::Require(inSource != nullptr, "inSource != NULL");
    return KRX::MakeRef<NullAudioSource>(
        AudioSourceFormat{inSource->GetChannelType(), inFrameRate, inSource.Query<KWK::ISource>()->GetDuration()});
}
} // namespace QLN
