#pragma once

#include "Src/Source/AudioSourceImpl.h"

namespace QLN
{
inline constexpr KRX::Guid kNullAudioSourceImplementationID{"30154C11-BA1D-477C-AAE7-E65828B1A707"};

/// Silence in the format of a stream that must not be read yet. It is complete, and has no files. [any thread]
class NullAudioSource final : public KRX::Extends<AudioSourceImpl, KRX::Self<NullAudioSource>>
{
public:
    static constexpr KRX::Guid kIID = kNullAudioSourceImplementationID;

    /// Takes the stream's channels and duration, at that rate.
    static KRX::InterfaceRef<SNW::IAudioSource> Create(const KRX::InterfaceRef<SNW::IAudioSource>& inSource,
                                                       KRX::FrameRate inFrameRate);

    explicit NullAudioSource(const AudioSourceFormat& inFormat) : Extends(inFormat, PassRules()) {}

    bool IsComplete(bool) const override { return true; }
    KRX::Time GetProcessedDuration() const override { return GetDuration(); }
    void RegisterOwnedFiles(std::int32_t) override {}
    void UnregisterOwnedFiles(std::int32_t, bool) override {}
    KRX::String GetCacheFilePath() const override { return {}; }
    KRX::Result CopyCacheFiles(const KRX::String&, const KRX::String&) override { return kKRSuccess; }
    void UpdatePeakFileGuid() override {}

    KRX::Result ProcessNow(const KRX::InterfaceRef<KWK::IAbort>&, const KRX::ImmutableString&) override
    {
        return kKRNoError;
    }

private:
    // No pass ever begins, so no block becomes available, and that is what makes every read silent.
    KRX::Result CreateBlockSupplier(std::unique_ptr<AudioBlockSupplier>&) override { return kKRUnsupported; }

    void PostStarted(const KRX::ImmutableString&) override {}
    void PostProgress(const KRX::ImmutableString&, float) override {}
    void PostFinished(const KRX::ImmutableString&) override {}
};
} // namespace QLN
