/*
 * Checks conversion between UTF-8 and UTF-16, case folding, localized strings, wording for
 * display, console commands, contract messages and hashes. The tests stand alone, but translations
 * and commands go into shared registries, where they use names of their own.
 */
#include "KRXFoundation/DiskUtils.h"
#include "KRXFoundation/MixHash.h"
#include "KRXFoundation/StringUtils.h"
#include "Kestwick/PixelAspectRatio.h"
#include "zefkit/Console.h"
#include "zefkit/Contract.h"
#include "zefkit/Localizer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zefkit
{
namespace
{
using namespace utility;
using namespace std::string_view_literals;

TEST(Unicode, EveryFileNameSurvivesTheRoundTrip)
{
    EXPECT_EQ(UTF8ToUTF16("Größe 音 🎬"), u"Größe 音 🎬");

    // Latin-1, a cut character, an overlong one, an encoded surrogate, one beyond Unicode, a stray byte after a pair.
    for (const std::string_view name : {"Größe 🎬"sv, "a\0b"sv, "caf\xE9.wav"sv, "\xF0\x9F\x8E"sv, "\xC0\xAF"sv,
                                        "\xED\xB2\x80"sv, "\xF4\x90\x80\x80"sv, "🎬\x80"sv, "\xEF\xBF\xBF"sv})
        EXPECT_EQ(UTF16ToUTF8(UTF8ToUTF16(name)), name);
}

TEST(Unicode, LoneSurrogatesNeverBecomeSeparatorsOrBadText)
{
    // The low bytes of the first two units are a slash and a null. They must not come out as such
    // bytes, so each lone surrogate becomes U+FFFD.
    EXPECT_EQ(UTF16ToUTF8(KRX::String{0xDC2F, 0xDC00, u'a', 0xD800}), "\uFFFD\uFFFDa\uFFFD");
    // This conversion gives up the round trip: UTF16ToUTF8 would bring the stray byte back.
    EXPECT_EQ(UTF16ToValidUTF8(UTF8ToUTF16("caf\xE9")), "caf\uFFFD");
}

TEST(Unicode, CaseIsFoldedBeyondASCII)
{
    EXPECT_EQ(FoldCase(u"STRASSE.ÄΣ𐐀"), FoldCase(u"Straße.äς𐐨"));
    // In Latin-1 these bytes are one letter in two cases, but here they are stray bytes and must
    // stay distinct.
    EXPECT_NE(FoldCase(UTF8ToUTF16("\xE9")), FoldCase(UTF8ToUTF16("\xC9")));
    EXPECT_EQ(ToUpperCase(u".wäv𐐨"), u".WÄV𐐀");
}

TEST(Localizer, ValuesFillTheirFirstPlaceOrAreAppended)
{
    // Only the first place of each value is filled, and inserted text isn't searched again: the
    // "^1" that fills ^0 stays, as does the last ^0.
    EXPECT_EQ(config::Localize("$$$/Test/Size=^1 x ^0 = ^0^", {u"^1", u"b"}), u"b x ^1 = ^0^");
    EXPECT_EQ(config::Localize("$$$/Test/Path=Path: ", {u"a", u"b"}), u"Path: ab");

    config::Localizer::Get().SetTranslation("$$$/Test/Translated", u"Größe: ^0");
    EXPECT_EQ(config::Localize("$$$/Test/Translated=Size: ^0", {u"1"}), u"Größe: 1");
    // ParseString fills every place, but it doesn't search inserted text either.
    EXPECT_EQ(KRX::ParseString(u"%1 and %1", u"100%1"), u"100%1 and 100%1");
}

TEST(Wording, SizesAndRatiosAreRoundedForReading)
{
    using KRX::DiskUtils::MakeDiskSpaceString;
    EXPECT_EQ(MakeDiskSpaceString(1023), u"1023 bytes");
    EXPECT_EQ(MakeDiskSpaceString(1536), u"1.50 KB");
    // One byte less than 1 MB would round to 1024.00 KB, so the next unit is taken.
    EXPECT_EQ(MakeDiskSpaceString((1 << 20) - 1), u"1.00 MB");
    EXPECT_EQ(MakeDiskSpaceString(UINT64_MAX), u"16.00 EB");
    EXPECT_EQ(KWK::PixelAspectRatio(10, 11).GetDisplayString(), u"0.9091");
    EXPECT_EQ(KWK::PixelAspectRatio(10, 1).GetDisplayString(), u"10.0");
    EXPECT_EQ(KWK::kPixelAspectRatio_Unknown.GetDisplayString(), u"0.0");
}

TEST(PixelAspectRatio, OnlyCustomaryRoundingsAreCorrected)
{
    using KWK::PixelAspectRatio;
    // 58981/65534 is about 0.9, a rounding of 10/11. The next, about 1.0926, stands for 59/54,
    // whereas the near 12/11 below must stay as it is.
    EXPECT_EQ(CorrectedPixelAspectRatio(PixelAspectRatio(58981, 65534)), PixelAspectRatio(10, 11));
    EXPECT_EQ(CorrectedPixelAspectRatio(PixelAspectRatio(65534, 59980)), PixelAspectRatio(59, 54));
    for (const PixelAspectRatio ratio : {PixelAspectRatio(1, 1), {8, 9}, {16, 15}, {12, 11}, {2, 0}, {}})
        EXPECT_EQ(CorrectedPixelAspectRatio(ratio), ratio);
}

TEST(Console, ALineReachesItsCommandWithoutTheBlanksAroundItsArguments)
{
    struct Echo : console::Command
    {
        using Command::Command;
        void Execute(const KRX::String& inArguments, std::ostream& ioOut) override
        {
            // The brackets make blanks around the arguments visible.
            ioOut << UTF16ToUTF8(GetHelp() + u'[' + inArguments + u']');
        }
    };
    console::CommandRegistry::RegisterCommand(
        u"Test.Echo", u"help",
        [](const KRX::String& inName, const KRX::String& inHelp) -> std::unique_ptr<console::Command>
        { return std::make_unique<Echo>(inName, inHelp); });

    std::ostringstream out;
    EXPECT_TRUE(console::CommandRegistry::ExecuteLine(u" Test.Echo  a b\n", out));
    EXPECT_TRUE(console::CommandRegistry::ExecuteLine(u"Test.Echo", out));
    // The name ends at the first blank, so "Test.Ech" is looked up and not found.
    EXPECT_FALSE(console::CommandRegistry::ExecuteLine(u"Test.Ech o", out));
    EXPECT_EQ(out.str(), "help[a b]help[]");
}

TEST(Contract, AFailedCheckIsReportedWithItsOwnPlace)
{
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Require(true, "held"));
    // Both failing checks must stay together on the line right after this one, since the expected
    // place is computed from it. Require gives false, so Ensure runs as well.
    const int line = __LINE__ + 1;
    EXPECT_FALSE(Require(false, "a > b") || Ensure(false, "b > a"));

    const std::string place = __FILE__ ":" + std::to_string(line);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), place + ": An input contract violation has occurred! (a > b)\n" +
                                                          place +
                                                          ": An output contract violation has occurred! (b > a)\n");
}

KRX::HashValue HashPieces(std::initializer_list<std::string_view> inPieces)
{
    KRX::HashValue hash;
    for (const std::string_view piece : inPieces)
        KRX::MixHash::MixInData(hash, piece.data(), piece.size());
    return hash;
}

TEST(MixHash, StoredIDsStayWhatTheyWere)
{
    // Fixed values hold the algorithm in place, because IDs that are already stored must still
    // match.
    EXPECT_EQ(HashPieces({"Take", "1"}).mState, (std::array<std::uint32_t, 3>{0x13B74CDF, 0xC666B42D, 0x67260652}));
    EXPECT_EQ(HashPieces({"Take", "1"}).mByteCount, 5U);
    // The same five bytes in other pieces give another hash, so the division into pieces is part
    // of an ID.
    EXPECT_NE(HashPieces({"Take", "1"}), HashPieces({"Tak", "e1"}));
    EXPECT_NE(HashPieces({"Take", "1"}), HashPieces({"Tape", "1"}));
}
} // namespace
} // namespace zefkit
