/// The records in which a plug-in says what it can do and which formats it reads.
#pragma once

#include "SDKTypes.h"

enum
{
    kSDKNameCapacity = 256, ///< The units of a name's field, its NUL included.
};

/// kImportCallStartup: the plug-in sets what it can do. The host remembers the answers until the plug-in's file
/// changes, and loads the plug-in only when it is needed.
typedef struct ImporterCapabilities
{
    int32_t mTypeCode; ///< The draw type from the plug-in's resource.
    int32_t mReservedA;
    SDKBool ImpCanSave;             ///< It answers kImportCallSaveMediaAs.
    SDKBool ImpCanDelete;           ///< It deletes its own files, in kImportCallRemoveMediaFile.
    SDKBool ImpCanResize;           ///< Only stored.
    SDKBool ImpCanDoSubsize;        ///< Only stored.
    SDKBool ImpCanDoContinuousTime; ///< It draws pictures between frames too.
    SDKBool ImpNoFile;              ///< It makes media without a file.
    SDKBool ImpAddToMenu;           ///< Only stored.
    SDKBool ImpHasSetup;            ///< kImportCallRunSettings runs before a file without settings is opened.
    int32_t mReservedB;
    SDKBool ImpCanSetupOnDblClick; ///< A double click on the clip runs the settings.
    SDKBool ImpKeepLoaded;         ///< Only stored; preset to 1.
    int32_t ImpPriority;           ///< Of the plug-ins that claim an extension, the highest is tried first.
    SDKBool ImpCanAsync;           ///< Only stored.
    SDKBool ImpCanCreate;          ///< It creates media files.
    SDKBool ImpCanCalcSizes;       ///< It answers kImportCallEstimateSize.
    SDKBool ImpCanTrim;            ///< It answers kImportCallValidateTrim and kImportCallWriteTrimmedCopy.
    SDKBool ImpAvoidAudioConform;  ///< Its audio is quick enough to play without a cache file.
    /// The host's buffer of kSDKNameCapacity units, for the name of the plug-in's accelerator files' handler.
    SDKChar16* mAcceleratorHandlerBuffer;
    SDKBool ImpCanCopy;     ///< It answers kImportCallDuplicateMediaFile.
    SDKBool mHasInfoString; ///< A stream is named after FileInfoRecord's mInfoString.
    int32_t mReservedTail[20];
} ImporterCapabilities;
SDK_LAYOUT(ImporterCapabilities, 168,
           SDK_AT(mTypeCode, 0) && SDK_AT(mReservedA, 4) && SDK_AT(ImpCanSave, 8) && SDK_AT(ImpCanDelete, 12) &&
               SDK_AT(ImpCanResize, 16) && SDK_AT(ImpCanDoSubsize, 20) && SDK_AT(ImpCanDoContinuousTime, 24) &&
               SDK_AT(ImpNoFile, 28) && SDK_AT(ImpAddToMenu, 32) && SDK_AT(ImpHasSetup, 36) && SDK_AT(mReservedB, 40) &&
               SDK_AT(ImpCanSetupOnDblClick, 44) && SDK_AT(ImpKeepLoaded, 48) && SDK_AT(ImpPriority, 52) &&
               SDK_AT(ImpCanAsync, 56) && SDK_AT(ImpCanCreate, 60) && SDK_AT(ImpCanCalcSizes, 64) &&
               SDK_AT(ImpCanTrim, 68) && SDK_AT(ImpAvoidAudioConform, 72) && SDK_AT(mAcceleratorHandlerBuffer, 76) &&
               SDK_AT(ImpCanCopy, 80) && SDK_AT(mHasInfoString, 84) && SDK_AT(mReservedTail, 88));

/// The file-open filter under which a format is listed.
enum
{
    kFormatFlagAudioOnly = 0x4,
    kFormatFlagAudioVideo = 0x8,
    kFormatFlagStill = 0x10,
};

/// kImportCallEnumerateFormat: the plug-in fills the zeroed record with one format.
typedef struct FileFormatRecord
{
    int32_t mFileType;           ///< Four characters; zero for no format at this index.
    int32_t mFlags;              ///< kFormatFlag bits.
    SDKBool mMetadataWriteFlagA; ///< A writable file's importer offers to write its metadata.
    char mName[256];             ///< As the user sees it.
    char mShortName[32];         ///< Not used.
    char mExtensions[256];       ///< Without dots, a NUL after each, and an empty one at the end: "aif\0aiff\0".
    SDKBool mHasAlternateTypes;  ///< Not used.
    int32_t mAlternateTypes[50]; ///< Not used.
    SDKBool mMetadataWriteFlagB; ///< The registry of file types tells the editor the same.
} FileFormatRecord;
SDK_LAYOUT(FileFormatRecord, 764,
           SDK_AT(mFileType, 0) && SDK_AT(mFlags, 4) && SDK_AT(mMetadataWriteFlagA, 8) && SDK_AT(mName, 12) &&
               SDK_AT(mShortName, 268) && SDK_AT(mExtensions, 300) && SDK_AT(mHasAlternateTypes, 556) &&
               SDK_AT(mAlternateTypes, 560) && SDK_AT(mMetadataWriteFlagB, 760));

/// kImportCallListCodecSubtypes: one codec that files of a format may use.
typedef struct CodecSubtypeEntry
{
    int32_t mSubtype; ///< Four characters.
    SDKChar16 mName[kSDKNameCapacity];
} CodecSubtypeEntry;
SDK_LAYOUT(CodecSubtypeEntry, 516, SDK_AT(mSubtype, 0) && SDK_AT(mName, 4));

/// kImportCallRelinkAccelerator: the two paths of an accelerator file that the editor attaches anew, in its order.
typedef struct AcceleratorPathsRecord
{
    const SDKChar16* mFirstPath;
    const SDKChar16* mSecondPath;
} AcceleratorPathsRecord;
SDK_LAYOUT(AcceleratorPathsRecord, 8, SDK_AT(mFirstPath, 0) && SDK_AT(mSecondPath, 4));
