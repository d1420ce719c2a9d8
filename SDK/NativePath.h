/// The host's paths in the form that the system's calls take.
#pragma once

#include "SDKTypes.h"

/// Writes the path, with its NUL, into outPath of inSize bytes. A path comes as UTF-16, and the system's names are
/// bytes, mostly UTF-8: a byte of a name that isn't UTF-8 comes as the lone surrogate 0xDC00 plus that byte.
///
/// Answers the bytes that the native path takes, with its NUL, and has written it if that is at most inSize; so a
/// first call may ask with a null outPath and an inSize of zero. A path that has room in a buffer three times its
/// length, plus one, always fits. Answers zero for a path that no file can have: one with any other lone surrogate.
/// [any thread]
static inline size_t SDKGetNativePath(const SDKChar16* inPath, char* outPath, size_t inSize)
{
    size_t size = 0;
    for (size_t i = 0; inPath[i] != 0; ++i)
    {
        uint32_t character = inPath[i];
        const uint32_t next = inPath[i + 1];
        uint8_t bytes[4];
        size_t count = 0;
        if (character >= 0xD800 && character < 0xDC00 && next >= 0xDC00 && next < 0xE000)
        {
            character = 0x10000 + ((character - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        }
        if (character >= 0xDC80 && character <= 0xDCFF)
            bytes[count++] = (uint8_t)(character - 0xDC00);
        else if (character >= 0xD800 && character < 0xE000)
            return 0;
        else if (character < 0x80)
            bytes[count++] = (uint8_t)character;
        else
        {
            // The first byte of a longer form tells how many follow; they hold six bits each, after the marker 10.
            static const uint8_t kFirstMarkers[] = {0, 0xC0, 0xE0, 0xF0};
            const size_t followers = character < 0x800 ? 1 : character < 0x10000 ? 2 : 3;
            bytes[count++] = (uint8_t)(kFirstMarkers[followers] | (character >> (6 * followers)));
            for (size_t follower = followers; follower > 0; --follower)
                bytes[count++] = (uint8_t)(0x80 | ((character >> (6 * (follower - 1))) & 0x3F));
        }

        for (size_t byte = 0; byte < count; ++byte, ++size)
            if (outPath != NULL && size < inSize)
                outPath[size] = (char)bytes[byte];
    }
    if (outPath != NULL && size < inSize)
        outPath[size] = '\0';
    return size + 1;
}
