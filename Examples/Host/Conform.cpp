#include "ConformProgress.h"
#include "Library.h"
#include "Report.h"

#include "KRXFoundation/StringUtils.h"

#include <iostream>
#include <set>

namespace Host
{
namespace
{
constexpr std::int64_t kLeastRate = 1000;
constexpr std::int64_t kMostRate = 768'000;

struct Job
{
    std::string_view mFile;
    KRX::InterfaceRef<SNW::IAudioSourceFile> mSource;
};

void Finish(const Job& inJob, const ConformProgress& inProgress)
{
    inProgress.WaitFor(*inJob.mSource);
    std::cout << KRX::StringUtils::ToMultiByte(inJob.mSource->GetCacheFilePath()) << '\n'
              << KRX::StringUtils::ToMultiByte(inJob.mSource->GetPeakFilePath()) << std::endl;
}
} // namespace

ExitStatus Conform(Arguments& ioArguments)
{
    KRX::FrameRate rate = kProject.mAudioRate;
    if (const auto text = ioArguments.TakeOption("--rate"))
        rate = {ParseNumber(*text, "HZ", kLeastRate, kMostRate), 1};
    const auto files = ioArguments.TakeOperands();

    const Library library;
    const ConformProgress progress;
    std::vector<Job> jobs;
    std::set<const SNW::IAudioSourceFile*> queued; // A file that is named twice has one source.
    const auto start = [&](std::string_view inFile)
    {
        const auto source = GetAudioSource(Import(inFile), rate);
        if (!source->IsComplete(false) && queued.insert(source.Get()).second)
            source->StartProcessing();
        jobs.push_back({inFile, source});
    };

    // All are queued before any is waited for, so that the queue's workers conform several at once.
    ExitStatus status = ExitStatus::kSuccess;
    for (const char* const file : files)
        status = std::max(status, Attempt(file, [&] { start(file); }));
    for (const Job& job : jobs)
        status = std::max(status, Attempt(job.mFile, [&] { Finish(job, progress); }));
    return status;
}
} // namespace Host
