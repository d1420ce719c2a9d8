/*
 * Checks that UTF-16 paths turn back into the exact bytes they were made from, and that a path
 * with no such bytes gets 0 from SDKGetNativePath and an exception from ToNativePath.
 */
#include "Examples/Common/NativePath.h"
#include "KRXFoundation/StringUtils.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
using Examples::ToNativePath;

TEST(NativePath, EveryNameThatTheHostSendsComesBackAsItsBytes)
{
    // Plain, accented and four-byte UTF-8; bytes that aren't UTF-8, and UTF-8 that is cut off.
    for (const std::string name : {"/media/Take 1.wav", "/été/Prise n° 1 – 2€.wav", "/\U0001F3AC/a.wav",
                                   "/caf\xE9/\xFF\xFE.wav", "/x\xC3", "/\xED\xA0\x80.wav", ""})
    {
        const KRX::String path = KRX::MakeString(name);
        EXPECT_EQ(ToNativePath(path.c_str()), name);
    }
}

TEST(NativePath, ALoneSurrogateThatStandsForNoByteNamesNoFile)
{
    // The last case has a low surrogate before a high one, which is no pair.
    for (const char16_t* path : {u"/a\xD800.wav", u"/a\xD800", u"\xDC00", u"/\xDC7F", u"/\xDFFF\xD800"})
    {
        EXPECT_EQ(SDKGetNativePath(path, nullptr, 0), 0U);
        EXPECT_THROW(ToNativePath(path), std::invalid_argument);
    }
}

TEST(NativePath, ItWritesOnlyWithinTheBufferAndAnswersTheSizeItNeeds)
{
    const char16_t* const path = u"€€"; // Three bytes each: the most that one unit takes.
    for (std::size_t room = 0; room <= 8; ++room)
    {
        std::array<char, 9> buffer{};
        buffer.fill('#');
        // The answer counts the terminator, 2 * 3 + 1 = 7, whatever the room.
        EXPECT_EQ(SDKGetNativePath(path, buffer.data(), room), 7U);
        // Marks that survive are bytes not written: room 3 leaves 9 - 3 = 6, room 8 leaves 9 - 7 =
        // 2.
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), '#'), std::ssize(buffer) - std::min<std::size_t>(room, 7));
        if (room >= 7)
        {
            EXPECT_STREQ(buffer.data(), "€€");
        }
    }
}
} // namespace
