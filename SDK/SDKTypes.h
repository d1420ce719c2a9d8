/// The types and codes that all records share.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define SDK_EXPORT extern "C" __attribute__((visibility("default")))
#define SDK_STATIC_ASSERT static_assert
typedef char16_t SDKChar16;
#else
#define SDK_EXPORT __attribute__((visibility("default")))
#define SDK_STATIC_ASSERT _Static_assert
typedef uint16_t SDKChar16;
#endif

/// The records are a wire format laid out for 32-bit pointers. With wider pointers the offsets move anyway, so there
/// even a byte-packed record gives each field its natural alignment, and every field is safe to point at.
#if UINTPTR_MAX == UINT32_MAX
#define SDK_PACKED __attribute__((packed))
#else
#define SDK_PACKED
#endif

/// A record that is stored, such as an atom, has the same bytes on every host, so it is packed whatever the pointer
/// size.
#define SDK_STORED __attribute__((packed))

/// Asserts a record's size and the offsets of its fields where the condition holds. The function only gives SDK_AT a
/// scope in which to find the record.
#define SDK_LAYOUT_WHERE(condition, record, size, offsets)                                                             \
    static inline void SDKCheckLayoutOf##record(void)                                                                  \
    {                                                                                                                  \
        typedef record Checked;                                                                                        \
        SDK_STATIC_ASSERT(!(condition) || (offsets), "a field of " #record " has moved");                              \
    }                                                                                                                  \
    SDK_STATIC_ASSERT(!(condition) || sizeof(record) == (size), #record " has changed its size")
#define SDK_AT(field, offset) (offsetof(Checked, field) == (offset))

/// The layout of a record that crosses the boundary, for 32-bit pointers.
#define SDK_LAYOUT(record, size, offsets) SDK_LAYOUT_WHERE(sizeof(void*) == 4, record, size, offsets)

/// The layout of a stored record, on every host.
#define SDK_STORED_LAYOUT(record, size, offsets) SDK_LAYOUT_WHERE(1, record, size, offsets)

/// The number whose bytes, most significant first, spell four characters: a file type, a draw type, an atom's tag.
#define SDK_FOURCC(a, b, c, d)                                                                                         \
    ((int32_t)((uint32_t)(a) << 24 | (uint32_t)(b) << 16 | (uint32_t)(c) << 8 | (uint32_t)(d)))

/// What a plug-in keeps for one open file. The host only stores it and hands it back; null means none.
typedef void* ImporterPrivateData;

/// The plug-in's own name for an open file: a descriptor, a pointer, anything but kImporterFileClosed.
typedef intptr_t ImporterFileHandle;

enum
{
    kImporterFileClosed = -1,
};

/// A 32-bit flag: any value but zero is true.
typedef int32_t SDKBool;

/// A time, or with a value of zero a rate: mScale units make a second, and mSampleSize units make a frame.
/// The customary 2997/100, 23976/1000 and 5994/100 stand for the exact rates 30000/1001, 24000/1001 and 60000/1001.
typedef struct TDB_TimeRecord
{
    int32_t mValue;
    int32_t mScale;
    int32_t mSampleSize;
} TDB_TimeRecord;
SDK_LAYOUT(TDB_TimeRecord, 12, SDK_AT(mValue, 0) && SDK_AT(mScale, 4) && SDK_AT(mSampleSize, 8));

/// Times given in ticks have this many to a second.
#define kSDKTicksPerSecond INT64_C(254016000000)

/// The order of an interlaced picture's fields.
enum
{
    kSDKFieldProgressive = 0,
    kSDKFieldUpperFirst = 1,
    kSDKFieldLowerFirst = 2,
    kSDKFieldUnknown = 3,
};

/// What a picture's fourth channel means.
enum
{
    kSDKAlphaUnknown = 0, ///< Taken for none.
    kSDKAlphaStraight = 1,
    kSDKAlphaPremultipliedBlack = 2,
    kSDKAlphaPremultipliedWhite = 3,
    kSDKAlphaPremultipliedColor = 4, ///< On the matte colour of the file-info record.
    kSDKAlphaNone = 5,
    kSDKAlphaIgnored = 6,
    kSDKAlphaStraightVariant = 7, ///< Straight, with a flag that the host passes on to the editor.
};

/// How a file stores its samples. It is shown to the user; samples always cross the boundary as 32-bit floats.
enum
{
    kSDKSampleUInt8 = 0,
    kSDKSampleInt8 = 1,
    kSDKSampleInt16 = 2,
    kSDKSampleInt24 = 3,
    kSDKSampleInt32 = 4,
    kSDKSampleFloat32 = 5,
    kSDKSampleInt16BigEndian = 6,
    kSDKSampleInt24BigEndian = 7,
    kSDKSampleInt32BigEndian = 8,
    kSDKSampleFloat32BigEndian = 9,
    kSDKSampleCompressed = 10,
    kSDKSamplePacked = 11,
    kSDKSampleOther = 12,
};

/// A four-character code, first character in the lowest byte.
typedef uint32_t SDKPixelFormat;

enum
{
    kSDKPixelFormatAny = 0,           ///< In a request: whichever the plug-in likes.
    kSDKPixelFormatNone = 0x66646162, ///< 'badf'
    kSDKPixelFormatBGRA = 0x61726762, ///< 'bgra': a byte each of blue, green, red and alpha.
};

/// The phase of a pulldown: which of five video frames are whole (W), and which are split (S) over two pictures.
enum
{
    kSDKCadenceNone = 0,
    // 2:3 pulldown.
    kSDKCadenceWSSWW = 1,
    kSDKCadenceSSWWW = 2,
    kSDKCadenceSWWWS = 3,
    kSDKCadenceWWWSS = 4,
    kSDKCadenceWWSSW = 5,
    // 2:3:3:2 pulldown.
    kSDKCadenceWWWSW = 6,
    kSDKCadenceWWSWW = 7,
    kSDKCadenceWSWWW = 8,
    kSDKCadenceSWWWW = 9,
    kSDKCadenceWWWWS = 10,
};

/// How the user wants times to be shown.
enum
{
    kSDKTimeFormatFrames = 0,
    kSDKTimeFormat24 = 1,
    kSDKTimeFormat25 = 2,
    kSDKTimeFormat2997Drop = 3,
    kSDKTimeFormat2997NonDrop = 4,
    kSDKTimeFormat30 = 5,
    kSDKTimeFormat50 = 6,
    kSDKTimeFormat5994Drop = 7,
    kSDKTimeFormat5994NonDrop = 8,
    kSDKTimeFormat60 = 9,
    kSDKTimeFormat23976 = 10,
    kSDKTimeFormatAudioSamples = 11,
};
