#pragma once

#include "KRXFoundation/CriticalSection.h"
#include "KRXFoundation/Implements.h"
#include "Tarnwell/Tarnwell.h"

#include <map>

namespace TWL
{
/// Settings, preferences and a file service in memory, for a host that has no project model of its own.
/// [any thread]
class KRX_EXPORT Application final : public KRX::Implements<ITarnwell, IApplicationSettings, IPreferences>
{
public:
    /// Conformed and rendered audio go into that folder, which is made when it is first needed.
    explicit Application(KRX::String inCacheFolder);

    /// Off at first.
    void SetMetadataWriteAllowed(bool inAllowed) { mMetadataWriteAllowed = inAllowed; }
    void SetBoolPreference(std::string_view inName, bool inValue);
    void SetActivePosition(ActivePosition inPosition);

    KRX::InterfaceRef<IApplicationSettings> GetApplicationSettings() override { return this; }
    KRX::InterfaceRef<IPreferences> GetPreferences() override { return this; }
    KRX::InterfaceRef<IFileService> GetFileService() override { return mFileService; }
    ActivePosition GetActivePosition() const override;

    KRX::Result GetDirectory(DirectoryKind inKind, KRX::String& outFolder) const override;
    KRX::Result GetMediaCacheDirectory(KRX::String& outFolder) const override;
    bool IsMetadataWriteAllowed() const override { return mMetadataWriteAllowed; }

    void Poll() override;
    bool ReadBoolPreference(std::string_view inName) const override;

private:
    using Preferences = std::map<std::string, bool, std::less<>>;

    const KRX::String mCacheFolder;
    const KRX::InterfaceRef<IFileService> mFileService;
    std::atomic<bool> mMetadataWriteAllowed = false;

    mutable KRX::CriticalSection mLock;
    Preferences mPreferences;       ///< As last set. Guarded by mLock.
    Preferences mPolledPreferences; ///< As last polled. Guarded by mLock.
    ActivePosition mActivePosition; ///< Guarded by mLock.
};
} // namespace TWL
