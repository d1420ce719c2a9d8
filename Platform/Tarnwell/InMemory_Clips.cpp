/*
 * Builds the chain of wrappers around a medium or a sequence: a master clip holds a clip, the clip
 * holds a content, and the content holds the medium or sequence itself. CreateFileMedia makes a
 * medium from an importer, and CreateMasterClip wraps it if it has a stream to offer.
 * MasterClipUtils goes the other way, from the master clip through its content to the medium or
 * sequence, and answers null when the content is of the other kind. The wrappers get their members
 * in the constructor and keep them const.
 */
#include "Tarnwell/InMemory.h"

#include "KRXFoundation/Implements.h"
#include "Sonwright/AudioSource.h"
#include "Tarnwell/InMemory_Identity.h"
#include "Tarnwell/VideoSource.h"

#include <algorithm>

namespace TWL
{
namespace
{
class Stream : public KRX::Implements<IMediaStreamSource>
{
public:
    explicit Stream(KRX::InterfaceRef<KWK::ISource> inSource) : mSource(std::move(inSource)) {}

    KRX::InterfaceRef<KWK::ISource> GetSource() const final { return mSource; }

private:
    const KRX::InterfaceRef<KWK::ISource> mSource;
};

// The source must answer a query for IVideoSource, because the frame rate is read from the result
// directly.
class VideoStream final : public KRX::Extends<Stream, IVideoStream>
{
public:
    using Extends::Extends;

    KRX::FrameRate GetFrameRate() const override { return GetSource().Query<IVideoSource>()->GetFrameRate(); }
};

/// A medium without an importer can't be recognised again, so it is like no other.
KWK::BinaryData Identify(const KRX::InterfaceRef<IMediaInfo>& inInfo, const KWK::BinaryData& inSettings)
{
    if (!inInfo)
    {
        // The settings are left out here, since the fresh GUID alone already sets the medium
        // apart.
        const KRX::String unique = KRX::Guid::CreateUnique().AsString();
        return {unique.begin(), unique.end()};
    }
    // Settings follow the importer's bytes, so one file imported with two different settings
    // counts as two media. Importer bytes {1, 2} with settings {7} give {1, 2, 7}.
    KWK::BinaryData identity = inInfo->GetMediaIdentityData();
    std::ranges::copy(inSettings, std::back_inserter(identity));
    return identity;
}

// The identity is worked out once and stored. For a medium without an importer, Identify gives new
// bytes at every call, so calling it on demand would make the medium differ from itself.
class Media final : public KRX::Implements<IMedia, InMemory::IAudioIdentity>
{
public:
    // Identify reads mParts, not inParts, which has been moved from by then. This relies on mParts
    // being declared before mIdentity.
    Media(InMemory::MediaParts inParts, const KWK::BinaryData& inSettings)
        : mParts(std::move(inParts)), mIdentity(Identify(mParts.mInfo, inSettings))
    {
    }

    KRX::InterfaceRef<IMediaInfo> GetMediaInfo() const override { return mParts.mInfo; }
    std::int32_t GetStreamCount(const KRX::Guid& inMediaType) const override { return GetStream(inMediaType) ? 1 : 0; }

    // Each call makes a new wrapper around the same source, so compare sources, not stream
    // objects, to learn whether two streams are the same.
    KRX::InterfaceRef<IMediaStreamSource> GetStream(const KRX::Guid& inMediaType) const override
    {
        if (inMediaType == kMediaType_Video && mParts.mVideo)
            return KRX::MakeRef<VideoStream>(mParts.mVideo);
        if (inMediaType == kMediaType_Audio && mParts.mAudio)
            return KRX::MakeRef<Stream>(mParts.mAudio);
        return nullptr;
    }

    KRX::Time GetDuration() const override
    {
        // A missing stream counts as zero: video of 10 s with audio of 12 s gives 12 s, and video
        // alone gives 10 s.
        return std::max(mParts.mVideo ? mParts.mVideo->GetDuration() : KRX::kTime_Zero,
                        mParts.mAudio ? mParts.mAudio->GetDuration() : KRX::kTime_Zero);
    }

    // These bytes stand for the whole medium with its settings, so a setting that touches only the
    // picture changes them too.
    KWK::BinaryData GetAudioIdentity() const override { return mIdentity; }

private:
    const InMemory::MediaParts mParts;
    const KWK::BinaryData mIdentity;
};

class MediaContent final : public KRX::Implements<IClipContent, IMediaContent>
{
public:
    explicit MediaContent(KRX::InterfaceRef<IMedia> inMedia) : mMedia(std::move(inMedia)) {}

    ContentType GetContentType() const override { return ContentType::kMedia; }
    KRX::InterfaceRef<IMedia> GetMedia() const override { return mMedia; }

private:
    const KRX::InterfaceRef<IMedia> mMedia;
};

class SequenceContent final : public KRX::Implements<IClipContent, ISequenceContent>
{
public:
    explicit SequenceContent(KRX::InterfaceRef<ISequence> inSequence) : mSequence(std::move(inSequence)) {}

    ContentType GetContentType() const override { return ContentType::kSequence; }
    KRX::InterfaceRef<ISequence> GetSequence() const override { return mSequence; }

private:
    const KRX::InterfaceRef<ISequence> mSequence;
};

class Clip final : public KRX::Implements<IClip>
{
public:
    explicit Clip(KRX::InterfaceRef<IClipContent> inContent) : mContent(std::move(inContent)) {}

    KRX::InterfaceRef<IClipContent> GetContent() const override { return mContent; }

private:
    const KRX::InterfaceRef<IClipContent> mContent;
};

class ChildClip final : public KRX::Implements<IChildClip>
{
public:
    explicit ChildClip(KRX::InterfaceRef<IClip> inClip) : mClip(std::move(inClip)) {}

    KRX::InterfaceRef<IClip> GetClip() const override { return mClip; }

private:
    const KRX::InterfaceRef<IClip> mClip;
};

/// Has one clip, for each media type of its content.
class MasterClip final : public KRX::Implements<IMasterClip>
{
public:
    explicit MasterClip(KRX::InterfaceRef<IClip> inClip) : mClip(std::move(inClip)) {}

    KRX::InterfaceRef<IClip> GetClip(const KRX::Guid& inMediaType, std::uint32_t inIndex) const override
    {
        // Null when the clip holds a sequence. Such a clip is handed out for every media type,
        // whereas a medium must have a stream of the type asked for. With an audio-only medium,
        // audio at index 0 gives the clip, while video at index 0 and audio at index 1 give null.
        const auto content = mClip->GetContent().Query<IMediaContent>();
        const bool hasType = !content || content->GetMedia()->GetStreamCount(inMediaType) > 0;
        return hasType && inIndex == 0 ? mClip : nullptr;
    }

private:
    const KRX::InterfaceRef<IClip> mClip;
};

// Video is tried first, so an audio-only medium is found on the second pass. The first clip found
// decides: if its content lacks the wanted interface, the answer is null.
template <class Content>
KRX::InterfaceRef<Content> GetContent(const IMasterClip& inMasterClip)
{
    for (const KRX::Guid& mediaType : {kMediaType_Video, kMediaType_Audio})
        if (const auto clip = inMasterClip.GetClip(mediaType, 0))
            return clip->GetContent().Query<Content>();
    return nullptr;
}
} // namespace

KRX::Result MediaFactory::CreateFileMedia(const KRX::InterfaceRef<IMediaInfo>& inMediaInfo,
                                          const KWK::BinaryData& inPrivateData, KRX::FrameRate inAudioRate,
                                          KRX::InterfaceRef<IMedia>& outMedia)
{
    InMemory::MediaParts parts{inMediaInfo, inMediaInfo->GetStream(kMediaType_Video, 0), nullptr};
    // This stream only shows that there is audio and at which rate; the source to play comes from
    // GetSource below. If it is no IAudioSource, the medium is made without audio and the call
    // still succeeds.
    if (const auto audio = inMediaInfo->GetStream(kMediaType_Audio, 0).Query<SNW::IAudioSource>())
    {
        const KRX::FrameRate rate = inAudioRate == KRX::kFrameRate_Zero ? audio->GetFrameRate() : inAudioRate;
        const KRX::Result result = inMediaInfo->GetSource(kMediaType_Audio, 0, inPrivateData, rate, {}, parts.mAudio);
        // On failure outMedia is left as it was.
        if (KRX::ResultFailed(result))
            return result;
    }
    outMedia = InMemory::MakeMedia(std::move(parts), inPrivateData);
    return kKRSuccess;
}

KRX::InterfaceRef<IMasterClip> MasterClipFactory::CreateMasterClip(const KRX::InterfaceRef<IMedia>& inMedia)
{
    // The null test must come first, as the counts are read through the same reference.
    if (!inMedia || inMedia->GetStreamCount(kMediaType_Video) + inMedia->GetStreamCount(kMediaType_Audio) == 0)
        return nullptr;
    return KRX::MakeRef<MasterClip>(InMemory::MakeClip(inMedia));
}

KRX::InterfaceRef<IMedia> MasterClipUtils::GetMedia(const KRX::InterfaceRef<IMasterClip>& inMasterClip)
{
    const auto content = GetContent<IMediaContent>(*inMasterClip);
    return content ? content->GetMedia() : nullptr;
}

KRX::InterfaceRef<ISequence> MasterClipUtils::GetSequence(const KRX::InterfaceRef<IMasterClip>& inMasterClip)
{
    const auto content = GetContent<ISequenceContent>(*inMasterClip);
    return content ? content->GetSequence() : nullptr;
}

// Unlike CreateMasterClip, this accepts parts without any stream, and a null mInfo gives the
// medium an identity of its own.
KRX::InterfaceRef<IMedia> InMemory::MakeMedia(MediaParts inParts, const KWK::BinaryData& inSettings)
{
    return KRX::MakeRef<Media>(std::move(inParts), inSettings);
}

KRX::InterfaceRef<IClip> InMemory::MakeClip(KRX::InterfaceRef<IMedia> inMedia)
{
    return KRX::MakeRef<Clip>(KRX::MakeRef<MediaContent>(std::move(inMedia)));
}

KRX::InterfaceRef<IClip> InMemory::MakeClip(KRX::InterfaceRef<ISequence> inSequence)
{
    return KRX::MakeRef<Clip>(KRX::MakeRef<SequenceContent>(std::move(inSequence)));
}

KRX::InterfaceRef<IChildClip> InMemory::MakeChildClip(KRX::InterfaceRef<IClip> inClip)
{
    return KRX::MakeRef<ChildClip>(std::move(inClip));
}

KRX::InterfaceRef<IMasterClip> InMemory::MakeMasterClip(KRX::InterfaceRef<ISequence> inSequence)
{
    return KRX::MakeRef<MasterClip>(MakeClip(std::move(inSequence)));
}
} // namespace TWL
