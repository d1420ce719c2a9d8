/*
 * Turns the command line into the run of one command and an exit status. main drops the program's
 * name, and Run looks the next word up in a table and hands the words after it to that command as
 * Arguments. A command takes its flags and options from the front first and its operands last,
 * since the operands use up all that is left. Wrong usage travels as a UsageError and ends with
 * the help text, while another standard exception ends as a plain failure.
 */
#include "Commands.h"
#include "Library.h"
#include "Report.h"

#include "KRXFoundation/StringUtils.h"
#include "QLNFoundation/QLNTests.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace Host
{
namespace
{
constexpr std::string_view kHelp = R"(Usage: pelorin-host COMMAND [ARGUMENTS]

  info FILE...                      Describe each file.
  xmp FILE                          Print the file's XMP packet.
  xmp --tape NAME FILE              Write a tape name into the file.
  conform [--rate HZ] FILE...       Conform each file's audio (to 48000 Hz by default),
                                    and print the paths of its .cfa and .pek files.
  waveform FILE POINTS              Print the waveform, a line for each point: the minimum
                                    and the maximum of each channel.
  frame [--sequence] FILE N OUT     Write frame N (from 0) as the PNG file OUT. With --sequence,
                                    FILE is the first of a run of numbered stills.
  selftest                          Run the library's built-in tests.

The registry and the caches are kept in $PELORIN_HOME, by default $XDG_CACHE_HOME/pelorin,
or ~/.cache/pelorin without that variable; selftest keeps them in a temporary folder. The plug-ins are loaded from $PELORIN_PLUGINS, by default ../lib/pelorin/plugins from
the folder of this program. Either variable, set but empty, is refused.
)";

/// A folder of its own for the registry and the caches, which goes with all that is in it. The self test conforms a
/// file, and the user's caches are no place for that.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        // mkdtemp writes the folder's final name over the six X's in place, so it needs a string
        // that can be changed, and only then is the path kept.
        std::string path = (std::filesystem::temp_directory_path() / "pelorin-selftest-XXXXXX").string();
        if (mkdtemp(path.data()) == nullptr)
            throw std::runtime_error("no folder could be made for the self test's caches");
        mPath = path;
    }

    ~TemporaryHome()
    {
        // With an error code remove_all reports a failure instead of throwing, which a destructor
        // must not do. What can't be removed is left behind.
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }

    // A copy would remove the folder while the other object still uses it.
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    KRX::String GetPath() const { return KRX::MakeString(mPath.string()); }

private:
    std::filesystem::path mPath;
};

ExitStatus SelfTest(Arguments& ioArguments)
{
    ioArguments.TakeOperands(0);
    // Declared before the library and so destroyed after it: the library can still finish its
    // writes in the folder before that is removed.
    const TemporaryHome home;
    const Library library(home.GetPath());
    const KRX::TestReport report = QLN::QLNTests::RunAllTests(std::cout);
    for (const std::string& failure : report.mFailures)
        PrintError(failure);
    // A run that found no tests at all counts as a failure too.
    return report.mFailures.empty() && report.mTestCount > 0 ? ExitStatus::kSuccess : ExitStatus::kFailure;
}

ExitStatus Help(Arguments& /*ioArguments*/)
{
    std::cout << kHelp;
    return ExitStatus::kSuccess;
}

struct Command
{
    std::string_view mName;
    ExitStatus (*mRun)(Arguments&);
};

constexpr std::array kCommands{Command{"info", Info},   Command{"xmp", Xmp},           Command{"conform", Conform},
                               Command{"frame", Frame}, Command{"waveform", Waveform}, Command{"selftest", SelfTest},
                               Command{"--help", Help}};

ExitStatus Run(std::span<char* const> inWords)
try
{
    if (inWords.empty())
        throw UsageError("a command is missing");
    const auto* const command = std::ranges::find(kCommands, inWords.front(), &Command::mName);
    if (command == kCommands.end())
        throw UsageError(std::string("there is no command ") + inWords.front());

    // For "frame --sequence a.png 3 out.png" the command gets the four words after "frame".
    Arguments arguments(inWords.subspan(1));
    const ExitStatus status = command->mRun(arguments);
    // Output may wait in a buffer until here, so a full disk may only show now. A write that
    // failed earlier leaves the stream in a failed state and is caught as well.
    if (!std::cout.flush())
        throw std::runtime_error("the output could not be written");
    return status;
}
catch (const UsageError& error)
{
    PrintError(error.what());
    std::cerr << '\n' << kHelp;
    return ExitStatus::kBadUsage;
}
catch (const std::exception& error)
{
    PrintError(error.what());
    return ExitStatus::kFailure;
}
} // namespace

bool Arguments::TakeFlag(std::string_view inName)
{
    // Only the first remaining word is compared, so flags have to stand before the operands, and a
    // command that knows several must ask for them in the order it accepts.
    if (mWords.empty() || mWords.front() != inName)
        return false;
    mWords = mWords.subspan(1);
    return true;
}

std::optional<std::string> Arguments::TakeOption(std::string_view inName)
{
    if (!TakeFlag(inName))
        return std::nullopt;
    if (mWords.empty())
        throw UsageError(std::string(inName) + " needs a value");
    // The old span is returned and its first word is the value, while mWords moves on. From
    // "--tape A1 clip.mov", TakeFlag leaves "A1 clip.mov", and this returns "A1" and leaves
    // "clip.mov".
    return std::exchange(mWords, mWords.subspan(1)).front();
}

std::span<char* const> Arguments::TakeOperands(std::optional<std::size_t> inCount)
{
    // A leading "--" ends the options, so the words after it may themselves begin with "--".
    // Without it such a word is refused as an unknown option, not taken for a file.
    if (!TakeFlag("--"))
        for (const std::string_view word : mWords)
            if (word.starts_with("--"))
                throw UsageError(std::string(word) + " is no option here");
    // Without a count, one operand or more will do.
    if (mWords.size() < inCount.value_or(1))
        throw UsageError("an argument is missing");
    if (inCount && mWords.size() > *inCount)
        throw UsageError("there are too many arguments");
    return std::exchange(mWords, {});
}

std::int64_t ParseNumber(std::string_view inText, std::string_view inName, std::int64_t inLeast, std::int64_t inMost)
{
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(inText.begin(), inText.end(), number);
    // The whole text must be used up: "3x" parses as 3 but stops before the x, and is refused. A
    // number too large for 64 bits comes back as an error.
    if (error != std::errc() || end != inText.end() || number < inLeast || number > inMost)
        throw UsageError(std::string(inName) + " must be a whole number from " + std::to_string(inLeast) + " to " +
                         std::to_string(inMost));
    return number;
}
} // namespace Host

int main(int inCount, char** inWords)
{
    // A limit on file sizes is then a failed write, like a full disk, and not the end of the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // The count can be 0 when the caller passes no program name, and dropping a word from an empty
    // span would be undefined.
    return static_cast<int>(Host::Run(std::span(inWords, inCount).subspan(std::min(inCount, 1))));
}
