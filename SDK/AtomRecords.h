/// The atoms: small records that a plug-in keeps for a file, each under a four-character tag, in whatever form it
/// likes within its private data. The host reads them with kImportCallReadPrivateAtom and writes them with
/// kImportCallWritePrivateAtom (see PrivateAtomRecord in MetadataRecords.h).
///
/// - Keep every atom that the host writes, whatever its tag, and answer its bytes back unchanged. The host writes
///   'TssA', 'TssL' and 'Cr8r'.
/// - Answer those of the atoms below that the file's format can tell. The host asks for them as it sets up a stream,
///   where the file-info record leaves a value open: the field order when mFieldType is kSDKFieldUnknown or marked
///   with kGuessFlagFieldOrder, taken from the first of 'Fiel', 'FIEL' and 'Lmvr' that there is; the alpha of
///   pictures with an mPixelDepth of 32 or more, from 'ALFA'; the pixel aspect ratio, when mParNumerator or
///   mParDenominator is zero or marked with kGuessFlagPixelAspectRatio, from 'TssA'. It reads 'ADsc' along with
///   the logging information.
/// - An 'ALFA' atom, once read, holds over the file-info record: its kind sets mAlphaType, mAlphaInverted and the
///   matte colour, whatever the plug-in put there. Without one, the record's alpha stands, marked with
///   kGuessFlagAlpha unless the plug-in answered kImportResultUnsupported. So answer 'ALFA' only with a kind below.
/// - For an atom that the file doesn't have, answer kImportResultGeneralFailure.
///
/// An atom is stored with the clip, in the editor's project, and read again on another day and another host: its
/// bytes don't depend on the pointer size. Each record here is packed and has the same layout everywhere; an atom that
/// is shorter than its record counts as absent, and bytes after the record are ignored.
#pragma once

#include "SDKTypes.h"

enum
{
    // Written by the host.
    kPixelAspectRatioAtomTag = SDK_FOURCC('T', 's', 's', 'A'), ///< PixelAspectRatioAtomRecord
    kProjectLinkAtomTag = SDK_FOURCC('T', 's', 's', 'L'),      ///< The project that uses the file; keep it only.
    kCreatorAtomTag = SDK_FOURCC('C', 'r', '8', 'r'),          ///< The program that made the file; keep it only.

    // Answered by the plug-in.
    kTimeRangesAtomTag = SDK_FOURCC('A', 'D', 's', 'c'),  ///< TimeRangesAtomRecord
    kFieldOrderAtomTag = SDK_FOURCC('F', 'i', 'e', 'l'),  ///< FieldOrderAtomRecord
    kFieldInfoAtomTag = SDK_FOURCC('F', 'I', 'E', 'L'),   ///< FieldInfoAtomRecord
    kProgressiveAtomTag = SDK_FOURCC('L', 'm', 'v', 'r'), ///< Any bytes, or none: the pictures are progressive.
    kAlphaAtomTag = SDK_FOURCC('A', 'L', 'F', 'A'),       ///< AlphaAtomRecord
};

/// 'TssA': the pixel aspect ratio that the user gave the clip. A plug-in states the file's own ratio in the file-info
/// record rather than here. Big-endian, unlike the other atoms: swap each field.
typedef struct SDK_STORED PixelAspectRatioAtomRecord
{
    uint32_t mMagic;        ///< kPixelAspectRatioAtomMagic
    uint32_t mSize;         ///< 20, the size of this record.
    uint16_t mMajorVersion; ///< kPixelAspectRatioAtomMajorVersion; a record of another is ignored.
    uint16_t mMinorVersion; ///< kPixelAspectRatioAtomMinorVersion
    uint32_t mNumerator;    ///< Neither term is zero.
    uint32_t mDenominator;
} PixelAspectRatioAtomRecord;
SDK_STORED_LAYOUT(PixelAspectRatioAtomRecord, 20,
                  SDK_AT(mMagic, 0) && SDK_AT(mSize, 4) && SDK_AT(mMajorVersion, 8) && SDK_AT(mMinorVersion, 10) &&
                      SDK_AT(mNumerator, 12) && SDK_AT(mDenominator, 16));

#define kPixelAspectRatioAtomMagic UINT32_C(0x50415266) ///< 'PARf'

enum
{
    kPixelAspectRatioAtomMajorVersion = 1,
    kPixelAspectRatioAtomMinorVersion = 0,
};

/// 'ADsc': the stretches of the file that hold media, such as the takes of a recording that paused. In the host's
/// byte order. As many ranges follow the record as the atom has room for.
typedef struct SDK_STORED TimeRangesAtomRecord
{
    uint32_t mScale;      ///< The time base of the ranges, as in a TDB_TimeRecord: mScale units make a second,
    uint32_t mSampleSize; ///< and mSampleSize units make a frame. A range starts and ends on the frame that it is in.
} TimeRangesAtomRecord;
SDK_STORED_LAYOUT(TimeRangesAtomRecord, 8, SDK_AT(mScale, 0) && SDK_AT(mSampleSize, 4));

typedef struct SDK_STORED TimeRangesAtomRange
{
    uint32_t mStart; ///< In units of the time base.
    uint32_t mEnd;
} TimeRangesAtomRange;
SDK_STORED_LAYOUT(TimeRangesAtomRange, 8, SDK_AT(mStart, 0) && SDK_AT(mEnd, 4));

/// 'Fiel': the order of the fields. In the host's byte order.
typedef struct SDK_STORED FieldOrderAtomRecord
{
    uint8_t mReserved[2];
    uint32_t mFieldOrder; ///< A kFieldOrderAtom value; any other also means the lower field first.
} FieldOrderAtomRecord;
SDK_STORED_LAYOUT(FieldOrderAtomRecord, 6, SDK_AT(mReserved, 0) && SDK_AT(mFieldOrder, 2));

enum
{
    kFieldOrderAtomProgressive = 0,
    kFieldOrderAtomUpperFirst = 1,
    kFieldOrderAtomLowerFirst = 2,
};

/// 'FIEL': the same, told in two words. In the host's byte order.
typedef struct SDK_STORED FieldInfoAtomRecord
{
    uint8_t mReserved[6];
    uint32_t mInterlaced; ///< 1 for interlaced pictures; any other value means progressive ones.
    uint32_t mLowerFirst; ///< Of interlaced pictures: not zero when the lower field comes first.
} FieldInfoAtomRecord;
SDK_STORED_LAYOUT(FieldInfoAtomRecord, 14, SDK_AT(mReserved, 0) && SDK_AT(mInterlaced, 6) && SDK_AT(mLowerFirst, 10));

/// 'ALFA': what the pictures' fourth channel means.
typedef struct SDK_STORED AlphaAtomRecord
{
    uint8_t mReservedA[2];
    uint8_t mFlags; ///< kAlphaAtomFlag bits.
    uint8_t mReservedB[3];
    uint8_t mMatteBlue; ///< The colour that premultiplied pictures lie on.
    uint8_t mMatteGreen;
    uint8_t mMatteRed;
    uint8_t mKind; ///< A kAlphaAtom kind; the host takes any other for kAlphaAtomNone, and the pictures as opaque.
} AlphaAtomRecord;
SDK_STORED_LAYOUT(AlphaAtomRecord, 10,
                  SDK_AT(mReservedA, 0) && SDK_AT(mFlags, 2) && SDK_AT(mReservedB, 3) && SDK_AT(mMatteBlue, 6) &&
                      SDK_AT(mMatteGreen, 7) && SDK_AT(mMatteRed, 8) && SDK_AT(mKind, 9));

enum
{
    kAlphaAtomStraight = 0,
    kAlphaAtomPremultiplied = 1, ///< On the matte colour: black and white are told apart from other colours.
    kAlphaAtomNoneVariant = 2,   ///< Read as kAlphaAtomNone.
    kAlphaAtomNone = 3,          ///< The fourth channel is not alpha: the host makes it opaque.
};

enum
{
    kAlphaAtomFlagInverted = 0x2, ///< Zero is opaque, and the highest value transparent.
};
