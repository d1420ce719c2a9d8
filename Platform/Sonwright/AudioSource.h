#pragma once

#include "KRXFoundation/ImmutableString.h"
#include "KRXFoundation/Time.h"
#include "Kestwick/BinaryData.h"
#include "Kestwick/IAbort.h"
#include "Sonwright/AudioFormat.h"

namespace SNW
{
class AudioBuffer;
class IAudioWaveform;
class IAudioWaveformBuffer;

/// Audio that can be read at any position. [any thread]
class IAudioSource : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"0D2E0151-F02D-4F33-A9B0-61457EEBDED4"};

    virtual KRX::FrameRate GetFrameRate() const = 0;
    virtual ChannelType GetChannelType() const = 0;
    virtual SampleType GetSampleType() const = 0;

    /// Fills the whole buffer from that time on. What lies past the end, or can't be read, is silence.
    /// The context is the importer's private data. With inNoCache the source need not keep what it reads.
    virtual KRX::Result GetAudio(const KWK::BinaryData& inContext, AudioBuffer& ioBuffer, KRX::Time inStart,
                                 bool inNoCache) = 0;

    /// A new waveform generator for this source; null if it draws none.
    virtual KRX::InterfaceRef<IAudioWaveform> CreateAudioWaveform() = 0;
};

/// Audio that can be loaded ahead, for a reader that must never wait for a disk or a plug-in.
class IAsyncAudioSource : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"54EC6E7B-BF92-45D5-B149-CB0C84BEBBB3"};

    /// Loads that range into memory, and returns when it is there. [any thread]
    virtual void PrefetchAudio(KRX::Time inStart, std::uint32_t inFrameCount) = 0;

    /// Fills the buffer from memory alone; a block that isn't there is silence, and the answer kKRBlockNotCached.
    /// [one thread at a time]
    virtual KRX::Result GetCachedAudio(KRX::Time inStart, AudioBuffer& ioBuffer) = 0;

    /// The same. [any thread]
    virtual KRX::Result GetCachedAudioConcurrent(KRX::Time inStart, AudioBuffer& ioBuffer) = 0;

    /// A prefetch and a cached read in one, between which nothing can be purged. So kKRBlockNotCached here means that a
    /// block could not be loaded, which GetAudio would pass off as silence. [any thread]
    virtual KRX::Result LoadAudio(KRX::Time inStart, AudioBuffer& ioBuffer) = 0;
};

/// Audio that can be read from front to back.
class ISequentialAudioSource : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"08C6F8A6-3A7D-4332-8FBD-F7DF9E923D71"};

    /// It can be read in no other way.
    virtual bool IsSequentialOnly() const = 0;

    /// It can be read either way.
    virtual bool PrefersSequentialRead() const = 0;

    /// Fills the buffer with what follows the last read or, with inReset, from the start.
    virtual KRX::Result GetNextAudio(const KWK::BinaryData& inContext, AudioBuffer& ioBuffer, bool inReset) = 0;
};

/// Audio that knows its own minima and maxima. [any thread]
class IPeakAudioSource : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"6F354D2F-24B4-4292-8DB6-E1974D171BF3"};

    /// That many points for each channel, at inRate points a second. Points that can't be had are zero.
    virtual KRX::InterfaceRef<IAudioWaveformBuffer> GetPeaks(const KWK::BinaryData& inContext, KRX::Time inStart,
                                                             KRX::FrameRate inRate, std::uint32_t inCount) = 0;
};

/// Audio with cache files that are filled step by step, in the background or by the caller. [any thread]
class IAudioSourceFile : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"5D6F9223-9699-474B-AE37-EBD93D8B3117"};

    /// No work is left, which is also so after a failure: see GetLastResult.
    /// With inAllowOnDemand it is enough that all the audio can be read already.
    virtual bool IsComplete(bool inAllowOnDemand) const = 0;
    virtual KRX::Result GetLastResult() const = 0;
    virtual KRX::Time GetProcessedDuration() const = 0;

    /// Tells the file service that this client, a project for instance, uses the cache files, or no longer does.
    virtual void RegisterOwnedFiles(std::int32_t inClient) = 0;
    virtual void UnregisterOwnedFiles(std::int32_t inClient, bool inDeleteFiles) = 0;

    virtual KRX::String GetCacheFilePath() const = 0;
    virtual KRX::String GetPeakFilePath() const = 0;

    /// Queues the work, from its beginning, behind all other.
    virtual KRX::Result StartProcessing() = 0;

    /// Takes the work out of the queue; if it is running, it is cancelled before its next block.
    virtual KRX::Result HaltProcessing() = 0;

    /// Queues the work ahead of all other.
    virtual KRX::Result StartProcessingFirst() = 0;

    /// Moves work that waits and hasn't begun to the front of the queue.
    virtual void PrioritizeProcessing() = 0;

    /// Does the work on this thread. The abort may be null; an empty station stands for the source's usual one.
    virtual KRX::Result ProcessNow(const KRX::InterfaceRef<KWK::IAbort>& inAbort,
                                   const KRX::ImmutableString& inStation) = 0;

    /// The bytes that the cache files take when they are complete. A source without files leaves the size alone.
    virtual KRX::Result GetCacheSizeOnDisk(std::uint64_t& outSize) const = 0;
    virtual KRX::Result CopyCacheFiles(const KRX::String& inPath, const KRX::String& inNewPath) = 0;

    /// Stamps the peak file with the source's identity.
    virtual void UpdatePeakFileGuid() = 0;
};
} // namespace SNW
