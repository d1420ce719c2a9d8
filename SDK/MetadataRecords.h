/// The records in which a plug-in tells about a file: analysis, atoms, logging information and creation date.
#pragma once

#include "SDKTypes.h"

/// kImportCallDescribeForAnalysis: lines for the clip's properties, which follow the host's own.
typedef struct AnalysisTextRecord
{
    ImporterPrivateData mPrivateData;
    const void* mSettings;
    int32_t mBufferSize; ///< In and out: ask for another size, and a second call comes with such a buffer.
    char* mBuffer;       ///< Write the lines there, with line feeds between them.
    int32_t mTimeFormat; ///< The kSDKTimeFormat in which to show times.
} AnalysisTextRecord;
SDK_LAYOUT(AnalysisTextRecord, 20,
           SDK_AT(mPrivateData, 0) && SDK_AT(mSettings, 4) && SDK_AT(mBufferSize, 8) && SDK_AT(mBuffer, 12) &&
               SDK_AT(mTimeFormat, 16));

#define kDataRateAmountMask UINT32_C(0x7FFFFFFF)
#define kDataRateFlag UINT32_C(0x80000000)

/// One stretch of the data-rate graph.
typedef struct DataRateSample
{
    uint32_t mAmountAndFlag; ///< Its length in the video's units, and kDataRateFlag, which is passed on.
    int32_t mValue;          ///< Passed on.
} DataRateSample;
SDK_LAYOUT(DataRateSample, 8, SDK_AT(mAmountAndFlag, 0) && SDK_AT(mValue, 4));

/// kImportCallMeasureDataRate comes twice: the first call has no buffer, and the plug-in states the size it needs.
typedef struct DataRateRecord
{
    ImporterPrivateData mPrivateData;
    const void* mSettings;
    uint32_t mBufferSize;    ///< In and out: in bytes.
    DataRateSample* mBuffer; ///< Write the samples there, in order of time.
    int32_t mValue;          ///< Out, in the second call: passed on.
} DataRateRecord;
SDK_LAYOUT(DataRateRecord, 20,
           SDK_AT(mPrivateData, 0) && SDK_AT(mSettings, 4) && SDK_AT(mBufferSize, 8) && SDK_AT(mBuffer, 12) &&
               SDK_AT(mValue, 16));

/// kImportCallReadPrivateAtom and kImportCallWritePrivateAtom: a small tagged record that the plug-in keeps for the
/// file. A read comes twice: the first call has no data, and the plug-in states the size. For an atom that it lacks
/// it answers kImportResultGeneralFailure, since an empty one may mean something by its presence. Once it has answered
/// kImportResultUnsupported, it is asked for no further atom of that file.
typedef struct PrivateAtomRecord
{
    ImporterPrivateData mPrivateData;
    const void* mSettings;
    int32_t mAtomTag;  ///< Four characters.
    int32_t mAtomSize; ///< In and out: in bytes.
    void* mAtomData;
} PrivateAtomRecord;
SDK_LAYOUT(PrivateAtomRecord, 20,
           SDK_AT(mPrivateData, 0) && SDK_AT(mSettings, 4) && SDK_AT(mAtomTag, 8) && SDK_AT(mAtomSize, 12) &&
               SDK_AT(mAtomData, 16));

/// kImportCallReadLoggingInfo: the plug-in fills in what the file knows. A text that has a control character, or no
/// NUL, spoils the whole record.
typedef struct SDK_PACKED PluginLoggingInfoRecord
{
    ImporterPrivateData mPrivateData;
    const void* mSettings;
    char mTimecode[18]; ///< "01:00:00:00", or with semicolons when it drops frames.
    uint32_t mScale;    ///< The timecode's rate, as in a TDB_TimeRecord; zero for the stream's.
    uint32_t mSampleSize;
    char mAltTimecode[18];
    uint32_t mAltScale;
    uint32_t mAltSampleSize;
    char mReelName[40];
    char mAltReelName[40];
    char mLogComment[256];
    uint32_t mRequest; ///< The host sets 1.
} PluginLoggingInfoRecord;
SDK_LAYOUT(PluginLoggingInfoRecord, 400,
           SDK_AT(mPrivateData, 0) && SDK_AT(mSettings, 4) && SDK_AT(mTimecode, 8) && SDK_AT(mScale, 26) &&
               SDK_AT(mSampleSize, 30) && SDK_AT(mAltTimecode, 34) && SDK_AT(mAltScale, 52) &&
               SDK_AT(mAltSampleSize, 56) && SDK_AT(mReelName, 60) && SDK_AT(mAltReelName, 100) &&
               SDK_AT(mLogComment, 140) && SDK_AT(mRequest, 396));

/// kImportCallReadCreationDate: the plug-in fills in when the medium was made, in local time.
typedef struct SDK_PACKED CreationDateRecord
{
    int32_t mDay;   ///< From 1.
    int32_t mMonth; ///< From 1.
    int32_t mYear;  ///< With its century.
    int32_t mHours;
    int32_t mMinutes;
    double mSeconds;
    uint8_t mReserved[160];
} CreationDateRecord;
SDK_LAYOUT(CreationDateRecord, 188,
           SDK_AT(mDay, 0) && SDK_AT(mMonth, 4) && SDK_AT(mYear, 8) && SDK_AT(mHours, 12) && SDK_AT(mMinutes, 16) &&
               SDK_AT(mSeconds, 20) && SDK_AT(mReserved, 28));
