/*
 * Checks the conversions between text and numbers, the splitting of text, the matching of file
 * extensions and the making of local dates, mostly at their limits. The tests share no state,
 * except that the last one changes the process's time zone and has to take that back.
 */
#include "Src/TextUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace QLN
{
namespace
{
TEST(TextUtils, ReadsTheNumberAtTheStartOrZero)
{
    // Parsing stops at the first character that doesn't fit, so 1.9 gives 1. A number out of range
    // gives zero, not the nearest limit.
    const std::pair<KRX::StringView, std::int32_t> kCases[] = {{u"42", 42},
                                                               {u" \t-7x", -7},
                                                               {u"+5", 5},
                                                               {u"007", 7},
                                                               {u"-2147483648", INT32_MIN},
                                                               {u"", 0},
                                                               {u"x1", 0},
                                                               {u"+-1", 0},
                                                               {u"- 1", 0},
                                                               {u"2147483648", 0},
                                                               {u"1.9", 1},
                                                               {u"99999999999999999999", 0}};
    for (const auto& [text, value] : kCases)
        EXPECT_EQ(StringToLong(text), value) << testing::PrintToString(KRX::String(text));

    EXPECT_EQ(ParseUInt32(u"4294967295"), UINT32_MAX);
    EXPECT_EQ(ParseUInt32(u"4294967296"), 0U);
    // The text is -2147483647, and a negative number wraps: 4294967296 - 2147483647 is 0x80000001
    // again.
    EXPECT_EQ(ParseUInt32(LongToString(static_cast<std::int32_t>(0x80000001))), 0x80000001U);
}

TEST(TextUtils, WritesNumbers)
{
    EXPECT_EQ(LongToString(INT32_MIN), u"-2147483648");
    EXPECT_EQ(UInt32ToString(UINT32_MAX), u"4294967295");
    EXPECT_EQ(DoubleToString(48000), u"48000");
    // By default six significant digits are kept.
    EXPECT_EQ(DoubleToString(22254.5454), u"22254.5");
    EXPECT_EQ(DoubleToString(-1.23456789e-300), u"-1.23457e-300");
    EXPECT_EQ(DoubleToString(24000.0 / 1001, Notation::kFixed, 3), u"23.976");
    EXPECT_EQ(DoubleToString(29.97, Notation::kFixed, 0), u"30");
}

TEST(TextUtils, TokensEndAtEachDelimiter)
{
    StringTokenizer tokens(u"16/9//x/", u"/");
    EXPECT_EQ(tokens.NextToken(), u"16");
    // Two, although NextToken still yields three, one of them empty.
    EXPECT_EQ(tokens.CountTokens(), 2U);
    // Counts from zero at the start of the text, and doesn't move the position: the next token is
    // still 9.
    EXPECT_EQ(tokens.GetToken(3), u"x");
    EXPECT_EQ(tokens.GetToken(9), u"");
    for (const KRX::StringView expected : {u"9", u"", u"x"})
        EXPECT_EQ(tokens.NextToken(), expected);
    EXPECT_FALSE(tokens.HasMoreTokens());
    EXPECT_EQ(tokens.NextToken(), u"");
}

TEST(TextUtils, AFilterClaimsWholeExtensionsInAnyCase)
{
    // From *.tar.gz, both parts count as extensions.
    for (const KRX::StringView extension : {u".avi", u".MoV", u".tar", u".gz", u".é"})
        EXPECT_TRUE(FilterClaimsExtension(u"*.AVI;*.MOV;*.tar.gz;*.É", extension));
    for (const KRX::StringView extension : {u".av", u".avi;", u"avi", u".", u""})
        EXPECT_FALSE(FilterClaimsExtension(u"*.AVI;*.MOV", extension));
    EXPECT_FALSE(FilterClaimsExtension(u"*.*", u".avi"));
}

TEST(TextUtils, ALocalDateIsMidnightInSummerToo)
{
    // A rule spelled out in full needs no time zone files. Each change of TZ needs a tzset to take
    // effect.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    // Day, month, year: 23:00 UTC on 1 March, an hour ahead; the July date is 22:00 UTC, two hours
    // ahead.
    EXPECT_EQ(MakeLocalDate(2, 3, 2008), 1'204'412'400);
    EXPECT_EQ(MakeLocalDate(1, 7, 2008), 1'214'863'200);
    unsetenv("TZ");
    tzset();
}
} // namespace
} // namespace QLN
