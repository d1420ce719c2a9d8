#pragma once

#include "KRXFoundation/Time.h"
#include "Tarnwell/FileService.h"
#include "Tarnwell/Sequence.h"

namespace TWL
{
enum class DirectoryKind : std::int32_t
{
    kRenderedAudio = 4,
};

/// [any thread]
class IApplicationSettings : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"A58D03E7-62C1-4E9B-B740-19F6C3D82A5E"};

    /// A folder that exists, with a separator at its end.
    virtual KRX::Result GetDirectory(DirectoryKind inKind, KRX::String& outFolder) const = 0;

    /// The folder for conformed audio and peak files, which exists.
    virtual KRX::Result GetMediaCacheDirectory(KRX::String& outFolder) const = 0;

    /// Whether importing a file may write identity IDs into it.
    virtual bool IsMetadataWriteAllowed() const = 0;
};

/// Cache files go beside their media where that folder can be written.
inline constexpr std::string_view kPrefsMediaCacheFilesSideBySide = "MediaCacheFilesSideBySide";

/// [any thread]
class IPreferences : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"71F4B8D2-C93E-4A06-95B1-0E27D6A8F3C4"};

    /// Takes in the changes made since the last poll.
    virtual void Poll() = 0;

    /// False for a preference that isn't set.
    virtual bool ReadBoolPreference(std::string_view inName) const = 0;
};

/// Where the user is working. Without an active sequence the reference is null and the time zero.
struct ActivePosition
{
    KRX::InterfaceRef<ISequence> mSequence;
    KRX::Time mTime;
};

/// The way into the editor's project model. [any thread]
class ITarnwell : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"0E6C27B9-48DA-4C71-A3F5-B8921D7E6043"};

    virtual KRX::InterfaceRef<IApplicationSettings> GetApplicationSettings() = 0;
    virtual KRX::InterfaceRef<IPreferences> GetPreferences() = 0;
    virtual KRX::InterfaceRef<IFileService> GetFileService() = 0;
    virtual ActivePosition GetActivePosition() const = 0;
};

/// The host sets its project model before it imports anything, and clears it with null at its end.
KRX_EXPORT void SetTarnwell(KRX::InterfaceRef<ITarnwell> inTarnwell);
KRX_EXPORT KRX::InterfaceRef<ITarnwell> GetTarnwell();
} // namespace TWL

namespace QLN
{
KRX_EXPORT TWL::ActivePosition GetActiveSequenceAndTime();
} // namespace QLN
