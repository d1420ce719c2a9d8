#pragma once

namespace QLN
{
/// The stations on which the library reports its background work. They are open from start-up to shut-down.
inline constexpr const char* kConformedAudioStation = "QLN.Station.ConformedAudio";
inline constexpr const char* kRenderedAudioSourceStation = "QLN.Station.RenderedAudioSource";
inline constexpr const char* kImporterProcessNotificationStation = "QLN.Station.ImporterProcessNotification";
} // namespace QLN
