/// How the host calls a plug-in: the entry point, the selectors and their answers.
#pragma once

#include "SDKTypes.h"

/// One value for each plug-in class, which all its instances share. The host only keeps it. [any thread]
typedef struct ClassDataFunctions
{
    /// The class ID is the plug-in's draw type; null forgets the value. Answers zero when it is done.
    int32_t (*SetClassData)(int32_t inClassID, void* inData);
    /// Null when none is set.
    void* (*GetClassData)(int32_t inClassID);
} ClassDataFunctions;
SDK_LAYOUT(ClassDataFunctions, 8, SDK_AT(SetClassData, 0) && SDK_AT(GetClassData, 4));

typedef struct PluginHostFunctions
{
    const ClassDataFunctions* mClassDataFunctions;
    void* mReservedA;
    void* mReservedB;
} PluginHostFunctions;
SDK_LAYOUT(PluginHostFunctions, 12, SDK_AT(mClassDataFunctions, 0) && SDK_AT(mReservedA, 4) && SDK_AT(mReservedB, 8));

enum
{
    kImporterInterfaceVersion = 9,
};

/// The same for every call of every plug-in, and valid as long as the process lives. Plug-ins only read it.
typedef struct ImporterEntryContext
{
    int32_t mInterfaceVersion; ///< kImporterInterfaceVersion
    const PluginHostFunctions* mHostFunctions;
    const struct piSuites* mSuiteAccess; ///< The way to the host's memory functions and suites.
} ImporterEntryContext;
SDK_LAYOUT(ImporterEntryContext, 12,
           SDK_AT(mInterfaceVersion, 0) && SDK_AT(mHostFunctions, 4) && SDK_AT(mSuiteAccess, 8));

/// The function that a plug-in exports under kImporterEntryName. It answers a kImportResult number, and
/// kImportResultUnsupported to a selector that it doesn't know. Calls come on any thread, and calls about different
/// files may overlap. Let no exception out.
typedef int32_t (*ImporterEntry)(int32_t inSelector, ImporterEntryContext* inContext, void* ioParam1, void* ioParam2);

#define kImporterEntryName "xImportEntry"

/// A resource is a record like this one, exported as xResource_<type>_<ID>.
typedef struct PluginResource
{
    const void* mData;
    uint32_t mSize;
} PluginResource;
SDK_LAYOUT(PluginResource, 8, SDK_AT(mData, 0) && SDK_AT(mSize, 4));

/// Every importer has the resource "IMPT" 1000. It holds the draw type, the four characters that tell this plug-in
/// from all others: as its only four bytes, or in a longer one at byte offset 2.
#define kImporterResourceType u"IMPT"

enum
{
    kImporterResourceID = 1000,
};

/// Defines that resource. Use it once, outside any function or namespace.
#define SDK_IMPORTER_RESOURCE(drawType)                                                                                \
    static const int32_t kImporterDrawType = (drawType);                                                               \
    SDK_EXPORT const PluginResource xResource_IMPT_1000 = {&kImporterDrawType, sizeof kImporterDrawType}

/// The selectors, each with its two parameters. A record's name stands for a pointer to it; "handle" (the file
/// handle), "index" and "file type" are numbers passed in the pointer's place. Static selectors need no open file.
enum
{
    /// Static: ImporterCapabilities, null. The first call after loading.
    kImportCallStartup = 0,
    /// Static: null, null. The last call before unloading.
    kImportCallShutdown = 1,
    /// handle, ImageRequestRecord. Draw a picture into the host's pixels.
    kImportCallDrawFrameIntoBuffer = 5,
    /// Pointer to the handle, private data. Close the file and set the handle to kImporterFileClosed, but keep the
    /// private data: kImportCallOpenMedia brings it back when the file is needed again.
    kImportCallSuspendFileHandle = 8,
    /// Pointer to the handle, private data. Close the file if it is still open, and free the private data.
    kImportCallDisposeFile = 9,
    /// handle, AnalysisTextRecord.
    kImportCallDescribeForAnalysis = 12,
    /// handle, DataRateRecord.
    kImportCallMeasureDataRate = 13,
    /// Static: index, FileFormatRecord. Asked from index 0 on until the answer is kImportResultNoMoreFormats.
    kImportCallEnumerateFormat = 14,
    /// handle, PrivateAtomRecord.
    kImportCallReadPrivateAtom = 23,
    /// handle, PrivateAtomRecord.
    kImportCallWritePrivateAtom = 24,
    /// handle, AudioReadRecord.
    kImportCallReadAudioRange = 25,
    /// index, PixelFormatRecord. Asked from index 0 on until the answer isn't kImportResultOk.
    kImportCallEnumeratePixelFormat = 27,
    /// Static: null, null. Asked only of a plug-in without version 8; one that has neither version is not used.
    kImportCallProbeVersion7 = 28,
    /// handle, AudioReadRecord. Go back to the start, and read nothing: the kImportCallReadAudioStream that comes next
    /// with the same record does.
    kImportCallRewindAudioStream = 29,
    /// handle, AudioReadRecord. Read on from where the last such read ended.
    kImportCallReadAudioStream = 30,
    /// RollCrawlInfoRecord, null.
    kImportCallQueryRollCrawl = 32,
    /// RollCrawlPageRecord, null.
    kImportCallDrawRollCrawlPage = 33,
    /// Static: null, null. Only a plug-in that answers kImportResultSupportsVersion8 is asked to open files.
    kImportCallProbeVersion8 = 36,
    /// FileAccessRecord, FileInfoRecord. Say what one stream of the file holds.
    kImportCallDescribeMedia = 37,
    /// Static: FileAccessRecord, SettingsRecord. Let the user change a file's settings.
    kImportCallRunSettings = 38,
    /// Pointer to the handle, OpenMediaRecord. Open the file, or open it again, and set the handle.
    kImportCallOpenMedia = 39,
    /// SaveFileRecord, a value of the host's.
    kImportCallSaveMediaAs = 40,
    /// Static: DeleteFileRecord, null.
    kImportCallRemoveMediaFile = 41,
    /// SizeRecord, FileAccessRecord.
    kImportCallEstimateSize = 42,
    /// TrimRangeRecord, FileAccessRecord.
    kImportCallValidateTrim = 43,
    /// FileAccessRecord, TrimFileRecord.
    kImportCallWriteTrimmedCopy = 44,
    /// FrameSizeRecord, null. Answer kImportResultContinue with each size but the last.
    kImportCallEnumerateFrameSize = 45,
    /// AsyncCallbackRequestRecord, null.
    kImportCallObtainAsyncCallback = 46,
    /// handle, FrameRequestRecord. Hand over a picture.
    kImportCallFetchFrame = 47,
    /// DeferredStepRecord, null. Do one short step of the work asked for with QueueDeferredWork.
    kImportCallDeferredStep = 48,
    /// handle, PeakRequestRecord.
    kImportCallReadPeakData = 49,
    /// Static: AcceleratorPathsRecord, null.
    kImportCallRelinkAccelerator = 50,
    /// CopyFileRecord, a value of the host's.
    kImportCallDuplicateMediaFile = 51,
    /// handle, PluginLoggingInfoRecord.
    kImportCallReadLoggingInfo = 52,
    /// Static: file type, pointer to a null pointer. Store there a block from NewPtr that is full of
    /// CodecSubtypeEntry records; the host frees it. A list of fewer than two entries is ignored.
    kImportCallListCodecSubtypes = 54,
    /// CreationDateRecord, private data.
    kImportCallReadCreationDate = 55,
};

/// What a selector answers. The numbers 7 to 11, 13 to 15, 23, 25 and 26 are further failures, each of which reaches
/// the editor as a code of its own.
enum
{
    kImportResultOk = 0,
    kImportResultImageTooLarge = 1,
    kImportResultFileNotSupported = 2, ///< The next importer that claims the extension is tried.
    kImportResultUnsupported = 3,      ///< The plug-in doesn't do this.
    kImportResultOutOfMemory = 4,
    kImportResultGeneralFailure = 5, ///< Also what a call answers in which the plug-in faulted.
    kImportResultBadFrameSize = 6,
    kImportResultCode12 = 12,            ///< Success, with a note.
    kImportResultDeclined = 17,          ///< The settings produced nothing.
    kImportResultMultipleSequences = 18, ///< The stream is described, and another follows.
    kImportResultLastSequence = 19,      ///< The stream is described, and it is the last of several.
    kImportResultCannotTrim = 20,
    kImportResultTrimCode21 = 21, ///< A trim failed; the editor can tell this from other failures.
    kImportResultTrimCode22 = 22, ///< Likewise.
    kImportResultContinue = 24,   ///< More frame sizes follow.
    kImportResultStopSearch = 27, ///< The file can't be imported, and no other importer should try.
    kImportResultFrameNotAvailable = 28,
    kImportResultSupportsVersion7 = 100,
    kImportResultSupportsVersion8 = 101,
    kImportResultCancelled = 300,
    kImportResultNoMoreFormats = 301,
    kImportResultStartupFlagged = 400, ///< A successful start-up, like kImportResultOk.
};

/// Serves frames outside the entry point, on any thread and without the host's lock. Answers a kAsyncResult; any
/// other answer counts as a kImportResult number.
typedef int32_t (*ImporterAsyncCallback)(int32_t inOperation, void* ioData);

/// The operations, each with its data. In a FrameRequestRecord, mPrivateData holds the callback's context.
enum
{
    kAsyncOpPrefetchFrame = 0, ///< FrameRequestRecord. The frame will be wanted soon.
    kAsyncOpCancelFrame = 1,   ///< FrameRequestRecord. It won't be after all.
    kAsyncOpFlush = 2,         ///< The context. The file is about to be closed: end all reads.
    kAsyncOpFetchFrame = 3,    ///< FrameRequestRecord. Hand over the picture.
    kAsyncOpRelease = 4,       ///< The context. Follows the flush; the host then forgets the callback.
};

enum
{
    kAsyncResultOk = 0,
    kAsyncResultUnsupported = 1,
    kAsyncResultFailed = 2,
    kAsyncResultNotReady = 3,
};
