#pragma once

#include "KRXFoundation/Implements.h"
#include "Kestwick/IAbort.h"
#include "Tarnwell/InMemory.h"

#include <functional>

namespace Testing
{
/// A clip of a medium that has this audio and nothing else.
inline KRX::InterfaceRef<TWL::IClip> MakeAudioClip(KRX::InterfaceRef<KWK::ISource> inAudio)
{
    return TWL::InMemory::MakeClip(TWL::InMemory::MakeMedia({nullptr, nullptr, std::move(inAudio)}));
}

/// A stereo sequence at 48 kHz, with each clip on an audio track of its own.
inline KRX::InterfaceRef<TWL::InMemory::IEditableSequence>
MakeSequence(std::initializer_list<TWL::InMemory::Placement> inClips)
{
    auto sequence = TWL::InMemory::MakeSequence(KRX::kFrameRate_Audio48000, SNW::ChannelType::kStereo);
    for (const TWL::InMemory::Placement& placement : inClips)
        sequence->AddTrack(TWL::kMediaType_Audio, {placement});
    return sequence;
}

/// Says what the function says.
inline KRX::InterfaceRef<KWK::IAbort> MakeAbort(std::function<bool()> inIsAborted)
{
    struct Abort final : KRX::Implements<KWK::IAbort>
    {
        explicit Abort(std::function<bool()> inFunction) : mFunction(std::move(inFunction)) {}
        bool IsAborted() const override { return mFunction(); }
        std::function<bool()> mFunction;
    };
    return KRX::MakeRef<Abort>(std::move(inIsAborted));
}
} // namespace Testing
