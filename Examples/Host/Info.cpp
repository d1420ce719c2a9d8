/*
 * Prints the analysis text of every file stream in the files that are named. Each file is imported
 * and described inside its own Attempt, so one that fails doesn't keep the next from being
 * printed, and the highest status becomes the result.
 */
#include "Library.h"
#include "Report.h"

#include "KRXFoundation/StringUtils.h"

#include <iostream>

namespace Host
{
namespace
{
std::vector<KRX::String> Describe(const Medium& inMedium, std::uint32_t inFileStream)
{
    TWL::AnalysisOptions options;
    options.mProjectAudioRate = kProject.mAudioRate;

    std::vector<KRX::String> lines;
    const auto analysis = inMedium.mInfo.Query<TWL::IMediaAnalysis>();
    Check(analysis->GetAnalysisText(inMedium.mPrivateData, inFileStream, options, lines), "can't be described");
    return lines;
}
} // namespace

ExitStatus Info(Arguments& ioArguments)
{
    const auto files = ioArguments.TakeOperands();
    const Library library;

    const char* separator = "";
    const auto print = [&](std::string_view inFile)
    {
        const Medium medium = Import(inFile);
        for (std::int32_t stream = 0; stream < medium.mInfo->GetFileStreamCount(); ++stream)
        {
            const std::vector<KRX::String> lines = Describe(medium, stream);
            // The first description gets no separator and later ones get an empty line, across
            // files too. The lines are fetched beforehand, so a stream that can't be described
            // leaves no stray separator.
            std::cout << std::exchange(separator, "\n");
            for (const KRX::String& line : lines)
                std::cout << KRX::StringUtils::ToMultiByte(line) << '\n';
        }
    };

    ExitStatus status = ExitStatus::kSuccess;
    for (const char* const file : files)
        status = std::max(status, Attempt(file, [&] { print(file); }));
    return status;
}
} // namespace Host
