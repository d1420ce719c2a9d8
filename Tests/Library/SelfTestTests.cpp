/*
 * Checks the self-test that the library offers to its host: how it finds its test file, how it
 * times reads, and which failures it reports. The timing statistics are tested first on their own,
 * by writing them as text and reading the figures back. The fixture then points the application
 * path into a temporary folder, optionally puts a scripted plug-in's file there, and runs the
 * self-test with its trace kept in a string. The application path is shared by the whole process,
 * so it is set for each test and cleared afterwards.
 */
#include "KRXFoundation/Application.h"
#include "QLNFoundation/QLNTests.h"
#include "Src/TestCode/Win/ImporterTests.h"
#include "Src/TestCode/Win/TimingStatistics.h"
#include "System/ThreadPriority.h"
#include "Tests/Support/ContractRecorder.h"
#include "Tests/Support/StartedLibrary.h"

#include <gmock/gmock.h>

#include <sstream>

namespace QLN
{
namespace
{
using testing::ElementsAre;
using testing::HasSubstr;

std::string Write(const TimingStatistics& inStatistics)
{
    std::ostringstream text;
    WriteTimingStatistics(text, inStatistics);
    return text.str();
}

/// The number at the end of each line that ends in one.
std::vector<double> ReadFigures(const std::string& inText)
{
    std::vector<double> figures;
    std::istringstream lines(inText);
    for (std::string line; std::getline(lines, line);)
        if (std::isdigit(line.back()) != 0)
            figures.push_back(std::stod(line.substr(line.rfind(' '))));
    return figures;
}

TEST(TimingStatistics, OutliersAreSetApartAndJudgedAnewByTheNextSplit)
{
    // Made with 2 but given five samples, so the argument is no upper limit. Their average is (3 *
    // 100 + 10 + 200) / 5 = 102.
    TimingStatistics statistics(2);
    for (const int seconds : {100, 100, 100, 10, 200})
        statistics.AddSample(std::chrono::seconds(seconds));
    EXPECT_EQ(statistics.GetAverageSeconds(), 102);

    statistics.SplitOutliers(0.9);
    EXPECT_EQ(Write(statistics), "The average time without outliers was 100\n"
                                 "The high average time was 200\n"
                                 "The low average time was 10\n"
                                 "The max time was 200\n"
                                 "The min time was 10\n"
                                 "The count without outliers was 3\n"
                                 "The high count was 1\n"
                                 "The low count was 1\n");

    // The looser ratio takes 10 and 200 back in, so the average is 102 again over all 5 samples.
    // Groups left empty report 0, while the largest and smallest times do not depend on the split.
    statistics.SplitOutliers(0.05);
    EXPECT_THAT(ReadFigures(Write(statistics)), ElementsAre(102, 0, 0, 200, 10, 5, 0, 0));
}

TEST(TimingStatistics, NoSamplesGiveZerosAndABadRatioIsReported)
{
    const Testing::ContractRecorder contracts;
    TimingStatistics statistics(1);
    statistics.AddSample(std::chrono::seconds(1));
    statistics.SplitOutliers(0);
    statistics.SplitOutliers(2);
    // Each bad ratio breaks just one of the two conditions: 0 the lower bound, 2 the upper.
    EXPECT_THAT(contracts.GetExpressions(), ElementsAre("inRatio > 0", "inRatio <= 1"));

    statistics.Reset();
    // A ratio of 1 is still allowed. With no samples left, all eight figures must be 0, not the
    // result of a division by zero.
    statistics.SplitOutliers(1);
    EXPECT_EQ(ReadFigures(Write(statistics)), std::vector<double>(8));
}

class SelfTest : public testing::Test
{
protected:
    // Three folders above build/release/bin is the temporary folder itself, so its TestFiles
    // folder is where the self-test looks.
    SelfTest() { KRX::Application::Instance().SetPath(mLibrary / "build/release/bin/host"); }
    ~SelfTest() override { KRX::Application::Instance().SetPath({}); }

    /// Makes Test.wav a file of a scripted plug-in, with that many sample frames.
    Testing::ScriptedPlugin& ServeTestFile(std::int64_t inFrames)
    {
        // The content is no real audio; the scripted plug-in claims the extension and supplies the
        // sound.
        Testing::WriteFile(mLibrary / "TestFiles/Test.wav", "audio");
        Testing::ScriptedPlugin& plugin = mLibrary.AddPlugin();
        plugin.SetExtension("wav");
        plugin.MakeAudio({.mFrames = inFrames});
        mLibrary.LoadPlugins();
        return plugin;
    }

    KRX::TestReport Run() { return QLNTests::RunAllTests(mTrace); }

    int CountTimedReads() const
    {
        const std::vector<double> figures = ReadFigures(mTrace.str());
        // A full report has nine figures: the average search time and then the eight statistics,
        // whose last three are the counts without outliers, high and low. Their sum is the number
        // of reads however the split fell. A report of another shape gives -1, which no sum of
        // counts can equal.
        return figures.size() == 9 ? static_cast<int>(figures[6] + figures[7] + figures[8]) : -1;
    }

    Testing::StartedLibrary mLibrary;
    std::ostringstream mTrace;
};

TEST_F(SelfTest, TheTestFileLiesThreeFoldersUpOrAtTheRoot)
{
    // From /a/b/c/d/e, three folders up is /a/b. From /bin there is only one step to go, and the
    // search stops at the root.
    for (const auto& [application, expected] :
         {std::pair{u"/a/b/c/d/e/host", u"/a/b/TestFiles/Test.wav"}, {u"/bin/host", u"/TestFiles/Test.wav"}})
    {
        KRX::Application::Instance().SetPath(application);
        EXPECT_EQ(ImporterTests::GetTestFilePath(u"Test.wav"), expected);
    }
}

TEST_F(SelfTest, AnInstalledProgramFindsTheInstalledTestFile)
{
    const KRX::String installed = mLibrary / "usr/local/share/pelorin/TestFiles/Test.wav";
    const KRX::String inSourceTree = mLibrary / "TestFiles/Test.wav";
    KRX::Application::Instance().SetPath(mLibrary / "usr/local/bin/host");
    // The source tree's path is the answer when neither file exists and also when both do. The
    // installed file is chosen only while it is the only one there.
    EXPECT_EQ(ImporterTests::GetTestFilePath(u"Test.wav"), inSourceTree) << "none is there";

    Testing::WriteFile(installed, "audio");
    EXPECT_EQ(ImporterTests::GetTestFilePath(u"Test.wav"), installed);
    Testing::WriteFile(inSourceTree, "audio");
    EXPECT_EQ(ImporterTests::GetTestFilePath(u"Test.wav"), inSourceTree);
}

TEST_F(SelfTest, ItPassesOnTheRealFileAndRunsOnceAfterARestart)
{
    KRX::Application::Instance().SetPath((Testing::SourceFolder() / "build/release/bin/host").u16string());
    mLibrary.Restart();
    mLibrary.LoadExamplePlugins();

    const KRX::TestReport report = Run();
    // One test, although the library has been started twice: a restart must not register it again.
    EXPECT_EQ(report.mTestCount, 1U);
    EXPECT_THAT(report.mFailures, ElementsAre());
    EXPECT_THAT(mTrace.str(), testing::StartsWith("The average search time was "));
    EXPECT_THAT(mTrace.str(), testing::EndsWith("\nimporter.AudioRender passed\n"));
    // Whatever the run does to the priority of this thread, it has to leave it at normal.
    EXPECT_EQ(System::GetThreadPriority(), System::ThreadPriority::kNormal);
}

TEST_F(SelfTest, EveryReadAfterTheFirstPassIsTimed)
{
    ServeTestFile(2 * 64 + 1);
    EXPECT_THAT(Run().mFailures, ElementsAre());
    EXPECT_EQ(CountTimedReads(), 9 * 3);
}

TEST_F(SelfTest, AFileThatCannotBeImportedFailsIt)
{
    // No test file has been made here, so the import is what fails.
    EXPECT_THAT(Run().mFailures, ElementsAre(HasSubstr("Test.wav can be imported")));
    EXPECT_THAT(mTrace.str(), HasSubstr("importer.AudioRender failed"));
}

TEST_F(SelfTest, AudioThatCannotBeReadFailsIt)
{
    Testing::ScriptedPlugin& plugin = ServeTestFile(1000);
    // The file still imports and only its reads fail, which must be reported as a failure of its
    // own kind.
    plugin.Answer(kImportCallReadAudioRange, kImportResultGeneralFailure);
    EXPECT_THAT(Run().mFailures, ElementsAre(HasSubstr("the audio can be")));
}
} // namespace
} // namespace QLN
