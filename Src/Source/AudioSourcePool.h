#pragma once

#include "KRXFoundation/Singleton.h"
#include "Sonwright/AudioSource.h"

#include <map>

namespace QLN
{
inline constexpr KRX::Guid kAudioSourcePoolImplementationID{"A361843C-227D-4F1A-AE2C-F3A0BC4E4251"};

/// Two requests with equal keys ask for the same audio.
struct AudioSourceKey
{
    KRX::Guid mDocumentGuid;
    std::uint32_t mStreamIndex = 0;
    KRX::FrameRate mFrameRate;
    KRX::Time mDuration;
    KRX::Guid mContentStateGuid;
    KWK::BinaryData mContext;

    friend bool operator==(const AudioSourceKey&, const AudioSourceKey&) = default;
};

/// Gives a second request for some audio the source of the first, while that lives. It keeps none alive. [any thread]
class AudioSourcePool final : public KRX::StaticSingleton<KRX::Self<AudioSourcePool>>
{
public:
    static constexpr KRX::Guid kIID = kAudioSourcePoolImplementationID;

    /// The oldest live source with that key, or null.
    KRX::InterfaceRef<SNW::IAudioSource> FindSource(const AudioSourceKey& inKey) const;

    /// Ignores a source that is no AudioSourceImpl.
    void AddSource(const KRX::InterfaceRef<SNW::IAudioSource>& inSource, AudioSourceKey inKey);

    /// For the destructor of a source: takes out the dead entries of its document, and so never a live twin's.
    void RemoveSource(const KRX::Guid& inDocumentGuid) noexcept;

    /// Live or not.
    std::size_t GetEntryCount() const;

private:
    struct AudioSourcePoolEntry
    {
        KRX::WeakRef<SNW::IAudioSource> mWeakSource;
        AudioSourceKey mKey;
    };

    mutable std::mutex mLock;
    std::multimap<KRX::Guid, AudioSourcePoolEntry> mSources; ///< By document. Guarded by mLock.
};

KRX::InterfaceRef<AudioSourcePool> GetAudioSourcePoolSingleton();
} // namespace QLN
