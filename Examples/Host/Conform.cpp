#include "ConformProgress.h"
#include "Library.h"
#include "Report.h"

#include "KRXFoundation/PathUtils.h"
#include "KRXFoundation/StringUtils.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <vector>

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

/// Why no file can be made in the folder, or nothing if one can.
std::optional<std::string> FindFolderFault(const std::filesystem::path& inFolder)
{
    std::error_code error;
    std::filesystem::path existing = inFolder;
    while (!std::filesystem::exists(existing, error) && existing.has_relative_path())
        existing = existing.parent_path();

    const std::string folder = "the cache folder " + inFolder.string();
    const std::string made = existing == inFolder ? "" : " can't be made: " + existing.string();
    if (!std::filesystem::is_directory(existing, error))
        return folder + made + " is not a folder";
    if (KRX::PathUtils::IsReadOnly(KRX::MakeString(existing.native())))
        return folder + made + " is not writable";
    return std::nullopt;
}

/// The files of the source that are on disk, each once: a source that plays the plug-in's audio as it is has only its
/// peak file.
std::vector<KRX::String> ListCacheFiles(const SNW::IAudioSourceFile& inSource)
{
    std::vector<KRX::String> files;
    for (const KRX::String& path : {inSource.GetCacheFilePath(), inSource.GetPeakFilePath()})
        if (KRX::PathUtils::ExistsOnDisk(path) && std::ranges::find(files, path) == files.end())
            files.push_back(path);
    return files;
}

void Finish(const Job& inJob, const ConformProgress& inProgress)
{
    const KRX::Result result = inProgress.WaitFor(*inJob.mSource);
    const std::vector<KRX::String> files = ListCacheFiles(*inJob.mSource);
    if (KRX::ResultFailed(result) && files.empty())
    {
        // The cache files fail to be made in a folder that can't hold them, which the plug-in's file is not to blame
        // for.
        if (const auto fault = FindFolderFault(KRX::PathUtils::ToNativePath(FindCacheFolder())))
            throw FileError(result, "can't be conformed: " + *fault);
        Check(result, "can't be conformed");
    }

    for (const KRX::String& path : files)
        std::cout << KRX::StringUtils::ToMultiByte(path) << '\n';
    std::cout.flush();

    // A pass that fails leaves no files, so files that stay are finished, and play: only recording them failed.
    if (KRX::ResultFailed(result))
        throw FileError(result, "the audio is conformed, but the media cache database couldn't record its files");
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
