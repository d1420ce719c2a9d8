#pragma once

#include "KRXFoundation/Result.h"
#include "KRXFoundation/String.h"
#include "Kestwick/BinaryData.h"

#include <functional>
#include <optional>
#include <utility>

/// Reads the XMP packets of media files, and writes them in the background, on one thread of its own. It keeps the
/// newest packet of each file, and never writes a file while somebody holds it. [any thread]
namespace QLN::MetadataManager
{
/// Told on the main thread how a write ended.
using Completion = std::function<void(KRX::Result)>;

/// A busy file is tried again until it is free.
inline constexpr std::int32_t kNoRetryLimit = -1;

/// Accepts a packet for the file; kKRFailed if its format takes none. A write of the same file that hasn't started yet
/// ends with kKRFailed. With inNotify, the file service is asked on the main thread to take the file back.
///
/// The write ends with kKRFileNotFound for a file that is missing or read-only, or that can be neither replaced nor
/// backed up, with kKRDiskFull where there is no room for the new file or its backup, and with kKRFailed for one that
/// is damaged or whose present packet is malformed. A write that fails leaves the file as it was.
KRX::Result QueueWrite(const KRX::String& inPath, KWK::BinaryData inPacket, bool inNotify, Completion inCompletion,
                       std::int32_t inMaxRetries);

/// Keeps the writer away from the file, after waiting for a write of it that is under way. Holds are counted, and may
/// be released on another thread. The path is a normalized one.
void AcquireFileHold(const KRX::String& inNormalizedPath);

/// The last release starts the writes that waited.
void ReleaseFileHold(const KRX::String& inNormalizedPath);

/// One hold, for as long as the object lives.
class FileHold
{
public:
    explicit FileHold(KRX::String inNormalizedPath) : mPath(std::move(inNormalizedPath)) { AcquireFileHold(*mPath); }
    FileHold(FileHold&& ioOther) noexcept : mPath(std::exchange(ioOther.mPath, std::nullopt)) {}

    ~FileHold()
    {
        if (mPath)
            ReleaseFileHold(*mPath);
    }

private:
    std::optional<KRX::String> mPath;
};

/// Gives the packet that waits to be written, else the file's own; an empty tree's if it has none, or none that can be
/// read. With inAllowWrite, a writable file that lacks identity IDs, or whose content has changed, gets a write-back.
KRX::Result ReadMetadataFromPath(const KRX::String& inPath, bool inAllowWrite, KWK::BinaryData& outPacket,
                                 bool& outWritable);

/// Waits for the running write, tries each pending one a last time, and ends the thread. What still can't be written
/// completes with its failure. A later QueueWrite starts the thread again.
void Shutdown();
} // namespace QLN::MetadataManager
