#pragma once

#include "KRXFoundation/ImmutableString.h"
#include "KRXFoundation/Time.h"
#include "KRXFoundation/Unknown.h"
#include "KRXMessaging/Message.h"

#include <vector>

namespace SNW
{
/// What a sample of 1.0 becomes in a point. Samples are scaled in double, in which every float times this is exact.
inline constexpr double kPeakValueScale = 32767.0;

/// The highest and the lowest sample of a stretch of one channel. Peak files store points as they lie in memory.
struct WaveformPoint
{
    std::int16_t mMax = 0;
    std::int16_t mMin = 0;

    friend bool operator==(WaveformPoint, WaveformPoint) = default;
};

/// Each value is clamped to [-1, 1], scaled and rounded to the nearest integer, halves to even. Not a number gives
/// zero.
KRX_EXPORT WaveformPoint MakeWaveformPoint(float inMax, float inMin);

/// One list of points for each channel, all of one length.
using WaveformChannels = std::vector<std::vector<WaveformPoint>>;

/// The points of one stretch of audio, and where to report that they have arrived. The waveform queue may write while
/// the buffer's owner reads. [any thread]
class IAudioWaveformBuffer : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"B6F0C3A9-52D4-4E1B-8C76-0A93E7D25B48"};

    // For the buffer's owner.

    /// Where AudioWaveformUpdate is posted, and the tag that it carries. Nothing is posted until this is set.
    virtual void SetStation(const KRX::ImmutableString& inStation, std::uint32_t inTag) = 0;
    virtual KRX::ImmutableString GetStation() const = 0;
    virtual std::uint32_t GetTag() const = 0;

    virtual std::uint32_t GetChannelCount() const = 0;
    virtual std::uint32_t GetRequestedPointCount() const = 0;

    /// How many points, from the first on, have arrived.
    virtual std::uint32_t GetFilledPointCount() const = 0;

    /// A copy of all the points as they are now.
    virtual WaveformChannels GetChannelPoints() const = 0;

    /// Whether each point spans at least one sample; if not, neighbouring points repeat a sample.
    virtual bool GetSampleFlag() const = 0;

    /// Whether the last request met audio that has yet to be rendered.
    virtual bool IsInvalid() const = 0;
    virtual std::uint32_t GetCreatorValue() const = 0;

    /// Stops the filling of this buffer, for good.
    virtual void Cancel() = 0;
    virtual bool IsCancelled() const = 0;

    /// Waits until every request for this buffer has ended, full or not, and gives the result of the last one. It needs
    /// no message, so the main thread may call it; a listener must not.
    virtual KRX::Result WaitForRequests() const = 0;

    // For generators.

    /// Stores the points from inFirstPoint on. Channels and points that the buffer has no room for are left out.
    virtual void WritePoints(std::uint32_t inFirstPoint, const WaveformChannels& inPoints, std::uint32_t inOffset,
                             std::uint32_t inCount) = 0;
    virtual void SetFilledPointCount(std::uint32_t inCount) = 0;
    virtual void SetSampleFlag(bool inSpansSamples) = 0;
    virtual void SetInvalid(bool inInvalid) = 0;
    virtual void SetCreatorValue(std::uint32_t inValue) = 0;

    /// The first two bracket a request.
    virtual void BeginRequest() = 0;
    virtual void EndRequest(KRX::Result inResult) = 0;
    virtual bool HasOpenRequests() const = 0;
};

/// Hears of the end of a request.
class IAudioWaveformListener : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"2D89E6B1-A743-4F5C-B02E-6C1F84D9A375"};

    /// Called once for each request, full or not. It must not throw, nor clear or shut down the waveform queue.
    /// [the waveform queue, or the thread that made the request or dropped it]
    virtual void OnWaveformRequestEnded(IAudioWaveformBuffer& ioBuffer, KRX::Result inResult) noexcept = 0;
};

/// The settings of a waveform, which hold for the fills that start afterwards. [any thread]
class IAudioWaveform : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"4A17E2F8-FA42-4E22-AB65-A975162F60CF"};
    static constexpr std::int32_t kAllChannels = -1;

    /// The speed at which the audio is played: at 2, a second of the waveform shows two seconds of the source.
    /// The sign is ignored: mirroring is for whoever draws the points.
    virtual void SetSpeed(double inSpeed) = 0;
    virtual void SetSingleChannel(std::int32_t inSingleChannel) = 0;
};

/// Turns the audio of one source into points. Ask an IAudioWaveform for it. [any thread]
class IAudioWaveformGenerator : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"17EBC539-D1A4-4AB5-A214-1627638633CA"};

    /// The most points for each channel that a buffer is made for.
    static constexpr std::uint32_t kMaxPointCount = 1U << 22;

    /// A buffer of that many zero points for each selected channel. More than kMaxPointCount break a contract, and give
    /// a buffer of that many.
    virtual KRX::InterfaceRef<IAudioWaveformBuffer> CreateWaveformBuffer(std::uint32_t inPointCount,
                                                                         std::uint32_t inCreatorValue) = 0;

    /// Spreads the buffer's points over that range. What is cached is filled in at once and the rest on the waveform
    /// queue; the buffer's WaitForRequests tells how it ended.
    virtual void RequestWaveform(KRX::Time inStart, KRX::Time inEnd,
                                 const KRX::InterfaceRef<IAudioWaveformBuffer>& ioBuffer) = 0;

    /// The same, with a listener, which may be null.
    virtual void RequestWaveformWithListener(KRX::Time inStart, KRX::Time inEnd,
                                             const KRX::InterfaceRef<IAudioWaveformBuffer>& ioBuffer,
                                             const KRX::InterfaceRef<IAudioWaveformListener>& inListener) = 0;

    /// Fills the buffer on this thread, and posts AudioWaveformUpdate when all points are there. With inCacheOnly it
    /// computes nothing. It takes samples from the source's memory alone: where they are missing it answers
    /// kKRWaveformReadFailed and sets outEnd, which may be null, to a time past all that the fill would read.
    virtual KRX::Result FillWaveform(KRX::Time inStart, KRX::Time inEnd, std::uint32_t inPointCount,
                                     const KRX::InterfaceRef<IAudioWaveformBuffer>& ioBuffer, bool inCacheOnly,
                                     const KRX::InterfaceRef<IAudioWaveformListener>& inListener,
                                     KRX::Time* outEnd) = 0;

    /// Goes on with a fill that found samples missing, from the buffer's filled count, and loads them as it goes.
    /// It relies on nothing staying in a cache, so kKRWaveformReadFailed here means that the audio can't be read.
    virtual KRX::Result LoadAndFillWaveform(KRX::Time inStart, KRX::Time inEnd, std::uint32_t inPointCount,
                                            const KRX::InterfaceRef<IAudioWaveformBuffer>& ioBuffer) = 0;

    /// Lets go of the source. Later fills compute nothing.
    virtual void Detach() = 0;
};

/// To a buffer's station: its points have arrived.
struct AudioWaveformUpdate final : KRX::MessageOf<AudioWaveformUpdate>
{
    explicit AudioWaveformUpdate(std::uint32_t inBufferTag) : mBufferTag(inBufferTag) {}

    std::uint32_t mBufferTag;
};

/// To a source's station: its processing has ended, so its waveform is worth asking for again.
struct AudioWaveformChangedMessage final : KRX::MessageOf<AudioWaveformChangedMessage>
{
};
} // namespace SNW
