#pragma once

#include "KRXFoundation/Export.h"
#include "SDK/AtomRecords.h"

#include <cstddef>
#include <cstdint>

// Three small records that plug-ins keep for a media file; the SDK defines that of the pixel aspect ratio. They are
// stored big-endian. The functions here take them in the host's order; each swap function converts in both
// directions. [any thread]

inline constexpr std::uint32_t kCreatorAtomMagic = 0xBEEFCAFE;
inline constexpr std::uint32_t kProjectLinkAtomMagic = 0x600DF00D;

/// The version of all three.
inline constexpr std::uint16_t kEmbeddedRecordMajorVersion = 1;
inline constexpr std::uint16_t kEmbeddedRecordMinorVersion = 0;

/// Names the application that made a file, so that the file can be opened in it again. Its atom is 'Cr8r'.
struct CreatorAtomRecord
{
    std::uint32_t mMagic;
    std::uint32_t mSize;
    std::uint16_t mMajorVersion;
    std::uint16_t mMinorVersion;
    std::uint32_t mApplicationCode;
    std::uint32_t mInvocationAppleEvent;
    char mExtension[16];       ///< Of the application's documents, with its dot.
    char mInvocationFlags[16]; ///< The switch that goes before the media's path.
    char mCreatorTool[32];
};

enum ProjectLinkType : std::uint32_t
{
    kProjectLinkMovie = 0,
    kProjectLinkStill = 1,
    kProjectLinkAudio = 2,
    kProjectLinkCustom = 3,
};

/// Names the project that made or uses a file. Its atom is 'TssL'.
#pragma pack(push, 2)
struct ProjectLinkAtomRecord
{
    std::uint32_t mMagic;
    std::uint32_t mSize;
    std::uint16_t mMajorVersion;
    std::uint16_t mMinorVersion;
    ProjectLinkType mProjectType; ///< Stays in the host's order when stored: existing files rely on that.
    std::uint16_t mReservedA;
    std::uint32_t mReservedB;
    char mProjectPath[260];
};
#pragma pack(pop)

static_assert(sizeof(CreatorAtomRecord) == 84 && offsetof(CreatorAtomRecord, mExtension) == 20 &&
              offsetof(CreatorAtomRecord, mInvocationFlags) == 36 && offsetof(CreatorAtomRecord, mCreatorTool) == 52);
static_assert(sizeof(ProjectLinkAtomRecord) == 282 && offsetof(ProjectLinkAtomRecord, mReservedB) == 18 &&
              offsetof(ProjectLinkAtomRecord, mProjectPath) == 22);

/// What the CR8R_ functions answer.
enum CreatorAtomResult : int
{
    kCreatorAtomNoError = 0,
    kCreatorAtomNullRecord = 1,
    kCreatorAtomPathTooLong = 2,
    kCreatorAtomNoOpenCommand = 3,
    kCreatorAtomLaunchFailed = 4,
    kCreatorAtomBadVersion = 5,
    kCreatorAtomBadMagic = 6,
};

/// What the project-link functions answer.
enum ProjectLinkResult : int
{
    kProjectLinkNoError = 0,
    kProjectLinkNullRecord = 201,
    kProjectLinkBadVersion = 203,
    kProjectLinkBadMagic = 204,
};

extern "C"
{
    /// Sets the magic, the size and the version, and leaves the codes and the texts.
    KRX_EXPORT int CR8R_InitializeCreatorAtom(CreatorAtomRecord* ioRecord);
    KRX_EXPORT int CR8R_ValidateCreatorAtom(const CreatorAtomRecord* inRecord);
    KRX_EXPORT int CR8R_SwapCreatorAtom(CreatorAtomRecord* ioRecord);

    /// Starts the application that opens the record's extension, and doesn't wait for it. The media's absolute path is
    /// joined to the flags in one argument, unless they end in a blank.
    KRX_EXPORT int CR8R_InvokeCreator(const CreatorAtomRecord* inRecord, const char16_t* inMediaPath);

    /// Whether an application is registered to open the record's extension.
    KRX_EXPORT int CR8R_CreatorInstalled(const CreatorAtomRecord* inRecord, bool* outInstalled);

    /// Sets everything but the project's type. The path becomes empty.
    KRX_EXPORT int EMBED_InitializeProjectLinkAtom(ProjectLinkAtomRecord* ioRecord);
    KRX_EXPORT int EMBED_ValidateProjectLinkAtom(const ProjectLinkAtomRecord* inRecord);
    KRX_EXPORT int EMBED_SwapProjectLinkAtom(ProjectLinkAtomRecord* ioRecord);

    KRX_EXPORT void EMBED_SwapPixelAspectRatioAtom(PixelAspectRatioAtomRecord* ioRecord);
}
