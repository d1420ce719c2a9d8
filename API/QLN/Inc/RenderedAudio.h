#pragma once

#include "Tarnwell/AudioRenderable.h"
#include "Tarnwell/Sequence.h"

namespace QLN
{
/// The class factory's ID of the library's TWL::ISourceFactory.
inline constexpr KRX::Guid kAudioSourceFactoryClassID{"5CC3ADF1-363F-4987-AA9F-D50918CFAE31"};

/// A sequence's audio as one rendered file. Prepare renders it on the caller's thread, unless the sequence is
/// unchanged since it was last rendered; generators then play that file. The file goes with the last
/// such object that uses it.
KRX_EXPORT KRX::InterfaceRef<TWL::IAudioRenderable>
CreateAudioSequenceSourceGenerator(const KRX::InterfaceRef<TWL::ISequence>& inSequence);
} // namespace QLN
