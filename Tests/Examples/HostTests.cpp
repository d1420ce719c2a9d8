/*
 * Runs the command-line host as a separate program and checks its exit status, its output, its
 * error text and the files it leaves behind. A test writes its input into the fixture's temporary
 * folder, then starts the host through Run, or through RunProgram where it has to set the
 * environment itself. Runs within one test share a home folder, so a later run meets the caches
 * and the registry of an earlier one, and the order of runs matters. Expected statuses are 0 for
 * success, 1 when a file fails and 2 for bad usage.
 */
#include "Tests/Support/AudioSamples.h"
#include "Tests/Support/Folders.h"
#include "Tests/Support/FullDisk.h"
#include "Tests/Support/Png.h"
#include "Tests/Support/Program.h"

#include <gmock/gmock.h>

#include <cstring>

namespace Testing
{
namespace
{
namespace fs = std::filesystem;
using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

std::vector<std::string> Lines(const std::string& inText)
{
    // getline drops each newline and adds no empty line after the last one, so ElementsAre on the
    // result counts exactly the lines printed. Empty text gives an empty list.
    std::vector<std::string> lines;
    std::istringstream stream(inText);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

class Host : public testing::Test
{
protected:
    // Joins the name to the folder and creates nothing, which lets tests name files that are meant
    // to be missing.
    std::string Path(const std::string& inName) const { return mFolder.GetPath() / inName; }

    // Writes the file at once and returns its full path as a string, ready to be an argument.
    // Fields left out of inAudio keep the defaults of TestAudio.
    std::string Wav(const std::string& inName, const TestAudio& inAudio = {}) const
    {
        return fs::path(WriteWav(mFolder / inName, inAudio));
    }

    ProgramResult Run(std::vector<std::string> inArguments) const
    {
        // The same home folder is passed for each run of a test, so a second run can find what the
        // first one stored.
        return RunHost(Path("home"), std::move(inArguments));
    }

    // gtest builds a new fixture for each test, so no test sees another's files or caches.
    const TemporaryFolder mFolder;
};

TEST_F(Host, InfoDescribesTheGoodFilesAndGivesALineForEachBadOne)
{
    // Spaces, accents and a dash in the name have to reach the output unchanged.
    const std::string good = Wav("Prise n° 1 – été.wav", {.mRate = 44'100, .mFrames = 88'200});
    const std::string before = ReadFile(good);
    WriteFile(Path("empty.wav"), "");
    WriteFile(Path("garbage.png"), std::string(5000, 'x'));
    WriteFile(Path("notes.txt"), "x");
    fs::create_directory(Path("folder.wav"));
    // The link's target is its own name, so resolving it never ends.
    fs::create_symlink("loop.wav", Path("loop.wav"));
    // The name is 304 bytes long, over the 255 that common Linux file systems allow, so no such
    // file is written first.
    const std::string tooLong = Path(std::string(300, 'x') + ".wav");

    // The good file comes third, between bad ones, so a failure before it must not end the run.
    const ProgramResult result = Run({"info", Path("missing.wav"), Path("empty.wav"), good, Path("garbage.png"),
                                      Path("notes.txt"), Path("folder.wav"), Path("loop.wav"), tooLong});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_THAT(result.mOutput, AllOf(StartsWith("File Path: " + good + "\n"),
                                      HasSubstr("Source Audio Format: 44100 Hz - 16 bit - Stereo\n")));
    // ElementsAre wants one line for each of the seven bad files, in the order of the arguments,
    // and none for the good file.
    EXPECT_THAT(Lines(result.mErrors),
                ElementsAre(EndsWith("missing.wav: can't be imported: there is no such file (0xA00F0003)"),
                            AllOf(HasSubstr("empty.wav"), EndsWith("(0xA0070066)")),
                            AllOf(HasSubstr("garbage.png"), EndsWith("(0xA0070066)")),
                            AllOf(HasSubstr("notes.txt"), EndsWith("(0xA0070064)")),
                            AllOf(HasSubstr("folder.wav"), HasSubstr("not a regular file")),
                            EndsWith("loop.wav: can't be imported: its path leads round a loop of symbolic links "
                                     "(0xA00F0001)"),
                            EndsWith("x.wav: can't be imported: its path is too long (0xA00F0001)")));
    // Reading the description must not change a byte of the media file.
    EXPECT_EQ(ReadFile(good), before);
}

TEST_F(Host, PluginsComeFromTheFolderThatTheVariableNames)
{
    const std::string file = Wav("Take.wav");
    const std::string host = BuildFolder() / "bin/pelorin-host";
    const std::string home = "PELORIN_HOME=" + Path("home");
    // With an empty plug-in folder a valid file has to fail, which shows that the variable
    // replaces the default folder rather than adding to it.
    fs::create_directory(Path("none"));
    const ProgramResult none = RunProgram({host, "info", file}, {home, "PELORIN_PLUGINS=" + Path("none")});
    EXPECT_EQ(none.mStatus, 1);
    EXPECT_THAT(none.mErrors, HasSubstr("no plug-in knows its extension"));

    fs::create_directory(Path("some"));
    // Copying a file to an existing folder puts it inside under its own name. This one plug-in is
    // enough for the host to read the file.
    fs::copy(BuildFolder() / "lib/pelorin/plugins/SoundFileImporter.so", Path("some"));
    EXPECT_EQ(RunProgram({host, "info", file}, {home, "PELORIN_PLUGINS=" + Path("some")}).mStatus, 0);
}

TEST_F(Host, AnEmptyFolderVariableIsRefusedRatherThanTakenForTheDefault)
{
    const std::string host = BuildFolder() / "bin/pelorin-host";
    const std::string file = Wav("Take.wav");
    for (const std::string variable : {"PELORIN_HOME", "PELORIN_PLUGINS"})
    {
        // The empty setting comes first. When it is PELORIN_HOME the list holds that name twice,
        // and the expected message needs the empty one to count.
        const ProgramResult result =
            RunProgram({host, "info", file}, {variable + "=", "PELORIN_HOME=" + Path("home"), "HOME=" + Path("user")});
        EXPECT_EQ(result.mStatus, 1) << variable;
        EXPECT_EQ(result.mOutput, "") << variable;
        EXPECT_THAT(result.mErrors, HasSubstr(variable + " is set but empty")) << variable;
    }
    // The test makes neither folder, so finding one would mean that the host had gone on and
    // written to a home folder in spite of the refusal.
    EXPECT_FALSE(fs::exists(Path("user")));
    EXPECT_FALSE(fs::exists(Path("home")));
}

TEST_F(Host, TheSelfTestPassesAndLeavesNoCachesBehind)
{
    const std::string host = BuildFolder() / "bin/pelorin-host";
    // Pointing TMPDIR into the test's folder makes temporary files visible: whatever the self test
    // creates there must be gone when it ends.
    fs::create_directory(Path("temporary"));
    const ProgramResult result =
        RunProgram({host, "selftest"}, {"PELORIN_HOME=" + Path("home"), "TMPDIR=" + Path("temporary")});
    EXPECT_EQ(result.mStatus, 0) << result.mErrors;
    EXPECT_FALSE(fs::exists(Path("home")));
    EXPECT_TRUE(fs::is_empty(Path("temporary")));
}

TEST_F(Host, BadUsageGivesTheHelpText)
{
    using Words = std::vector<std::string>;
    // In order: no command, an unknown command, no file, an unknown option, an option without its
    // value, a rate that isn't a plain number, zero points, and one file too many. No a.wav
    // exists, so status 2 instead of 1 shows that the arguments are checked before the file is
    // looked for.
    for (const Words& words :
         {Words{}, Words{"play"}, Words{"info"}, Words{"info", "--all", "a.wav"}, Words{"conform", "--rate"},
          Words{"conform", "--rate", "48k", "a.wav"}, Words{"waveform", "a.wav", "0"}, Words{"xmp", "a.wav", "b.wav"}})
    {
        const ProgramResult result = Run(words);
        EXPECT_EQ(result.mStatus, 2);
        EXPECT_EQ(result.mOutput, "");
        EXPECT_THAT(result.mErrors, HasSubstr("Usage: pelorin-host"));
    }
}

TEST_F(Host, ConformPrintsEachPairInOrderAndASecondRunWritesNothing)
{
    const std::string first = Wav("One.wav", {.mChannels = 1});
    // The missing file stands between two good ones: it turns the status to 1, yet the pair for
    // Two.wav must still be printed. At 32,000 Hz that file has to be resampled, since its cache
    // is named for 48,000.
    const std::vector<std::string> command{"conform", first, Path("missing.wav"), Wav("Two.wav", {.mRate = 32'000})};
    const ProgramResult result = Run(command);
    const std::vector<std::string> paths = Lines(result.mOutput);
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_THAT(result.mErrors, HasSubstr("Conforming One.wav"));
    ASSERT_THAT(paths, ElementsAre(EndsWith("/One 48000.cfa"), EndsWith("/One 48000.pek"), EndsWith("/Two 48000.cfa"),
                                   EndsWith("/Two 48000.pek")));

    float sample = 0;
    // The file holds bare floats from its first byte, and with one channel sample n is at n * 4,
    // here 191,996: the last sample of the first second. The string from ReadFile lives until the
    // whole statement ends, so the pointer into it stays valid during the copy.
    std::memcpy(&sample, &ReadFile(paths[0]).at(47'999 * sizeof sample), sizeof sample);
    EXPECT_EQ(sample, NoiseSample(0, 47'999));

    // Maps each file in the cache folder to its time of writing, so comparing two maps shows a
    // file added, removed or written again.
    const auto stamp = [&]
    {
        std::map<fs::path, fs::file_time_type> times;
        for (const auto& entry : fs::directory_iterator(fs::path(paths[0]).parent_path()))
            times[entry.path()] = entry.last_write_time();
        return times;
    };
    const auto before = stamp();
    // The second run must print the same paths from the cache, without conforming anything.
    const ProgramResult again = Run(command);
    EXPECT_EQ(again.mOutput, result.mOutput);
    EXPECT_THAT(again.mErrors, testing::Not(HasSubstr("Conforming")));
    EXPECT_TRUE(stamp() == before);
}

TEST_F(Host, AConformThatFailsSaysWhetherTheCacheFolderTheLibraryOrThePluginIsToBlame)
{
    const std::string file = Wav("Take.wav");
    // A regular file stands where a parent folder is needed, so making the folders below it has to
    // fail, and the message must name the part that is in the way.
    WriteFile(Path("plain"), "");
    const ProgramResult underFile = RunHost(Path("plain/home"), {"conform", file});
    EXPECT_EQ(underFile.mStatus, 1);
    EXPECT_EQ(underFile.mOutput, "");
    EXPECT_THAT(Lines(underFile.mErrors), ElementsAre(HasSubstr("Take.wav: can't be conformed: the cache folder " +
                                                                Path("plain/home/MediaCache") + " can't be made: " +
                                                                Path("plain") + " is not a folder")));

    // Its plug-in reads it, and describes it well, but the library can't resample so slow a rate to 48 kHz.
    const ProgramResult slow = Run({"conform", Wav("Slow.wav", {.mRate = 100, .mFrames = 200})});
    // The plug-in must not get the blame here, so the error has to use the wording for a refusal
    // and not the one for a plug-in that failed.
    EXPECT_EQ(slow.mStatus, 1);
    EXPECT_THAT(slow.mErrors, AllOf(HasSubstr("Slow.wav: can't be conformed: the library or its plug-in refused it"),
                                    testing::Not(HasSubstr("its plug-in failed"))));
}

TEST_F(Host, AConformWhoseFilesCannotBeRecordedSaysThatTheAudioIsConformed)
{
    // A folder where the database should be: it can be neither read nor written.
    fs::create_directories(Path("home/MediaCache.db"));
    const std::vector<std::string> command{"conform", Wav("Take.wav", {.mChannels = 1})};
    const ProgramResult result = Run(command);
    // The status reports the failed record, but both paths are still printed, because the
    // conformed files exist and can be used.
    EXPECT_EQ(result.mStatus, 1);
    const std::vector<std::string> paths = Lines(result.mOutput);
    ASSERT_THAT(paths, ElementsAre(EndsWith("/Take 48000.cfa"), EndsWith("/Take 48000.pek")));
    EXPECT_THAT(result.mErrors, AllOf(HasSubstr("Take.wav: the audio is conformed, but the media cache database "
                                                "couldn't record its files (0xA00F0001)"),
                                      testing::Not(HasSubstr("can't be conformed"))));

    float sample = 0;
    // The same check as for an ordinary conform: the last sample of the first second, read from a
    // one-channel file, proves that the audio was written in full up to there.
    std::memcpy(&sample, &ReadFile(paths[0]).at(47'999 * sizeof sample), sizeof sample);
    EXPECT_EQ(sample, NoiseSample(0, 47'999));

    // Nothing could be recorded, so this run has to find the finished files without the database.
    // It repeats the complaint but doesn't conform again.
    const ProgramResult again = Run(command);
    EXPECT_EQ(again.mOutput, result.mOutput);
    EXPECT_THAT(again.mErrors, AllOf(HasSubstr("the audio is conformed"), testing::Not(HasSubstr("Conforming"))));
}

TEST_F(Host, WaveformPrintsTheMinimumAndMaximumOfEachChannel)
{
    // Each second has a level of its own, and is silent near its ends, where two points may share samples.
    const auto steps = [](std::int32_t inChannel, std::int64_t inFrame)
    {
        // Integer division numbers the seconds from 0, and one frame in the middle of each is
        // loud. Frame 72,000 is in second 1 and gets 0.25 * 2 = 0.5; the second channel gets the
        // negative of it.
        const std::int64_t second = inFrame / 48'000;
        const float level = inFrame % 48'000 == 24'000 ? 0.25F * static_cast<float>(second + 1) : 0;
        return inChannel == 0 ? level : -level;
    };
    const ProgramResult result = Run({"waveform", Wav("Steps.wav", {.mFrames = 144'000, .mSample = steps}), "3"});
    EXPECT_EQ(result.mStatus, 0);
    // Three points over three seconds give one line a second: minimum and maximum of the first
    // channel, then of the second. The numbers are the level times 32,767, rounded: 0.25 gives
    // 8191.75 and so 8192, while 0.75 gives 24575.25 and so 24575.
    EXPECT_THAT(Lines(result.mOutput), ElementsAre("0 8192 -8192 0", "0 16384 -16384 0", "0 24575 -24575 0"));
}

TEST_F(Host, XmpSetsTheTapeNameAndKeepsTheTimecode)
{
    const std::string file = Wav("Take.wav");
    // A first name is set so that the next run has to replace one, not merely add one.
    ASSERT_EQ(Run({"xmp", "--tape", "First", file}).mStatus, 0);
    EXPECT_EQ(Run({"xmp", "--tape", "Rôle 7 <B>", file}).mStatus, 0);
    // exiftool reads the name back independently of the host, and -s3 makes it print the bare
    // value.
    EXPECT_EQ(RunProgram({"exiftool", "-s3", "-XMP-xmpDM:TapeName", file}).mOutput, "Rôle 7 <B>\n");
    // The host prints the XMP as XML, where the opening bracket is escaped. The search stops
    // before the closing one, which XML allows in either form.
    EXPECT_THAT(Run({"xmp", file}).mOutput, HasSubstr("Rôle 7 &lt;B"));

    const std::string picture = Path("Still.png");
    WritePng(picture, MakePicture(4, 4));
    // The timecode is put in by another program before the host touches the picture, with a base
    // of 30000/1001, so setting the tape name has to preserve data that the host didn't write.
    ASSERT_EQ(RunProgram({"exiftool", "-XMP-xmpDM:StartTimeScale=30000", "-XMP-xmpDM:StartTimeSampleSize=1001",
                          "-XMP-xmpDM:StartTimecodeTimeValue=01;02;03;28", picture})
                  .mStatus,
              0);
    EXPECT_EQ(Run({"xmp", "--tape", "A001", picture}).mStatus, 0);
    EXPECT_THAT(Run({"xmp", picture}).mOutput, AllOf(HasSubstr("A001"), HasSubstr("01;02;03;28")));
}

TEST_F(Host, XmpKeepsATimecodeThatHasNoTimeBase)
{
    // A known format is enough without a time base and the name can be set. An unknown one must
    // make the command fail, and in both cases the timecode has to survive.
    for (const auto& [format, status] : {std::pair<std::string, int>{"50Timecode", 0}, {"Unheard", 1}})
    {
        const std::string picture = Path(format + ".png");
        WritePng(picture, MakePicture(4, 4));
        // The # makes exiftool store the value as given, without checking it against its list of
        // formats, so even the unknown one gets into the file.
        RunProgram({"exiftool", "-XMP-xmpDM:StartTimecodeTimeFormat#=" + format,
                    "-XMP-xmpDM:StartTimecodeTimeValue=10:00:00:49", picture});
        EXPECT_EQ(Run({"xmp", "--tape", "A001", picture}).mStatus, status);
        EXPECT_THAT(Run({"xmp", picture}).mOutput, HasSubstr("10:00:00:49"));
    }
}

TEST_F(Host, XmpFailsOnAReadOnlyFileAndLeavesItAlone)
{
    const std::string file = Wav("Locked.wav");
    const std::string before = ReadFile(file);
    // Reading stays allowed, so the bytes can be compared afterwards.
    fs::permissions(file, fs::perms::owner_read);
    const ProgramResult result = Run({"xmp", "--tape", "A001", file});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_THAT(Lines(result.mErrors), ElementsAre(HasSubstr("Locked.wav")));
    EXPECT_EQ(ReadFile(file), before);
}

TEST_F(Host, FrameWritesTheStillOfASequenceExactly)
{
    // Makes shot007.png to shot009.png, with seeds 0 to 2, so a picture tells which file it came
    // from.
    for (std::uint32_t frame = 0; frame < 3; ++frame)
        WritePng(Path("shot00" + std::to_string(frame + 7) + ".png"), MakePicture(9, 5, frame));

    const std::string first = Path("shot007.png");
    const std::string output = Path("out.png");
    // Without --sequence the file is a single still, so frame 2 shows the same picture as frame 0.
    EXPECT_EQ(Run({"frame", first, "2", output}).mStatus, 0);
    EXPECT_EQ(ReadPng(output), MakePicture(9, 5, 0));
    EXPECT_EQ(Run({"frame", "--sequence", first, "1", output}).mStatus, 0);
    EXPECT_EQ(ReadPng(output), MakePicture(9, 5, 1));
    // A frame past the end gives the last file, shot009.png with seed 2.
    EXPECT_EQ(Run({"frame", "--sequence", first, "99", output}).mStatus, 0);
    EXPECT_EQ(ReadPng(output), MakePicture(9, 5, 2));
    const ProgramResult tooLong = Run({"frame", first, "0", Path(std::string(300, 'x') + ".png")});
    EXPECT_EQ(tooLong.mStatus, 1);
    EXPECT_THAT(tooLong.mErrors, EndsWith(".png: its path is too long (0xA00F0001)\n"));

    // Sound has no picture to write, and the output from the previous command must remain as it
    // was.
    EXPECT_EQ(Run({"frame", Wav("Sound.wav"), "0", output}).mStatus, 1);
    EXPECT_EQ(ReadPng(output), MakePicture(9, 5, 2)) << "a frame that fails leaves the output alone";
    // An output that is also an input is bad usage. With --sequence this covers the later files
    // too: shot009.png is refused although the frame asked for is in shot007.png.
    EXPECT_EQ(Run({"frame", first, "0", first}).mStatus, 2);
    EXPECT_EQ(Run({"frame", "--sequence", first, "0", Path("shot009.png")}).mStatus, 2);
}
TEST_F(Host, AFrameThatDoesNotFitLeavesNoPartOfAPicture)
{
    const std::string picture = Path("Noise.png");
    WritePng(picture, MakePicture(300, 200));
    const std::string output = Path("out.png");
    // This run comes before the limit is set, so the later one has no registry to make and can
    // fail on the picture alone. It also gives the full size of the output.
    ASSERT_EQ(Run({"frame", picture, "0", output}).mStatus, 0) << "the registry is made";
    const std::string whole = ReadFile(output);
    fs::remove(output);

    const auto listFolder = [&]
    {
        // A set is sorted, so the comparison doesn't depend on the order in which the folder lists
        // its entries.
        std::set<fs::path> names;
        for (const auto& entry : fs::directory_iterator(mFolder.GetPath()))
            names.insert(entry.path().filename());
        return names;
    };
    const auto before = listFolder();
    ProgramResult full;
    {
        // Half the size lets the write begin and fail partway. The inner block lifts the limit
        // before the test goes on.
        const FullDisk disk(whole.size() / 2);
        full = Run({"frame", picture, "0", output});
    }
    EXPECT_EQ(full.mStatus, 1);
    // A limit on the size of a file is no full disk.
    EXPECT_THAT(full.mErrors, testing::Not(HasSubstr("the disk is full")));
    // Neither out.png nor a temporary file beside it may remain.
    EXPECT_EQ(listFolder(), before);
}
} // namespace
} // namespace Testing
