#pragma once

#include "Tarnwell/Clip.h"

namespace TWL
{
enum class TrackItemType : std::int32_t
{
    kClip = 1, ///< Also an IClipTrackItem.
    kTransition = 2,
};

class ITrackItem : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"F3918C07-6E4A-4D72-B5C8-A1470D9E26B3"};

    virtual TrackItemType GetType() const = 0;
};

using TrackItems = std::vector<KRX::InterfaceRef<ITrackItem>>;

/// A clip as it is used on a track.
class ITrackClip : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"64D0A3B5-29E8-47F1-8C36-E5B27F90A14D"};

    virtual KRX::InterfaceRef<IClip> GetClip() const = 0;
};

class IClipTrackItem : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"AB57E210-D4C3-4968-97FA-38C61E4B5D02"};

    virtual KRX::InterfaceRef<ITrackClip> GetTrackClip() = 0;
};

class ITrack : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"3E8B15F9-72A6-40CD-A84B-9D03C7E61F58"};

    virtual TrackItems GetTrackItems(TrackItemType inType) const = 0;
};

/// The tracks of one media type. A group of audio tracks is also an IAudioRenderable.
class ITrackGroup : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"7C46F0D8-9B31-4AE5-B20F-54A8E3D7196C"};

    virtual std::vector<KRX::InterfaceRef<ITrack>> GetTracks() const = 0;
};

class ISequence : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"D1A9374C-E086-4F5B-9C73-B26F40851DEA"};

    virtual KRX::InterfaceRef<ITrackGroup> GetTrackGroup(const KRX::Guid& inMediaType) const = 0;
    virtual KRX::Time GetEndTime() const = 0;
};

/// What the user selected in a sequence. It is also an ITrackItemList.
class ITrackItemSelection : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"09F7C2A6-4D5E-4317-8AB9-7E1C63F0D425"};
};

class ITrackItemList : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"56E3B81F-A0D2-4C94-B6E7-C3F9280A5B71"};

    virtual TrackItems GetTrackItems() const = 0;
};
} // namespace TWL
