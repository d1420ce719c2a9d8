#pragma once

#include "Kestwick/ISource.h"
#include "Sonwright/AudioFormat.h"
#include "Tarnwell/Project.h"
#include "Tarnwell/Sequence.h"

/// Plain objects of the project model, for a host that has none of its own. They never change once they are made,
/// except that a sequence takes further tracks.
namespace TWL::InMemory
{
/// Any of the three may be null.
struct MediaParts
{
    KRX::InterfaceRef<IMediaInfo> mInfo;
    KRX::InterfaceRef<KWK::ISource> mVideo;
    KRX::InterfaceRef<KWK::ISource> mAudio;
};

/// The settings are the importer's private data, which are part of what tells one medium's audio from another's.
KRX_EXPORT KRX::InterfaceRef<IMedia> MakeMedia(MediaParts inParts, const KWK::BinaryData& inSettings = {});

KRX_EXPORT KRX::InterfaceRef<IClip> MakeClip(KRX::InterfaceRef<IMedia> inMedia);
KRX_EXPORT KRX::InterfaceRef<IClip> MakeClip(KRX::InterfaceRef<ISequence> inSequence);
KRX_EXPORT KRX::InterfaceRef<IChildClip> MakeChildClip(KRX::InterfaceRef<IClip> inClip);

/// A medium's master clip comes from MasterClipFactory.
KRX_EXPORT KRX::InterfaceRef<IMasterClip> MakeMasterClip(KRX::InterfaceRef<ISequence> inSequence);

/// A stretch of a clip, and where it lies on its track.
struct Placement
{
    KRX::InterfaceRef<IClip> mClip;
    KRX::Time mStart;
    KRX::Time mDuration;
    KRX::Time mInPoint;
};

/// A sequence whose audio is the sum of the clips on its audio tracks.
class IEditableSequence : public ISequence
{
public:
    static constexpr KRX::Guid kIID{"6D38B0F5-C147-4A92-8E5D-7B21F9A4C630"};

    /// The clips' media come from MakeMedia or MediaFactory, and no sequence may contain itself.
    /// [not while the sequence is in use on another thread]
    virtual void AddTrack(const KRX::Guid& inMediaType, std::vector<Placement> inClips) = 0;
};

KRX_EXPORT KRX::InterfaceRef<IEditableSequence> MakeSequence(KRX::FrameRate inAudioRate,
                                                             SNW::ChannelType inChannelType);

KRX_EXPORT KRX::InterfaceRef<IProjectItem> MakeClipItem(KRX::InterfaceRef<IMasterClip> inMasterClip);
KRX_EXPORT KRX::InterfaceRef<IProjectItem> MakeBin(ProjectItems inItems);
KRX_EXPORT KRX::InterfaceRef<IProject> MakeProject(ProjectItems inItems, const ProjectSettings& inSettings = {});

KRX_EXPORT KRX::InterfaceRef<ITrackItemSelection> SelectTrackItems(TrackItems inItems);
KRX_EXPORT KRX::InterfaceRef<IProjectItemSelection> SelectProjectItems(ProjectItems inItems);
} // namespace TWL::InMemory
