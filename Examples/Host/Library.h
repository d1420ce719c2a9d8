#pragma once

#include "Sonwright/AudioSource.h"
#include "Tarnwell/Project.h"

#include <optional>

namespace Host
{
/// The format of the project into which the host imports.
inline constexpr TWL::ProjectSettings kProject;

/// The folder in which the cache files are made. Throws if there is no place for the caches, or if PELORIN_HOME is
/// set but empty.
KRX::String FindCacheFolder();

/// The cache folder within a home folder of the registry and the caches.
KRX::String GetCacheFolder(const KRX::String& inHome);

/// Pelorin, started and with its plug-ins loaded, for as long as this lives.
class Library
{
public:
    /// With its registry and caches in inHome, or by default where FindCacheFolder says. Throws as that does.
    explicit Library(const std::optional<KRX::String>& inHome = std::nullopt);

    /// Finishes the metadata writes, and stops all other background work.
    ~Library();

    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

/// An imported file, with what a project would store for it.
struct Medium
{
    KRX::InterfaceRef<TWL::IMediaInfo> mInfo;
    KWK::BinaryData mPrivateData;
};

// These throw FileError.
Medium Import(std::string_view inFile, bool inAsNumberedStills = false);

/// The source that plays the medium's audio at that rate.
KRX::InterfaceRef<SNW::IAudioSourceFile> GetAudioSource(const Medium& inMedium, KRX::FrameRate inRate);
} // namespace Host
