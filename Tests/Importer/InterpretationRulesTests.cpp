#include "QLN/Inc/Importer/InterpretationRules.h"

#include "KRXFoundation/DirectoryRegistry.h"
#include "Tests/Support/Folders.h"

#include <gtest/gtest.h>

namespace QLN
{
namespace
{
using namespace std::string_view_literals;

class Rules : public testing::Test
{
protected:
    Rules() { SetFolder(mFolder.GetPath().u16string()); }
    ~Rules() override { SetFolder({}); }

    static void SetFolder(KRX::String inFolder)
    {
        KRX::DirectoryRegistry::RegisterDirectory(KRX::DirectoryRegistry::kLocalizedPluginsKey, std::move(inFolder));
    }

    static std::string LookUp()
    {
        std::uint32_t numerator = 7, denominator = 7;
        const bool found = InterpretationRules().LookupAspect(720, 486, numerator, denominator);
        EXPECT_TRUE(found || (numerator == 7 && denominator == 7));
        return found ? std::to_string(numerator) + "/" + std::to_string(denominator) : "none";
    }

    std::string LookUpIn(std::string_view inText) const
    {
        Testing::WriteFile(mFolder / "Interpretation Rules.txt", inText);
        return LookUp();
    }

    const Testing::TemporaryFolder mFolder;
};

TEST_F(Rules, RatiosAreKeptInWholeTermsOf16Bits)
{
    const std::pair<std::string_view, std::string_view> kCases[] = {{"10/11", "10/11"},
                                                                    {"0.9/1", "58981/65534"},
                                                                    {"1.0926/1", "65534/59980"},
                                                                    {"100000/50000", "50000/25000"},
                                                                    {"1.5/1.5", "1/1"},
                                                                    {"1/0", "1/1"},
                                                                    {"10/1", "10/1"},
                                                                    {"+1/ 1e1", "1/10"}};
    for (const auto& [ratio, kept] : kCases)
        EXPECT_EQ(LookUpIn("720, 486 = " + std::string(ratio)), kept);
}

TEST_F(Rules, ALineThatIsNoRuleIsSkippedAndLaterOnesCount)
{
    for (const std::string line :
         {"  # 720, 486 = 1/1", "720 , 486 = 1/1", "720, 486 = 1 /1", "720, 486 = 1/", "720, 486", "720, 486 = 0,9/1",
          "720, 486 = 0/1", "720, 486 = -1/-1", "720, 486 = 10.01/1", "720, 486 = 0.099/1", "720, 486 = nan/1",
          "720, 486 = 1/nan", "720, 486 = inf/inf", "720, 486 = 1e999/1", "720, 486 = 5000000000/4000000000",
          "4294968016, 486 = 1/1", "720, 4294967782 = 1/1", "720, 480 = 1/1"})
        EXPECT_EQ(LookUpIn(line + "\n720, 486 = 4/3"), "4/3") << line;
}

TEST_F(Rules, TheFirstRuleForASizeWinsHoweverItIsWritten)
{
    for (const std::string_view text :
         {"720,486=10/11", "\t720, 486, 29.97, * = 10/11/\"D1 NTSC\"\r\n720, 486 = 1/1\r\n",
          "# Old\r720, 486 = 10/11\r", "# Edited on two systems\n720, 486 = 10/11\n640, 480 = 1/1\r\n"})
        EXPECT_EQ(LookUpIn(text), "10/11") << text;
}

TEST_F(Rules, WithoutAReadableFileThereAreNone)
{
    EXPECT_EQ(LookUp(), "none");
    EXPECT_EQ(LookUpIn(""), "none");
    EXPECT_EQ(LookUpIn("\0\n720, 486 = 1/1"sv), "none");

    // No folder doesn't mean the working folder.
    ASSERT_EQ(LookUpIn("720, 486 = 1/1"), "1/1");
    const std::filesystem::path workingFolder = std::filesystem::current_path();
    std::filesystem::current_path(mFolder.GetPath());
    SetFolder({});
    EXPECT_EQ(LookUp(), "none");
    std::filesystem::current_path(workingFolder);
}
} // namespace
} // namespace QLN
