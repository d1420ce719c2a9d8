#pragma once

#include "Sonwright/AudioSource.h"

namespace QLN
{
/// Makes sources that copy a stream once, as 32-bit floats at the rate given, into a .cfa file with a .pek beside it,
/// and play from there. The class only holds the two functions; the sources are the library's own.
///
/// Ask the source for SNW::IAudioSourceFile. It is complete at once if it finds a finished pair of the same content,
/// stream and rate; else the caller starts its processing. A source whose files could not be made is handed out too:
/// it is complete, with the failure as its last result. inSourceStation is told when the waveform changes.
/// [any thread]
class ConformedAudioSourceFile
{
public:
    ConformedAudioSourceFile() = delete;

    /// Tries that .cfa first. The stream is read with an empty context.
    KRX_EXPORT static KRX::InterfaceRef<SNW::IAudioSource>
    Create(const KRX::String& inCacheFilePath, const KRX::InterfaceRef<SNW::IAudioSource>& inSource,
           KRX::FrameRate inFrameRate, const KRX::String& inDisplayName, const KRX::Guid& inContentStateGuid,
           const KRX::Guid& inDocumentGuid, const KRX::String& inMediaPath, std::uint32_t inStreamIndex,
           const KRX::ImmutableString& inSourceStation);

    /// The context goes with every read of the stream.
    KRX_EXPORT static KRX::InterfaceRef<SNW::IAudioSource>
    Create(const KRX::InterfaceRef<SNW::IAudioSource>& inSource, const KWK::BinaryData& inContext,
           KRX::FrameRate inFrameRate, const KRX::String& inDisplayName, const KRX::Guid& inContentStateGuid,
           const KRX::Guid& inDocumentGuid, const KRX::String& inMediaPath, std::uint32_t inStreamIndex,
           const KRX::ImmutableString& inSourceStation);
};
} // namespace QLN
