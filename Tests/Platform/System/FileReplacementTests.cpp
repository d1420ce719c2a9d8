#include "System/FileReplacement.h"
#include "Tests/Support/Folders.h"

#include <gmock/gmock.h>

#include <fstream>

namespace System
{
namespace
{
namespace fs = std::filesystem;
using Testing::ReadFile;
using Testing::WriteFile;

std::vector<std::string> ListFolder(const fs::path& inFolder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(inFolder))
        names.push_back(entry.path().filename());
    return names;
}

TEST(FileReplacement, NamesNoCopyButThoseOfTheDeadAndRemovesOnlyThose)
{
    const Testing::TemporaryFolder folder;
    const fs::path& path = folder.GetPath();
    WriteFile(path / "a.txt", "old a");
    WriteFile(path / "b.txt", "old b");
    const std::string dead = ".pelorin-0123abcd-0000-4000-8000-00000000beef.txt";
    const std::string dead2 = dead + "._00_";
    const std::string foreign = ".pelorin-not-one-of-ours.txt";
    WriteFile(path / dead, "left over");
    WriteFile(path / dead2, "left over");
    WriteFile(path / foreign, "theirs");

    FileReplacement a;
    ASSERT_EQ(a.Begin(folder / "a.txt"), kKRNoError);
    EXPECT_THAT(ListFolder(path), testing::UnorderedElementsAre("a.txt", "b.txt", foreign));
    EXPECT_EQ(ReadFile(a.GetCopyPath()), "old a");

    WriteFile(path / dead, "left over");
    const KRX::Result named = a.WhileNamed(
        [&](const KRX::String& inNamed)
        {
            // While this copy has a name, nobody may remove the names of copies in the folder.
            FileReplacement b;
            ASSERT_EQ(b.Begin(folder / "b.txt"), kKRNoError);

            // Whoever opens the name gets the copy, and no descriptor of their own.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(fs::path(inNamed))));
            EXPECT_EQ(ReadFile(fs::path(inNamed)), "old a");
            std::ofstream(fs::path(inNamed), std::ios::app) << ", new";
            EXPECT_EQ(b.Commit(), kKRNoError);
        });
    ASSERT_EQ(named, kKRNoError);
    const auto isTheCopy = testing::AllOf(testing::StartsWith(".pelorin-"), testing::Ne(dead), testing::Ne(foreign));
    EXPECT_THAT(ListFolder(path), testing::UnorderedElementsAre("a.txt", "b.txt", dead, foreign, isTheCopy));

    EXPECT_EQ(a.Commit(), kKRNoError);
    EXPECT_EQ(ReadFile(path / "a.txt"), "old a, new");
    EXPECT_EQ(ReadFile(path / "b.txt"), "old b");
    EXPECT_THAT(ListFolder(path), testing::UnorderedElementsAre("a.txt", "b.txt", dead, foreign));
}

TEST(FileReplacement, TakesTheFileThatAChangeMadeInTheCopysPlaceAndRemovesWhatItLeftBeside)
{
    const Testing::TemporaryFolder folder;
    const fs::path& path = folder.GetPath();
    WriteFile(path / "a.txt", "old");
    fs::permissions(path / "a.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    FileReplacement replacement;
    ASSERT_EQ(replacement.Begin(folder / "a.txt"), kKRNoError);
    const KRX::Result named = replacement.WhileNamed(
        [&](const KRX::String& inNamed)
        {
            const fs::path copy(inNamed);
            WriteFile(copy.string() + "._00_", ReadFile(copy) + " and new");
            WriteFile(copy.string() + "._01_", "scrap");
            fs::rename(copy.string() + "._00_", copy);
        });
    ASSERT_EQ(named, kKRNoError);
    EXPECT_EQ(ReadFile(replacement.GetCopyPath()), "old and new");

    ASSERT_EQ(replacement.Commit(), kKRNoError);
    EXPECT_EQ(ReadFile(path / "a.txt"), "old and new");
    EXPECT_EQ(fs::status(path / "a.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_THAT(ListFolder(path), testing::ElementsAre("a.txt"));
}

TEST(FileReplacement, ACopyThatAChangeTookAwayCantBeCommitted)
{
    const Testing::TemporaryFolder folder;
    WriteFile(folder.GetPath() / "a.txt", "old");
    {
        FileReplacement replacement;
        ASSERT_EQ(replacement.Begin(folder / "a.txt"), kKRNoError);
        EXPECT_EQ(replacement.WhileNamed([](const KRX::String& inNamed) { fs::remove(fs::path(inNamed)); }), kKRFailed);
        EXPECT_EQ(replacement.Commit(), kKRFailed);
    }
    EXPECT_EQ(ReadFile(folder.GetPath() / "a.txt"), "old");
    EXPECT_THAT(ListFolder(folder.GetPath()), testing::ElementsAre("a.txt"));
}
TEST(FileReplacement, RecoveryRemovesWhatTheDeadLeftWhereTheFileReallyLies)
{
    const Testing::TemporaryFolder folder;
    const fs::path& path = folder.GetPath();
    fs::create_directory(path / "media");
    WriteFile(path / "media" / "a.txt", "a");
    fs::create_symlink(path / "media" / "a.txt", path / "link.txt");
    const std::string dead = ".pelorin-0123abcd-0000-4000-8000-00000000beef.txt";
    for (const std::string& name : {dead, dead + "._00_"})
        WriteFile(path / "media" / name, "left over");

    for (int time = 0; time < 2; ++time)
    {
        FileReplacement::Recover(folder / "link.txt");
        EXPECT_THAT(ListFolder(path / "media"), testing::ElementsAre("a.txt"));
        WriteFile(path / "media" / dead, "left over again");
    }
}
} // namespace
} // namespace System
