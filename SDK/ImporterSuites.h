/// How a plug-in calls the host. All of it may be called on any thread, and none of it throws.
///
///     const DeferredProcessingSuite* suite = (const DeferredProcessingSuite*)
///         inContext->mSuiteAccess->AcquireSuite(kDeferredProcessingSuiteName, kSuiteVersion);
#pragma once

#include "VideoRecords.h"

/// The blocks in which a plug-in and the host hand each other data of any size.
typedef struct PluginMemoryFunctions
{
    /// A block filled with zeros, aligned for any type; null when there is no memory.
    void* (*NewPtr)(uint32_t inSize);
    /// Zero for anything that isn't a live block.
    uint32_t (*GetPtrSize)(const void* inBlock);
    void (*DisposePtr)(void* inBlock);
} PluginMemoryFunctions;
SDK_LAYOUT(PluginMemoryFunctions, 12, SDK_AT(NewPtr, 0) && SDK_AT(GetPtrSize, 4) && SDK_AT(DisposePtr, 8));

/// The types of GetImportableFileFilter.
enum
{
    kUtilityFilterStills = 1,
    kUtilityFilterAudio = 2,
    kUtilityFilterMovies = 3,
    kUtilityFilterAllSupported = 4,
};

typedef struct PluginUtilityFunctions
{
    void* mReserved[8];
    /// Copies a filter text, as FileFilterSuite describes it, and answers 0; or leaves an empty text and answers -1.
    int32_t (*GetImportableFileFilter)(uint32_t inType, char* outBuffer, uint32_t inSize);
} PluginUtilityFunctions;
SDK_LAYOUT(PluginUtilityFunctions, 36, SDK_AT(mReserved, 0) && SDK_AT(GetImportableFileFilter, 32));

enum
{
    kSuiteAccessVersion = 1,
    kSuiteVersion = 1, ///< That of every suite.
};

/// The suite-access record, which the entry context points to.
typedef struct piSuites
{
    int32_t mVersion; ///< kSuiteAccessVersion
    const PluginMemoryFunctions* mMemoryFunctions;
    /// The table with that name and version, or null. It stays valid, and needs no release.
    const void* (*AcquireSuite)(const char* inName, int32_t inVersion);
    void* mReserved;
    PluginUtilityFunctions* mUtilityFunctions;
} piSuites;
SDK_LAYOUT(piSuites, 20,
           SDK_AT(mVersion, 0) && SDK_AT(mMemoryFunctions, 4) && SDK_AT(AcquireSuite, 8) && SDK_AT(mReserved, 12) &&
               SDK_AT(mUtilityFunctions, 16));

/// What a suite's function answers.
enum
{
    kSuiteResultOk = 0,
    kSuiteResultFailed = (int32_t)0x80000000,
    kSuiteResultBadParameter = (int32_t)0x80000001, ///< An ID of zero or a null pointer; see each suite for others.
    kSuiteResultBufferTooSmall = (int32_t)0x80040000,
    kSuiteResultBadType = (int32_t)0x80040001,
    kSuiteResultException = -1, ///< The host met an error, in the Deferred Processing or File Manager suite.
};

#define kDeferredProcessingSuiteName "Tessaly Deferred Processing Suite"

/// Work in the background, such as indexing. The ID is the importer's, from the open or the file-info record; an ID
/// behind which no importer lives any more is ignored, and answers kSuiteResultOk.
typedef struct DeferredProcessingSuite
{
    /// Asks for kImportCallDeferredStep calls. The first request only makes the host open and describe the file once
    /// more, for the background; ask again from there, with that opening's ID. The last value is not used.
    int32_t (*QueueDeferredWork)(int32_t inID, int32_t inFileStream, int32_t inUnused);

    /// The audio that the editor asks of an importer while it is pending is silence.
    int32_t (*SetImporterPending)(int32_t inID, bool inPending);
} DeferredProcessingSuite;
SDK_LAYOUT(DeferredProcessingSuite, 8, SDK_AT(QueueDeferredWork, 0) && SDK_AT(SetImporterPending, 4));

#define kFileRegistrationSuiteName "Tessaly File Registration Suite"

/// The further files that a clip needs, each under a key of the plug-in's. The ID is FileInfoRecord's
/// mSessionCallbackID or SettingsRecord's mCallbackInstanceID; after that call, it gives kSuiteResultFailed.
typedef struct FileRegistrationSuite
{
    int32_t (*RegisterDependentFile)(int32_t inID, const char* inKey, const char* inPath);

    /// kSuiteResultFailed, with the buffer untouched, when the key has no path or the path doesn't fit.
    int32_t (*GetDependentFile)(int32_t inID, const char* inKey, char* outPath, uint32_t inSize);

    int32_t (*UnregisterDependentFile)(int32_t inID, const char* inKey);
} FileRegistrationSuite;
SDK_LAYOUT(FileRegistrationSuite, 12,
           SDK_AT(RegisterDependentFile, 0) && SDK_AT(GetDependentFile, 4) && SDK_AT(UnregisterDependentFile, 8));

#define kFileFilterSuiteName "Tessaly File Suite"

/// The types of FileFilterSuite.
enum
{
    kFileFilterStills = 0,
    kFileFilterAudio = 1,
    kFileFilterMovies = 2,
    kFileFilterAllSupported = 3,
};

/// The filters of a file-open dialog: pairs of a description and its patterns, with a NUL after each of the two.
typedef struct FileFilterSuite
{
    /// The size of the buffer that GetFilter needs.
    int32_t (*GetFilterSize)(int32_t inType, int32_t* outSize);
    int32_t (*GetFilter)(int32_t inType, uint32_t inSize, char* outBuffer);
} FileFilterSuite;
SDK_LAYOUT(FileFilterSuite, 8, SDK_AT(GetFilterSize, 0) && SDK_AT(GetFilter, 4));

#define kImporterFileManagerSuiteName "Importer File Manager Suite"

typedef struct ImporterFileManagerSuite
{
    /// How many of the system's files a stream holds open, at most 1000; a larger count, or an ID or stream that names
    /// none, is refused. The host assumes one.
    int32_t (*DeclareStreamFileCount)(int32_t inID, int32_t inFileStream, int32_t inCount);
} ImporterFileManagerSuite;
SDK_LAYOUT(ImporterFileManagerSuite, 4, SDK_AT(DeclareStreamFileCount, 0));

#define kRastelCacheSuiteName "Tessaly Rastel Cache Suite"

/// The host's caches, which may forget a picture at any time; a miss is kSuiteResultFailed. The ID is the importer's,
/// and one that names none gives kSuiteResultBadParameter.
/// A handle that is cached stays the plug-in's to dispose of, and so is one that was found.
typedef struct RastelCacheSuite
{
    /// Caches a finished frame, which the host then serves without asking the plug-in.
    int32_t (*CacheFrame)(int32_t inID, int32_t inFileStream, RastelHand inRastel, int32_t inFrameNumber);

    /// Finds that frame in the first of the formats in which it is cached.
    int32_t (*FindCachedFrame)(int32_t inID, int32_t inFileStream, int32_t inFrameNumber, int32_t inFormatCount,
                               const FrameFormatRequest* inFormats, RastelHand* outRastel);

    /// Caches data of the plug-in's own, such as a frame that isn't decoded yet, under a key of its own.
    int32_t (*CacheRawFrame)(int32_t inID, RastelHand inRastel, int32_t inKey);
    int32_t (*FindCachedRawFrame)(int32_t inID, int32_t inKey, RastelHand* outRastel);
} RastelCacheSuite;
SDK_LAYOUT(RastelCacheSuite, 16,
           SDK_AT(CacheFrame, 0) && SDK_AT(FindCachedFrame, 4) && SDK_AT(CacheRawFrame, 8) &&
               SDK_AT(FindCachedRawFrame, 12));
