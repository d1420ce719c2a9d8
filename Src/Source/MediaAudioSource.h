#pragma once

#include "KRXMessaging/Station.h"
#include "QLN/Inc/Stations.h"
#include "Sonwright/AudioWaveform.h"
#include "Src/Source/AudioSourcePool.h"
#include "Src/Source/AudioStreamReader.h"

// What the conformed and the imported source share: both stand for one stream of a media file.
namespace QLN
{
/// Which stream of which medium a source plays. [any thread]
struct MediaAudioOrigin
{
    KRX::String mName; ///< For messages, and for the names of cache files.
    KRX::Guid mContentStateGuid;
    KRX::Guid mDocumentGuid;
    KRX::String mMediaPath;
    std::uint32_t mStreamIndex = 0;
    KRX::ImmutableString mStation; ///< Told when the waveform changes.

    /// The folders for new cache files, from index 0 up to the first failure: the media's own if the user wants
    /// that, then the media cache. Each ends in a separator.
    KRX::Result GetCacheDirectory(std::uint32_t inIndex, KRX::String& outFolder) const;

    /// The stream's file with that extension and rate in the media cache database; empty if it has none.
    KRX::String FindCacheFile(KRX::StringView inExtension, KRX::FrameRate inRate) const;
    KRX::Result RegisterCacheFile(KRX::StringView inExtension, KRX::FrameRate inRate, const KRX::String& inPath) const;

    /// Asks the media file's owners to let go of it.
    void ReleaseMediaFile() const;

    /// Checks the contracts on what a source is made from, and gives the reader of its stream.
    AudioStreamReader MakeReader(const KRX::InterfaceRef<SNW::IAudioSource>& inSource, const KWK::BinaryData& inContext,
                                 KRX::FrameRate inRate) const;
};

inline constexpr std::chrono::milliseconds kProgressPostInterval{500};
inline constexpr PassRules kMediaPassRules{.mStation = kConformedAudioStation,
                                           .mProgressInterval = kProgressPostInterval};

/// Adds to a source that owns files: its identity, the three messages of its pass, and its leaving the pool.
template <class Base, class Started, class Progress, class Finished>
class MediaAudioSource : public Base
{
public:
    /// A pass that is under way keeps the files, and lets go of them at its end.
    void ReleaseFiles(const KRX::String&) final
    {
        mReleaseRequested = true;
        if (!this->IsPassUnderWay())
            this->CloseFiles();
    }

protected:
    template <class... Arguments>
    explicit MediaAudioSource(MediaAudioOrigin inOrigin, const Arguments&... inArguments)
        : Base(inArguments...), mOrigin(std::move(inOrigin))
    {
    }

    ~MediaAudioSource() override { mPool.Get()->RemoveSource(mOrigin.mDocumentGuid); }

    const MediaAudioOrigin mOrigin;
    std::atomic<bool> mReleaseRequested = false; ///< Until the files are reacquired.

private:
    std::uint32_t GetStreamIndex() const final { return mOrigin.mStreamIndex; }
    KRX::Guid GetIdentityGuid() const final { return mOrigin.mContentStateGuid; }

    void PostStarted(const KRX::ImmutableString& inStation) final
    {
        KRX::StationUtils::PostMessageToUIThread(inStation, Started(mOrigin.mName));
    }

    void PostProgress(const KRX::ImmutableString& inStation, float inProgress) final
    {
        KRX::StationUtils::PostMessageToUIThread(inStation, Progress(mOrigin.mName, inProgress));
    }

    void PostFinished(const KRX::ImmutableString& inStation) final
    {
        KRX::StationUtils::PostMessageToUIThread(inStation, Finished(mOrigin.mName));
    }

    void PostWaveformChanged() final
    {
        KRX::StationUtils::PostMessageToUIThread(mOrigin.mStation, SNW::AudioWaveformChangedMessage());
    }

    void AfterLastStep() final
    {
        if (!mReleaseRequested)
            return;
        this->CloseFiles();
        mOrigin.ReleaseMediaFile();
    }

    /// Held, because the source may outlive shut-down.
    const KRX::InterfaceRef<AudioSourcePool> mPool = GetAudioSourcePoolSingleton();
};
} // namespace QLN
