/// The records with which a file is opened, described, set up, indexed and deleted.
#pragma once

#include "ModuleRecords.h"

/// Names the file that a call is about.
typedef struct FileAccessRecord
{
    void* mInstance;   ///< The host's object for the file; of no use to the plug-in.
    int32_t mFileType; ///< The format's type when opening and describing, else zero.
    const SDKChar16* mPath;
    ImporterFileHandle mFileHandle; ///< kImporterFileClosed while the file isn't open.
    /// Out, from kImportCallRunSettings only: the file's new path, in a block from NewPtr that the host frees.
    SDKChar16* mNewPath;
} FileAccessRecord;
SDK_LAYOUT(FileAccessRecord, 20,
           SDK_AT(mInstance, 0) && SDK_AT(mFileType, 4) && SDK_AT(mPath, 8) && SDK_AT(mFileHandle, 12) &&
               SDK_AT(mNewPath, 16));

/// kImportCallOpenMedia.
typedef struct OpenMediaRecord
{
    FileAccessRecord mFileAccess;
    /// In and out: null at the first opening, and what the plug-in left here at every later one. The host keeps it
    /// only when the call succeeds.
    ImporterPrivateData mPrivateData;
    int32_t mReservedC;
    int32_t mReadOnlyHint;       ///< 1 when the file is opened again for the writing of an atom, else 0.
    int32_t mCallbackInstanceID; ///< Names this file's importer to the host suites.
} OpenMediaRecord;
SDK_LAYOUT(OpenMediaRecord, 36,
           SDK_AT(mFileAccess, 0) && SDK_AT(mPrivateData, 20) && SDK_AT(mReservedC, 24) && SDK_AT(mReadOnlyHint, 28) &&
               SDK_AT(mCallbackInstanceID, 32));

/// FileInfoRecord's mDurationKind. Any other value than the first marks the stream as open-ended.
enum
{
    kDurationKindFixed = 0,
    kDurationKindDefault = 1, ///< mDuration is only a suggestion.
    kDurationKindNone = 2,    ///< It lasts as long as it is wanted; mDuration isn't read.
};

/// FileInfoRecord's mGuessFlags. The file's metadata and the user's rules win over a guess.
enum
{
    kGuessFlagPixelAspectRatio = 0x1,
    kGuessFlagFieldOrder = 0x2,
    kGuessFlagAlpha = 0x4, ///< Set by the host only.
};

/// FileInfoRecord's mAudioFlags.
enum
{
    kAudioFlagSequentialOnly = 0x1, ///< It can only be read from front to back; see AudioReadRecord.
    /// With kAudioFlagSequentialOnly: the reads in order come as kImportCallRewindAudioStream and ReadAudioStream,
    /// not as kImportCallReadAudioRange. Alone, it changes no read.
    kAudioFlagSequentialReads = 0x4,
};

enum
{
    kCodecSubtypeRaw = SDK_FOURCC('R', 'A', 'W', ' '),
};

/// kImportCallDescribeMedia: the plug-in describes one stream of the file. Here every field is the plug-in's to set,
/// unless it says "Host"; those with a preset may be left as they are, and the others start at zero.
typedef struct SDK_PACKED FileInfoRecord
{
    uint8_t mHasVideo;
    uint8_t mHasAudio;

    int32_t mWidth;  ///< Preset to the project's. A picture has at most 16,777,216 pixels.
    int32_t mHeight; ///< Preset to the project's.
    uint8_t mReservedA[2];
    uint16_t mPixelDepth;  ///< Bits in a pixel; from 32 on, the pictures may have alpha.
    int32_t mCodecSubtype; ///< Preset to kCodecSubtypeRaw.
    uint8_t mFieldType;    ///< Preset to kSDKFieldUnknown.
    uint8_t mReservedB[3];
    uint8_t mAlphaType; ///< Preset to kSDKAlphaNone.
    uint8_t mMatteBlue; ///< The matte colour, for kSDKAlphaPremultipliedColor.
    uint8_t mMatteRed;
    uint8_t mMatteGreen;
    uint8_t mAlphaInverted;
    uint8_t mReservedC[4];
    uint8_t mIsStill;      ///< One picture, with neither rate nor duration.
    uint8_t mDurationKind; ///< A kDurationKind.
    uint8_t mReservedD;
    /// The pixel aspect ratio; zero leaves it to the host. Preset to the project's for a plug-in with ImpNoFile and
    /// without ImpCanCreate.
    uint32_t mParNumerator;
    uint32_t mParDenominator;
    uint8_t mIsRollCrawl; ///< A rolling or crawling title, drawn page by page.
    uint8_t mReservedE[3];
    int32_t mCallbackInstanceID; ///< Host: names this file's importer to the host suites.
    SDKBool mSupportsAsync;      ///< The plug-in answers kImportCallObtainAsyncCallback.
    SDKBool mCanFetchFrames;     ///< The plug-in answers kImportCallFetchFrame.
    SDKBool mHasPulldown;
    int32_t mPulldownCadence; ///< A kSDKCadence.
    int32_t mStartFrames;     ///< The stream's start time, in frames.
    SDKBool mOptionFlag;      ///< Passed on to the editor.
    uint32_t mGuessFlags;     ///< kGuessFlag bits.
    uint8_t mReservedF[84];
    int32_t mTimeScale;  ///< The video's units in a second; preset for the project's rate.
    int32_t mSampleSize; ///< Its units in a frame; likewise.
    int32_t mDuration;   ///< Its length in those units.

    int32_t mChannelCount;
    float mRate;          ///< Sample frames in a second; preset to the project's.
    int32_t mSampleType;  ///< A kSDKSample type.
    int64_t mAudioFrames; ///< The length of audio without video.
    uint32_t mAudioFlags; ///< kAudioFlag bits.

    ImporterPrivateData mPrivateData; ///< Preset to the file's, which it replaces.
    /// Preset to a block from NewPtr with the file's settings, or null. What is here after the call becomes the
    /// settings, and the host frees it; a plug-in that replaces the block frees the old one.
    void* mPrivateDataBlock;
    uint8_t mHasDataRateAnalysis;            ///< The plug-in answers kImportCallMeasureDataRate.
    int32_t mFileStream;                     ///< Host: the stream to describe, from zero.
    uint8_t mHasMultipleSequences;           ///< The file holds several sequences.
    SDKChar16 mInfoString[kSDKNameCapacity]; ///< A name for the stream.
    int32_t mSessionCallbackID;              ///< Host: the ID for the File Registration suite during this call.
    uint8_t mStreamInfoFlag;                 ///< Hold the file open while the host looks whether it has changed.
    uint8_t mKeepInLRU;                      ///< The open file is costly: count it among the few that stay open.
} FileInfoRecord;
SDK_LAYOUT(FileInfoRecord, 730,
           SDK_AT(mHasVideo, 0) && SDK_AT(mHasAudio, 1) && SDK_AT(mWidth, 2) && SDK_AT(mHeight, 6) &&
               SDK_AT(mReservedA, 10) && SDK_AT(mPixelDepth, 12) && SDK_AT(mCodecSubtype, 14) &&
               SDK_AT(mFieldType, 18) && SDK_AT(mReservedB, 19) && SDK_AT(mAlphaType, 22) && SDK_AT(mMatteBlue, 23) &&
               SDK_AT(mMatteRed, 24) && SDK_AT(mMatteGreen, 25) && SDK_AT(mAlphaInverted, 26) &&
               SDK_AT(mReservedC, 27) && SDK_AT(mIsStill, 31) && SDK_AT(mDurationKind, 32) && SDK_AT(mReservedD, 33) &&
               SDK_AT(mParNumerator, 34) && SDK_AT(mParDenominator, 38) && SDK_AT(mIsRollCrawl, 42) &&
               SDK_AT(mReservedE, 43) && SDK_AT(mCallbackInstanceID, 46) && SDK_AT(mSupportsAsync, 50) &&
               SDK_AT(mCanFetchFrames, 54) && SDK_AT(mHasPulldown, 58) && SDK_AT(mPulldownCadence, 62) &&
               SDK_AT(mStartFrames, 66) && SDK_AT(mOptionFlag, 70) && SDK_AT(mGuessFlags, 74) &&
               SDK_AT(mReservedF, 78) && SDK_AT(mTimeScale, 162) && SDK_AT(mSampleSize, 166) &&
               SDK_AT(mDuration, 170) && SDK_AT(mChannelCount, 174) && SDK_AT(mRate, 178) && SDK_AT(mSampleType, 182) &&
               SDK_AT(mAudioFrames, 186) && SDK_AT(mAudioFlags, 194) && SDK_AT(mPrivateData, 198) &&
               SDK_AT(mPrivateDataBlock, 202) && SDK_AT(mHasDataRateAnalysis, 206) && SDK_AT(mFileStream, 207) &&
               SDK_AT(mHasMultipleSequences, 211) && SDK_AT(mInfoString, 212) && SDK_AT(mSessionCallbackID, 724) &&
               SDK_AT(mStreamInfoFlag, 728) && SDK_AT(mKeepInLRU, 729));

/// kImportCallRunSettings. A file without settings gets two calls: in the first mSettings is null, and the plug-in
/// only states the size that it needs.
typedef struct SDK_PACKED SettingsRecord
{
    void* mSettings;       ///< The bytes, to be changed in place.
    int32_t mSettingsSize; ///< In and out: their size, which may shrink.
    uint8_t mFirstRun;     ///< The file had no settings before.
    int32_t mTimelineID;   ///< Names the sequence in which the clip lies. With zero, the time below is zero too.
    int32_t mReserved;
    int32_t mTimeValue; ///< Where the user is in that sequence, as in a TDB_TimeRecord.
    int32_t mTimeScale;
    int32_t mTimeSampleSize;
    int32_t mCallbackInstanceID; ///< The ID for the File Registration suite during this call.
} SettingsRecord;
SDK_LAYOUT(SettingsRecord, 33,
           SDK_AT(mSettings, 0) && SDK_AT(mSettingsSize, 4) && SDK_AT(mFirstRun, 8) && SDK_AT(mTimelineID, 9) &&
               SDK_AT(mReserved, 13) && SDK_AT(mTimeValue, 17) && SDK_AT(mTimeScale, 21) &&
               SDK_AT(mTimeSampleSize, 25) && SDK_AT(mCallbackInstanceID, 29));

/// kImportCallDeferredStep. It comes on a background thread, for a second opening of the file.
typedef struct SDK_PACKED DeferredStepRecord
{
    ImporterPrivateData mPrivateData;
    float mProgress;          ///< Out: from 0 to 1. Preset to -1, which reports none.
    uint8_t mRefreshWhenDone; ///< Out: 1 has the file described again after the last step. Kept from step to step.
    uint8_t mMoreSteps;       ///< Out: call again.
} DeferredStepRecord;
SDK_LAYOUT(DeferredStepRecord, 10,
           SDK_AT(mPrivateData, 0) && SDK_AT(mProgress, 4) && SDK_AT(mRefreshWhenDone, 8) && SDK_AT(mMoreSteps, 9));

/// kImportCallRemoveMediaFile.
typedef struct DeleteFileRecord
{
    int32_t mFileType;
    const SDKChar16* mPath;
} DeleteFileRecord;
SDK_LAYOUT(DeleteFileRecord, 8, SDK_AT(mFileType, 0) && SDK_AT(mPath, 4));
