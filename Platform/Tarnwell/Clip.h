#pragma once

#include "Tarnwell/Media.h"

namespace TWL
{
class ISequence;

enum class ContentType : std::int32_t
{
    kMedia = 1,    ///< Also an IMediaContent.
    kSequence = 2, ///< Also an ISequenceContent.
};

/// What a clip shows.
class IClipContent : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"2D70C8F3-E415-49AB-86C2-5B9E04A7D31F"};

    virtual ContentType GetContentType() const = 0;
};

class IMediaContent : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"E94F1B68-30C7-42D5-9FA6-D8217C5E0B43"};

    virtual KRX::InterfaceRef<IMedia> GetMedia() const = 0;
};

class ISequenceContent : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"47B3D65A-8F02-4E1C-B39D-0C6A72F1E584"};

    virtual KRX::InterfaceRef<ISequence> GetSequence() const = 0;
};

class IClip : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"B06A49E1-5C7B-4832-A1D0-F3E8962B7C45"};

    virtual KRX::InterfaceRef<IClipContent> GetContent() const = 0;
};

/// A medium or a sequence as it lies in a bin.
class IMasterClip : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"18C5F72E-A693-4B0D-8E47-29D4B1C60FA3"};

    /// Null if there is no such clip.
    virtual KRX::InterfaceRef<IClip> GetClip(const KRX::Guid& inMediaType, std::uint32_t inIndex) const = 0;
};

/// A clip taken from a master clip.
class IChildClip : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"8A2E6D94-17BF-45C8-93E1-6F0B5A3C82D7"};

    virtual KRX::InterfaceRef<IClip> GetClip() const = 0;
};

namespace MasterClipFactory
{
/// Null for a null medium, and for one without streams.
KRX_EXPORT KRX::InterfaceRef<IMasterClip> CreateMasterClip(const KRX::InterfaceRef<IMedia>& inMedia);
} // namespace MasterClipFactory

/// Each gives null for a master clip of the other kind.
namespace MasterClipUtils
{
KRX_EXPORT KRX::InterfaceRef<IMedia> GetMedia(const KRX::InterfaceRef<IMasterClip>& inMasterClip);
KRX_EXPORT KRX::InterfaceRef<ISequence> GetSequence(const KRX::InterfaceRef<IMasterClip>& inMasterClip);
} // namespace MasterClipUtils
} // namespace TWL
