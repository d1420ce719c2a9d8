/*
 * Checks how the frame number in a still's path is recognised, stepped and padded, and how many
 * consecutive frames lie on disk. Most of this is plain string work on paths that need not exist.
 * Only the counting needs real files, so that test writes its own into a temporary folder.
 */
#include "QLN/Inc/NumberedStills.h"

#include "Tests/Support/Folders.h"

#include <gtest/gtest.h>

namespace QLN::NumberedStills
{
namespace
{
TEST(NumberedStills, StepsTheNumberAndKeepsItsPadding)
{
    // The width is a minimum: 0099 steps to 0100 and 100 back to 099, but 9 grows to 10. A name
    // without a number counts as 0, so "a" plus 2 gives "a2". The 23-digit case rules out
    // arithmetic in a fixed-size integer. Refused are a result below zero (001 minus 2) and a path
    // without a folder.
    const struct
    {
        KRX::String mFrom;
        std::int32_t mDelta;
        KRX::String mTo; // Empty for a step that is refused.
    } kCases[] = {
        {u"/s/shot0099.tif", 1, u"/s/shot0100.tif"},
        {u"/s/shot9.tif", 1, u"/s/shot10.tif"},
        {u"/s/shot100.tif", -1, u"/s/shot099.tif"},
        {u"/take2/0009.tif", 1, u"/take2/0010.tif"},
        {u"/v1.2/a.tif", 2, u"/v1.2/a2.tif"},
        {u"/v1.2/a7", 1, u"/v1.2/a8"},
        {u"/s/a.1.2.tif", 1, u"/s/a.1.3.tif"},
        {u"/s/a1.tif", INT32_MAX, u"/s/a2147483648.tif"},
        {u"/s/20240101123000.png", 1, u"/s/20240101123001.png"},
        {u"/s/a99999999999999999999999.png", 2, u"/s/a100000000000000000000001.png"},
        {u"/s/a001.tif", -2, u""},
        {u"0009.tif", 1, u""},
    };
    for (const auto& [from, delta, to] : kCases)
    {
        // Starts filled, to show that a refused step empties the output.
        KRX::String stepped = u"stale";
        EXPECT_EQ(IncrementFilePath(from, stepped, delta), !to.empty());
        EXPECT_EQ(stepped, to);
    }

    KRX::String same;
    // A step of 0 returns false too, yet hands the path back.
    EXPECT_FALSE(IncrementFilePath(u"/s/a1.tif", same, 0));
    EXPECT_EQ(same, u"/s/a1.tif");
}

TEST(NumberedStills, OnlyADigitBeforeTheExtensionIsAFrameNumber)
{
    EXPECT_TRUE(IsIncrementalFilePath(u"/s/a1.tif"));
    for (const char16_t* path : {u"/s/a.mp4", u"/s/1a.tif", u"/take1/.tif", u"/take1.x/a", u""})
        EXPECT_FALSE(IsIncrementalFilePath(path));
}

TEST(NumberedStills, PadsANewNumberLikeItsReference)
{
    KRX::String path;
    GenerateNumberedFileName(u"/out/clip.tga", 7, 250, path);
    EXPECT_EQ(path, u"/out/clip007.tga");
    GenerateNumberedFileName(u"/out/clip.tga", 1234, 0, path);
    EXPECT_EQ(path, u"/out/clip1234.tga");
}

TEST(NumberedStills, CountsUpToTheFirstGap)
{
    const Testing::TemporaryFolder folder;
    for (const char* name : {"pic.tif", "pic1.tif", "pic2.tif", "pic4.tif", "4294967295.tif", "4294967296.tif"})
        Testing::WriteFile(folder.GetPath() / name, "x");
    EXPECT_EQ(CountNumberedStillsFrames(folder / "pic.tif"), 1);
    EXPECT_EQ(CountNumberedStillsFrames(folder / "pic1.tif"), 2);
    EXPECT_EQ(CountNumberedStillsFrames(folder / "pic3.tif"), 0);
    // Counting carries on past the largest 32-bit number.
    EXPECT_EQ(CountNumberedStillsFrames(folder / "4294967295.tif"), 2);
}
} // namespace
} // namespace QLN::NumberedStills
