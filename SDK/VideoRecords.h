/// The records with which pictures are read.
#pragma once

#include "ImporterProtocol.h"
#include "Rastel.h"

/// kImportCallEnumeratePixelFormat: the formats in which the plug-in delivers pictures, the best first.
typedef struct PixelFormatRecord
{
    ImporterPrivateData mPrivateData;
    SDKPixelFormat mPixelFormat; ///< Out. Preset to kSDKPixelFormatNone, which ends the list.
} PixelFormatRecord;
SDK_LAYOUT(PixelFormatRecord, 8, SDK_AT(mPrivateData, 0) && SDK_AT(mPixelFormat, 4));

/// kImportCallEnumerateFrameSize: the sizes in which it likes to deliver one of those formats.
typedef struct FrameSizeRecord
{
    ImporterPrivateData mPrivateData;
    const void* mContext; ///< The settings.
    SDKPixelFormat mPixelFormat;
    int32_t mIndex;
    int32_t mWidth;  ///< Out.
    int32_t mHeight; ///< Out.
} FrameSizeRecord;
SDK_LAYOUT(FrameSizeRecord, 24,
           SDK_AT(mPrivateData, 0) && SDK_AT(mContext, 4) && SDK_AT(mPixelFormat, 8) && SDK_AT(mIndex, 12) &&
               SDK_AT(mWidth, 16) && SDK_AT(mHeight, 20));

/// One form in which a picture is welcome. A zero stands for any.
typedef struct FrameFormatRequest
{
    int32_t mWidth;
    int32_t mHeight;
    SDKPixelFormat mPixelFormat;
} FrameFormatRequest;
SDK_LAYOUT(FrameFormatRequest, 12, SDK_AT(mWidth, 0) && SDK_AT(mHeight, 4) && SDK_AT(mPixelFormat, 8));

/// kImportCallFetchFrame, and the asynchronous operations on a frame.
typedef struct FrameRequestRecord
{
    ImporterPrivateData mPrivateData; ///< In an asynchronous operation, the callback's context.
    int32_t mReservedA;
    int64_t mTime;                      ///< In ticks.
    const FrameFormatRequest* mFormats; ///< The best first; null when there are none.
    int32_t mFormatCount;
    int32_t mReservedB;
    RastelHand* mRastelOut; ///< Store the picture there; the host disposes of it. Null in a prefetch or a cancel.
} FrameRequestRecord;
SDK_LAYOUT(FrameRequestRecord, 32,
           SDK_AT(mPrivateData, 0) && SDK_AT(mReservedA, 4) && SDK_AT(mTime, 8) && SDK_AT(mFormats, 16) &&
               SDK_AT(mFormatCount, 20) && SDK_AT(mReservedB, 24) && SDK_AT(mRastelOut, 28));

/// kImportCallObtainAsyncCallback. It is asked again after each kAsyncOpRelease.
typedef struct AsyncCallbackRequestRecord
{
    ImporterPrivateData mPrivateData;
    const void* mSettings;
    ImporterAsyncCallback mCallback; ///< Out.
    void* mCallbackContext;          ///< Out: anything but null.
} AsyncCallbackRequestRecord;
SDK_LAYOUT(AsyncCallbackRequestRecord, 16,
           SDK_AT(mPrivateData, 0) && SDK_AT(mSettings, 4) && SDK_AT(mCallback, 8) && SDK_AT(mCallbackContext, 12));

/// ImageRequestRecord's mFlags.
enum
{
    kImageFlagDraft = 0x8,     ///< Speed matters more than quality.
    kImageFlagOneField = 0x10, ///< Only one field is kept. The scale and the three times are doubled.
};

/// kImportCallDrawFrameIntoBuffer: the plug-in draws a picture into the host's pixels, scaled to fill them.
typedef struct SDK_PACKED ImageRequestRecord
{
    int32_t mReservedA;
    int32_t mWidth; ///< The bounds of the pixels.
    int32_t mHeight;
    int32_t mLeft;
    int32_t mTop;
    int32_t mSourceWidth; ///< The same bounds again.
    int32_t mSourceHeight;
    int32_t mSourceLeft;
    int32_t mSourceTop;
    int32_t mReservedB[2];
    int32_t mRowBytes;   ///< From one row to the one above it.
    void* mPixels;       ///< The bottom left pixel.
    int32_t mBufferSize; ///< In bytes.
    SDKPixelFormat mPixelFormat;
    uint32_t mFlags;     ///< kImageFlag bits.
    int32_t mFieldType;  ///< The destination's kSDKField order; never unknown.
    int32_t mScale;      ///< Units in a second.
    int32_t mSampleSize; ///< Units in a frame.
    int32_t mRangeStart; ///< The clip's range, in those units. All three times are zero for a still.
    int32_t mRangeEnd;
    int32_t mPosition; ///< The picture to draw.
    ImporterPrivateData mPrivateData;
    const void* mContext;       ///< The settings.
    int32_t mReservedBounds[4]; ///< Each is -1.
    SDKBool mHasMatrix;
    float mMatrix[9];       ///< The editor's 3 by 3 transform, row after row.
    int32_t mMatrixRect[4]; ///< The rectangle that came with it.
    uint8_t mReservedC[64];
    RastelHand mRastel; ///< The same pixels as a pixel buffer, which stays the host's.
    RastelWorld mWorld; ///< And as a pixel world.
} ImageRequestRecord;
SDK_LAYOUT(ImageRequestRecord, 238,
           SDK_AT(mReservedA, 0) && SDK_AT(mWidth, 4) && SDK_AT(mHeight, 8) && SDK_AT(mLeft, 12) && SDK_AT(mTop, 16) &&
               SDK_AT(mSourceWidth, 20) && SDK_AT(mSourceHeight, 24) && SDK_AT(mSourceLeft, 28) &&
               SDK_AT(mSourceTop, 32) && SDK_AT(mReservedB, 36) && SDK_AT(mRowBytes, 44) && SDK_AT(mPixels, 48) &&
               SDK_AT(mBufferSize, 52) && SDK_AT(mPixelFormat, 56) && SDK_AT(mFlags, 60) && SDK_AT(mFieldType, 64) &&
               SDK_AT(mScale, 68) && SDK_AT(mSampleSize, 72) && SDK_AT(mRangeStart, 76) && SDK_AT(mRangeEnd, 80) &&
               SDK_AT(mPosition, 84) && SDK_AT(mPrivateData, 88) && SDK_AT(mContext, 92) &&
               SDK_AT(mReservedBounds, 96) && SDK_AT(mHasMatrix, 112) && SDK_AT(mMatrix, 116) &&
               SDK_AT(mMatrixRect, 152) && SDK_AT(mReservedC, 168) && SDK_AT(mRastel, 232) && SDK_AT(mWorld, 236));

/// kImportCallQueryRollCrawl: a title's layout, which the host passes on to the editor unread.
typedef struct RollCrawlInfoRecord
{
    ImporterPrivateData mPrivateData;
    const void* mContext; ///< The settings.
    uint32_t mFlags;      ///< Out: bits 0 to 3.
    int32_t mValue0;      ///< Out, like the four that follow.
    int32_t mValue1;
    int32_t mValue2;
    int32_t mValue3;
    int32_t mValue4;
} RollCrawlInfoRecord;
SDK_LAYOUT(RollCrawlInfoRecord, 32,
           SDK_AT(mPrivateData, 0) && SDK_AT(mContext, 4) && SDK_AT(mFlags, 8) && SDK_AT(mValue0, 12) &&
               SDK_AT(mValue1, 16) && SDK_AT(mValue2, 20) && SDK_AT(mValue3, 24) && SDK_AT(mValue4, 28));

/// kImportCallDrawRollCrawlPage: the plug-in draws one page of a title into the host's pixels.
typedef struct RollCrawlPageRecord
{
    ImporterPrivateData mPrivateData;
    const void* mContext; ///< The settings.
    int32_t mPage;
    int32_t mWidth;
    int32_t mHeight;
    int32_t mRowBytes; ///< From one row to the one above it.
    void* mPixels;     ///< The bottom left pixel.
    SDKPixelFormat mPixelFormat;
} RollCrawlPageRecord;
SDK_LAYOUT(RollCrawlPageRecord, 32,
           SDK_AT(mPrivateData, 0) && SDK_AT(mContext, 4) && SDK_AT(mPage, 8) && SDK_AT(mWidth, 12) &&
               SDK_AT(mHeight, 16) && SDK_AT(mRowBytes, 20) && SDK_AT(mPixels, 24) && SDK_AT(mPixelFormat, 28));
