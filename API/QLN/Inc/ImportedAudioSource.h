#pragma once

#include "QLN/Inc/PeakFileGeneration.h"
#include "Sonwright/AudioSource.h"

namespace QLN
{
/// Makes sources that play a stream as it is, resampled on the fly if need be, and keep only a .pek file on disk.
/// The class only holds the two functions; the sources are the library's own.
///
/// Such a source can be read at once. Unless it finds finished peaks, the caller starts its processing (ask it for
/// SNW::IAudioSourceFile). Creation fails, and leaves outSource alone, if no specialized resampler converts the rates
/// or no peak file can be made. inSourceStation is told when the waveform changes. [any thread]
class ImportedAudioSource
{
public:
    ImportedAudioSource() = delete;

    KRX_EXPORT static KRX::Result Create(const KRX::InterfaceRef<SNW::IAudioSource>& inSource,
                                         const KWK::BinaryData& inContext, KRX::FrameRate inFrameRate,
                                         KRX::InterfaceRef<SNW::IAudioSource>& outSource,
                                         const KRX::String& inDisplayName, const KRX::Guid& inContentStateGuid,
                                         const KRX::Guid& inDocumentGuid, const KRX::String& inMediaPath,
                                         std::uint32_t inStreamIndex, const KRX::ImmutableString& inSourceStation);

    /// Tries that peak file first, and builds new peaks in its place if it is a stale .pek.
    KRX_EXPORT static KRX::Result CreateWithPeakFilePath(
        const KRX::InterfaceRef<SNW::IAudioSource>& inSource, const KWK::BinaryData& inContext,
        const KRX::String& inPeakFilePath, KRX::FrameRate inFrameRate, KRX::InterfaceRef<SNW::IAudioSource>& outSource,
        const KRX::String& inDisplayName, const KRX::Guid& inContentStateGuid, const KRX::Guid& inDocumentGuid,
        const KRX::String& inMediaPath, std::uint32_t inStreamIndex, const KRX::ImmutableString& inSourceStation);
};
} // namespace QLN
