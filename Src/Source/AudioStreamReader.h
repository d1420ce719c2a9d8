#pragma once

#include "Src/Source/AudioSourceImpl.h"

namespace QLN
{
/// Reads an importer's audio stream at a rate of the caller's choice. Whatever the stream has past its duration is
/// silence. A copy reads the same stream. [any thread]
class AudioStreamReader
{
public:
    /// The context goes with every read. Throws NullInterfaceException for a stream that is null or has no duration.
    AudioStreamReader(KRX::InterfaceRef<SNW::IAudioSource> inStream, KWK::BinaryData inContext, KRX::FrameRate inRate);

    /// At the caller's rate.
    const AudioSourceFormat& GetFormat() const { return mFormat; }

    bool IsSequentialOnly() const { return mSequentialCursor != nullptr; }

    /// Null unless IsSequentialOnly. The same for every reader of the stream.
    std::shared_ptr<std::mutex> GetSequentialTurn() const;
    bool PrefersSequentialRead() const;

    /// Whether the stream can be had at the caller's rate at all.
    bool CanConvert() const;

    /// Whether the rates are equal, or can be converted from any position.
    bool CanStartAnywhere() const;

    /// Fills the buffer from that frame on, with samples that depend on no other read. Needs CanStartAnywhere.
    KRX::Result ReadAt(std::int64_t inFirstFrame, SNW::AudioBuffer& outBuffer) const;

    /// The blocks from the first on, which needs CanConvert. The supplier keeps the stream alive.
    std::unique_ptr<AudioBlockSupplier> CreateBlockSupplier() const;

private:
    class SequentialCursor;
    class Supplier;

    /// Both the frame and the buffer are at the stream's own rate.
    KRX::Result ReadStream(std::int64_t inFirstFrame, SNW::AudioBuffer& outBuffer) const;

    const KRX::InterfaceRef<SNW::IAudioSource> mStream;
    const KWK::BinaryData mContext;
    const AudioSourceFormat mFormat;
    const KRX::FrameRate mStreamRate;
    const std::int64_t mStreamFrameCount;
    const std::shared_ptr<SequentialCursor> mSequentialCursor; ///< Null unless the stream can be read only in order.
};
} // namespace QLN
