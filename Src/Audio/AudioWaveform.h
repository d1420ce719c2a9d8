#pragma once

#include "Sonwright/AudioSource.h"
#include "Sonwright/AudioWaveform.h"

namespace QLN
{
class AudioSourceImpl;

class AudioWaveform
{
public:
    static KRX::InterfaceRef<SNW::IAudioWaveform>
    CreateForAudioSourceImpl(const KRX::InterfaceRef<AudioSourceImpl>& inSource);
    static KRX::InterfaceRef<SNW::IAudioWaveform>
    CreateForAudioSource(const KRX::InterfaceRef<SNW::IAudioSource>& inSource);
};
} // namespace QLN
