/// The records with which media are copied and trimmed.
///
/// A range is an in point and a duration, in units of which mScale make a second and mSampleSize a frame. They are the
/// video's units, or in a file without video, sample frames.
#pragma once

#include "SDKTypes.h"

/// Tells the user how far the work is. When it answers zero, stop and answer kImportResultCancelled.
typedef uint32_t (*ImporterProgressCallback)(int32_t inDone, int32_t inTotal, void* inContext);

/// kImportCallDuplicateMediaFile: copy the whole medium.
typedef struct CopyFileRecord
{
    ImporterPrivateData mPrivateData;
    const void* mSettings;
    const SDKChar16* mSourcePath;
    const SDKChar16* mDestinationPath;
    ImporterProgressCallback mProgress;
    void* mProgressContext;
} CopyFileRecord;
SDK_LAYOUT(CopyFileRecord, 24,
           SDK_AT(mPrivateData, 0) && SDK_AT(mSettings, 4) && SDK_AT(mSourcePath, 8) && SDK_AT(mDestinationPath, 12) &&
               SDK_AT(mProgress, 16) && SDK_AT(mProgressContext, 20));

/// kImportCallSaveMediaAs: save the medium under a new name, for which the importer then stands.
typedef struct SDK_PACKED SaveFileRecord
{
    ImporterPrivateData mPrivateData;
    const void* mSettings;
    const SDKChar16* mSourcePath;
    const SDKChar16* mDestinationPath;
    uint8_t mFlag; ///< The editor's option, 0 or 1.
    ImporterProgressCallback mProgress;
    void* mProgressContext;
} SaveFileRecord;
SDK_LAYOUT(SaveFileRecord, 25,
           SDK_AT(mPrivateData, 0) && SDK_AT(mSettings, 4) && SDK_AT(mSourcePath, 8) && SDK_AT(mDestinationPath, 12) &&
               SDK_AT(mFlag, 16) && SDK_AT(mProgress, 17) && SDK_AT(mProgressContext, 21));

/// kImportCallWriteTrimmedCopy: write a new file that holds only the range.
typedef struct TrimFileRecord
{
    ImporterPrivateData mPrivateData;
    const void* mSettings;
    int32_t mInPoint;
    int32_t mDuration;
    SDKBool mSecondOption; ///< The editor's two options, 0 or 1.
    SDKBool mFirstOption;
    const SDKChar16* mDestinationPath;
    int32_t mScale;
    int32_t mSampleSize;
    ImporterProgressCallback mProgress;
    void* mProgressContext;
} TrimFileRecord;
SDK_LAYOUT(TrimFileRecord, 44,
           SDK_AT(mPrivateData, 0) && SDK_AT(mSettings, 4) && SDK_AT(mInPoint, 8) && SDK_AT(mDuration, 12) &&
               SDK_AT(mSecondOption, 16) && SDK_AT(mFirstOption, 20) && SDK_AT(mDestinationPath, 24) &&
               SDK_AT(mScale, 28) && SDK_AT(mSampleSize, 32) && SDK_AT(mProgress, 36) && SDK_AT(mProgressContext, 40));

/// kImportCallEstimateSize: how large a trimmed copy would be, or with a range of all zero, how large the medium is.
typedef struct SizeRecord
{
    ImporterPrivateData mPrivateData;
    const void* mSettings; ///< Null when a range is asked about.
    int32_t mInPoint;
    int32_t mDuration;
    int64_t mSize; ///< Out: in bytes. Preset to -1, which leaves the estimate to the host.
    int32_t mScale;
    int32_t mSampleSize;
} SizeRecord;
SDK_LAYOUT(SizeRecord, 32,
           SDK_AT(mPrivateData, 0) && SDK_AT(mSettings, 4) && SDK_AT(mInPoint, 8) && SDK_AT(mDuration, 12) &&
               SDK_AT(mSize, 16) && SDK_AT(mScale, 24) && SDK_AT(mSampleSize, 28));

/// kImportCallValidateTrim: which range a trim would really produce. Refuse with kImportResultCannotTrim.
typedef struct TrimRangeRecord
{
    ImporterPrivateData mPrivateData;
    const void* mSettings;
    int32_t mInPoint;
    int32_t mDuration;
    SDKBool mSecondOption; ///< The editor's two options, 0 or 1.
    SDKBool mFirstOption;
    int32_t mTrimmedInPoint;  ///< Out. Preset to mInPoint.
    int32_t mTrimmedDuration; ///< Out. Preset to mDuration.
    int32_t mScale;
    int32_t mSampleSize;
} TrimRangeRecord;
SDK_LAYOUT(TrimRangeRecord, 40,
           SDK_AT(mPrivateData, 0) && SDK_AT(mSettings, 4) && SDK_AT(mInPoint, 8) && SDK_AT(mDuration, 12) &&
               SDK_AT(mSecondOption, 16) && SDK_AT(mFirstOption, 20) && SDK_AT(mTrimmedInPoint, 24) &&
               SDK_AT(mTrimmedDuration, 28) && SDK_AT(mScale, 32) && SDK_AT(mSampleSize, 36));
