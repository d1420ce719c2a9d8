#pragma once

#include "KRXFoundation/Rect.h"
#include "Tarnwell/Clip.h"

namespace TWL
{
enum class ProjectItemType : std::int32_t
{
    kClip = 1, ///< Also an IMasterClipItem.
    kBin = 2,  ///< Also an IProjectItemContainer.
};

class IProjectItem : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"CE2057B3-F81D-46A9-A05C-4B7D19E3862F"};

    virtual ProjectItemType GetType() const = 0;
};

using ProjectItems = std::vector<KRX::InterfaceRef<IProjectItem>>;

class IMasterClipItem : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"835C9AE4-2670-4BF8-9D1A-E0F4A5B7C369"};

    virtual KRX::InterfaceRef<IMasterClip> GetMasterClip() const = 0;
};

class IProjectItemContainer : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"1B84E6D0-C53F-4279-BF68-92A7D04C3E15"};

    virtual ProjectItems GetItems() const = 0;
};

/// What the user selected among a project's items. It is also an IProjectItemContainer.
class IProjectItemSelection : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"FA6D0285-3B9C-41E4-87D3-15C8E69B20A7"};
};

/// The format in which a project is edited.
struct ProjectSettings
{
    KRX::FrameRate mVideoRate = KRX::kFrameRate_VideoPAL;
    KRX::FrameRate mAudioRate = KRX::kFrameRate_Audio48000;
    KRX::Rect mFrameRect = KRX::Rect::OfSize(1920, 1080);
    KWK::PixelAspectRatio mPixelAspectRatio = KWK::kPixelAspectRatio_Square;
};

class IProject : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"40A1D97E-68B2-4F3C-A9E0-D75B3C1F8462"};

    /// The bin that holds all other items.
    virtual KRX::InterfaceRef<IProjectItem> GetRootItem() const = 0;
    virtual ProjectSettings GetSettings() const = 0;
};
} // namespace TWL
