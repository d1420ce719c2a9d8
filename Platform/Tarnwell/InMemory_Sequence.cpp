/*
 * Builds editable sequences and renders, prepares and identifies their audio. AddTrack files each
 * placement twice: as an item of a track, for callers that walk the sequence, and in the group's
 * flat list, from which end time, mixing and serialization are worked out. For every placement
 * ClipAudio finds what can be heard, and a nested sequence is handled by calling the same method
 * on its own audio group. Prepare belongs before CreateAudioGenerator, and sequences must not
 * contain themselves, since these calls descend through all nested levels.
 */
#include "Tarnwell/InMemory.h"

#include "KRXFoundation/Implements.h"
#include "Tarnwell/AudioRenderable.h"
#include "Tarnwell/InMemory_Identity.h"

#include <algorithm>
#include <bit>

namespace TWL::InMemory
{
namespace
{
// The item is its own ITrackClip, so GetTrackClip returns the same object under another interface.
class ClipTrackItem final : public KRX::Implements<ITrackItem, IClipTrackItem, ITrackClip>
{
public:
    explicit ClipTrackItem(KRX::InterfaceRef<IClip> inClip) : mClip(std::move(inClip)) {}

    TrackItemType GetType() const override { return TrackItemType::kClip; }
    KRX::InterfaceRef<ITrackClip> GetTrackClip() override { return this; }
    KRX::InterfaceRef<IClip> GetClip() const override { return mClip; }

private:
    const KRX::InterfaceRef<IClip> mClip;
};

// Keeps only the clips. Where a clip starts and how long it lasts is known to the group alone.
class Track final : public KRX::Implements<ITrack>
{
public:
    explicit Track(const std::vector<Placement>& inClips)
    {
        for (const Placement& placement : inClips)
            mItems.emplace_back(KRX::MakeRef<ClipTrackItem>(placement.mClip));
    }

    TrackItems GetTrackItems(TrackItemType inType) const override
    {
        return inType == TrackItemType::kClip ? mItems : TrackItems();
    }

private:
    TrackItems mItems;
};

class TrackGroup : public KRX::Implements<ITrackGroup>
{
public:
    std::vector<KRX::InterfaceRef<ITrack>> GetTracks() const final { return mTracks; }

    void AddTrack(std::vector<Placement> inClips)
    {
        mTracks.emplace_back(KRX::MakeRef<Track>(inClips));
        // The track must be built before this line, because moving the placements out empties the
        // clip references that it copies.
        std::ranges::move(inClips, std::back_inserter(mClips));
    }

    // Searches all placements, as they may come in any order. One from 0 s lasting 5 s and one
    // from 8 s lasting 4 s give 12 s; the gap between them doesn't matter.
    KRX::Time GetEndTime() const
    {
        KRX::Time end;
        for (const Placement& placement : mClips)
            end = std::max(end, placement.mStart + placement.mDuration);
        return end;
    }

protected:
    std::vector<KRX::InterfaceRef<ITrack>> mTracks;
    std::vector<Placement> mClips; ///< Those of all tracks.
};

/// What there is to hear of a clip: a nested sequence, or a medium's audio, or nothing.
struct ClipAudio
{
    // At most one of mNested and mSource gets set. Both stay null for a clip without audio, such
    // as a video-only medium, and the callers take that as silence, not as an error.
    explicit ClipAudio(const IClip& inClip)
    {
        const auto content = inClip.GetContent();
        if (const auto nested = content.Query<ISequenceContent>())
            mNested = nested->GetSequence()->GetTrackGroup(kMediaType_Audio).Query<IAudioRenderable>();
        if (const auto media = content.Query<IMediaContent>())
            mMedia = media->GetMedia();
        if (const auto stream = mMedia ? mMedia->GetStream(kMediaType_Audio) : nullptr)
            mSource = stream->GetSource().Query<SNW::IAudioSource>();
    }

    KRX::InterfaceRef<IAudioRenderable> mNested;
    KRX::InterfaceRef<IMedia> mMedia;
    KRX::InterfaceRef<SNW::IAudioSource> mSource;
};

/// A source that is still being conformed would be heard as silence.
KRX::Result MakeReadable(const KRX::InterfaceRef<SNW::IAudioSourceFile>& inSource,
                         const KRX::InterfaceRef<KWK::IAbort>& inAbort)
{
    // Null covers both a clip without audio and an audio source that isn't a file; neither needs
    // conforming.
    if (!inSource)
        return kKRNoError;
    // A source that is already complete reports the result it ended with, so an earlier failure
    // comes up again here.
    return inSource->IsComplete(true) ? inSource->GetLastResult() : inSource->ProcessNow(inAbort, {});
}

// Writes each value as eight bytes in the machine's own byte order. The fixed width lets values
// follow one another without separators.
void Append(KWK::BinaryData& ioBytes, std::initializer_list<std::int64_t> inValues)
{
    for (const std::int64_t value : inValues)
        std::ranges::copy(std::bit_cast<std::array<std::uint8_t, sizeof value>>(value), std::back_inserter(ioBytes));
}

class AudioTrackGroup final : public KRX::Extends<TrackGroup, IAudioRenderable>
{
public:
    AudioTrackGroup(KRX::FrameRate inRate, SNW::ChannelType inChannelType) : mRate(inRate), mChannelType(inChannelType)
    {
    }

    SNW::ChannelType GetChannelType() const override { return mChannelType; }
    KRX::FrameRate GetFrameRate() const override { return mRate; }
    KRX::Time RenderableQueryA() const override { return GetEndTime(); }
    KRX::String GetRenderableText() const override { return u"Sequence"; }

    // Ends that merely touch don't overlap: a clip from 10 s to 20 s is missed by a query from 20
    // s to 30 s, but met by one from 19 s. Clips without audio count as well.
    bool RenderableQueryB(KRX::Time inStart, KRX::Time inEnd) const override
    {
        return std::ranges::any_of(mClips, [&](const Placement& inClip)
                                   { return inClip.mStart < inEnd && inStart < inClip.mStart + inClip.mDuration; });
    }

    std::int32_t GetRenderableCount() const override { return 1; }

    // Stops at the first failure, which leaves later placements unprepared. The channel count and
    // buffer size matter only to nested sequences, which receive them unchanged.
    KRX::Result Prepare(std::uint32_t inChannelCount, std::uint32_t inBufferFrames,
                        const KRX::InterfaceRef<KWK::IAbort>& inAbort) override
    {
        for (const Placement& placement : mClips)
        {
            const ClipAudio audio(*placement.mClip);
            const KRX::Result result = audio.mNested
                                           ? audio.mNested->Prepare(inChannelCount, inBufferFrames, inAbort)
                                           : MakeReadable(audio.mSource.Query<SNW::IAudioSourceFile>(), inAbort);
            if (KRX::ResultFailed(result))
                return result;
        }
        return kKRNoError;
    }

    std::int32_t RenderableQueryC() const override { return static_cast<std::int32_t>(mClips.size()); }
    std::int32_t RenderableQueryD() const override { return static_cast<std::int32_t>(mTracks.size()); }

    KRX::Result CreateAudioGenerator(const KRX::InterfaceRef<SNW::IRenderContext>& inContext,
                                     KRX::InterfaceRef<SNW::IAudioGenerator>& outGenerator) override
    {
        const SNW::GeneratorScope scope(*inContext);
        // The rate is that of the context, not mRate, so nested sequences are rendered at the rate
        // of the outermost one.
        const KRX::FrameRate rate = inContext->GetFrameRate();
        std::vector<SNW::MixInput> inputs;
        for (const Placement& placement : mClips)
        {
            // The end is converted from the summed time instead of adding a converted duration to
            // the start frame. Clips that adjoin in time thus share one frame number, whatever the
            // rounding: at 48000, a clip from 1 s lasting 2 s ends at 144000, where a clip placed
            // at 3 s starts.
            SNW::MixInput input{nullptr, placement.mStart.ToFrame64(rate),
                                (placement.mStart + placement.mDuration).ToFrame64(rate),
                                placement.mInPoint.ToFrame64(rate)};
            const KRX::Result result = CreateClipGenerator(ClipAudio(*placement.mClip), inContext, input.mGenerator);
            if (KRX::ResultFailed(result))
                return result;
            // A silent clip succeeds without a generator and is left out of the mix.
            if (input.mGenerator)
                inputs.push_back(std::move(input));
        }
        outGenerator = SNW::SonwrightFactory::CreateMixRenderer(std::move(inputs));
        return kKRNoError;
    }

    // Appends bytes that change with the rate, the channel type, or any placement and its audio.
    // Placements are written in the order in which they were added, so the same clips added in
    // another order give other bytes.
    void Serialize(KWK::BinaryData& ioBytes) const override
    {
        Append(ioBytes, {mRate.GetNumerator(), mRate.GetDenominator(), static_cast<std::int64_t>(mChannelType)});
        for (const Placement& placement : mClips)
        {
            const KWK::BinaryData identity = Identify(ClipAudio(*placement.mClip));
            // The length goes ahead of the identity, so that the end of one identity can't be read
            // as the start of the next placement. A group with one clip and an identity of 10
            // bytes takes 24 + 32 + 10 = 66 bytes.
            Append(ioBytes, {placement.mStart.GetTicks(), placement.mDuration.GetTicks(), placement.mInPoint.GetTicks(),
                             std::ssize(identity)});
            std::ranges::copy(identity, std::back_inserter(ioBytes));
        }
    }

private:
    // Returns success and leaves the generator null when there is nothing to hear.
    static KRX::Result CreateClipGenerator(const ClipAudio& inAudio,
                                           const KRX::InterfaceRef<SNW::IRenderContext>& inContext,
                                           KRX::InterfaceRef<SNW::IAudioGenerator>& outGenerator)
    {
        if (inAudio.mNested)
            return inAudio.mNested->CreateAudioGenerator(inContext, outGenerator);
        if (!inAudio.mSource)
            return kKRNoError;
        return SNW::SonwrightFactory::CreateAudioStreamRenderer(*inContext, inAudio.mSource->GetFrameRate(),
                                                                inAudio.mSource, outGenerator);
    }

    static KWK::BinaryData Identify(const ClipAudio& inAudio)
    {
        KWK::BinaryData identity;
        // A nested sequence is identified by its whole serialization, so an edit at any depth
        // shows in the outer bytes. A medium with audio must offer IAudioIdentity, as those from
        // MakeMedia do. Silence gives no bytes.
        if (inAudio.mNested)
            inAudio.mNested->Serialize(identity);
        else if (inAudio.mSource)
            identity = inAudio.mMedia.Query<IAudioIdentity>()->GetAudioIdentity();
        return identity;
    }

    const KRX::FrameRate mRate;
    const SNW::ChannelType mChannelType;
};

class Sequence final : public KRX::Implements<IEditableSequence>
{
public:
    Sequence(KRX::FrameRate inAudioRate, SNW::ChannelType inChannelType)
        : mAudio(KRX::MakeRef<AudioTrackGroup>(inAudioRate, inChannelType))
    {
    }

    KRX::InterfaceRef<ITrackGroup> GetTrackGroup(const KRX::Guid& inMediaType) const override
    {
        return FindGroup(inMediaType);
    }

    KRX::Time GetEndTime() const override { return std::max(mAudio->GetEndTime(), mVideo->GetEndTime()); }

    void AddTrack(const KRX::Guid& inMediaType, std::vector<Placement> inClips) override
    {
        // The type must be video or audio, since FindGroup has no group for others.
        FindGroup(inMediaType)->AddTrack(std::move(inClips));
    }

private:
    // The class lists only IEditableSequence, so its base ISequence is answered here by hand;
    // other IDs go on to the base class.
    void* FindInterface(const KRX::Guid& inIID) noexcept override
    {
        return inIID == ISequence::kIID ? static_cast<ISequence*>(this) : Extends::FindInterface(inIID);
    }

    // Gives the concrete TrackGroup, because AddTrack and GetEndTime are not part of ITrackGroup.
    KRX::InterfaceRef<TrackGroup> FindGroup(const KRX::Guid& inMediaType) const
    {
        if (inMediaType == kMediaType_Audio)
            return mAudio;
        return inMediaType == kMediaType_Video ? mVideo : nullptr;
    }

    // Really an AudioTrackGroup; ClipAudio reaches that side by a query for IAudioRenderable. The
    // video group has no such face.
    const KRX::InterfaceRef<TrackGroup> mAudio;
    const KRX::InterfaceRef<TrackGroup> mVideo = KRX::MakeRef<TrackGroup>();
};
} // namespace

// Both groups exist from the start, so GetTrackGroup finds them even before a track is added.
KRX::InterfaceRef<IEditableSequence> MakeSequence(KRX::FrameRate inAudioRate, SNW::ChannelType inChannelType)
{
    return KRX::MakeRef<Sequence>(inAudioRate, inChannelType);
}
} // namespace TWL::InMemory
