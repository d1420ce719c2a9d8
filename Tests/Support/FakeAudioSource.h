#pragma once

#include "KRXFoundation/Implements.h"
#include "Kestwick/ISource.h"
#include "Sonwright/AudioSource.h"
#include "Tests/Support/AudioSamples.h"

#include <condition_variable>
#include <optional>
#include <vector>

namespace Testing
{
/// The samples that any source gives for that range, by channel.
using Samples = std::vector<std::vector<float>>;
Samples ReadSamples(SNW::IAudioSource& ioSource, std::int64_t inFirstFrame, std::uint32_t inFrameCount);

/// An importer's audio stream, in memory. Past its end it is silent. [any thread]
class FakeAudioSource final : public KRX::Implements<KWK::ISource, SNW::IAudioSource, SNW::ISequentialAudioSource>
{
public:
    enum class Access
    {
        kRandom,
        kEither,         ///< Prefers sequential reads, so that a conformed source plays it on demand.
        kSequentialOnly, ///< GetAudio fails.
    };

    struct Options
    {
        std::int64_t mFrameCount = 48'000;
        KRX::FrameRate mRate = KRX::kFrameRate_Audio48000;
        SNW::ChannelType mChannelType = SNW::ChannelType::kStereo;
        Access mAccess = Access::kRandom;
        SampleFunction mSamples = NoiseSample;
    };

    explicit FakeAudioSource(Options inOptions) : mOptions(std::move(inOptions)) {}

    static KRX::InterfaceRef<FakeAudioSource> Make(Options inOptions)
    {
        return KRX::MakeRef<FakeAudioSource>(std::move(inOptions));
    }

    /// What a read of that range gives when it succeeds.
    Samples GetExpectedSamples(std::int64_t inFirstFrame, std::uint32_t inFrameCount) const;

    /// Reads that reach that frame give silence and kKRPluginCallFailed. With nothing, they work again.
    void FailFrom(std::optional<std::int64_t> inFrame);

    /// Reads that reach that frame wait. With nothing, they go on.
    void HoldFrom(std::optional<std::int64_t> inFrame);
    void WaitUntilHeld(int inReads = 1);

    /// The reads so far, those of them that rewound, and the context of the last.
    int GetReadCount() const;
    int GetRewindCount() const;
    KWK::BinaryData GetLastContext() const;

    KRX::Time GetDuration() const override { return KRX::Time::FromFrames(mOptions.mFrameCount, mOptions.mRate); }
    KWK::SourceKind GetSourceKind() const override { return KWK::SourceKind::kTimed; }
    KRX::FrameRate GetFrameRate() const override { return mOptions.mRate; }
    SNW::ChannelType GetChannelType() const override { return mOptions.mChannelType; }
    SNW::SampleType GetSampleType() const override { return SNW::SampleType::kFloat32; }
    KRX::Result GetAudio(const KWK::BinaryData& inContext, SNW::AudioBuffer& ioBuffer, KRX::Time inStart,
                         bool inNoCache) override;
    KRX::InterfaceRef<SNW::IAudioWaveform> CreateAudioWaveform() override;

    bool IsSequentialOnly() const override { return mOptions.mAccess == Access::kSequentialOnly; }
    bool PrefersSequentialRead() const override { return mOptions.mAccess == Access::kEither; }
    KRX::Result GetNextAudio(const KWK::BinaryData& inContext, SNW::AudioBuffer& ioBuffer, bool inReset) override;

private:
    KRX::Result Read(const KWK::BinaryData& inContext, SNW::AudioBuffer& ioBuffer, std::int64_t inFirstFrame);
    void Fill(SNW::AudioBuffer& outBuffer, std::int64_t inFirstFrame) const;

    const Options mOptions;

    mutable std::mutex mLock; ///< Guards all that follows.
    std::condition_variable mChanged;
    std::optional<std::int64_t> mFailFrom;
    std::optional<std::int64_t> mHoldFrom;
    std::int64_t mNextFrame = 0;
    int mHeldReads = 0;
    int mReadCount = 0;
    int mRewindCount = 0;
    KWK::BinaryData mLastContext;
};
} // namespace Testing
