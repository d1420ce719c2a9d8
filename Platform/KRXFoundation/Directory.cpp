/*
 * Tests, creates and lists folders by way of the file system library and the file information
 * helpers. Failures come back as false, a Result or a shorter list.
 */
#include "KRXFoundation/Directory.h"

#include "KRXFoundation/File.h"
#include "KRXFoundation/FileInfo.h"
#include "KRXFoundation/StringUtils.h"

#include <algorithm>
#include <filesystem>

namespace KRX::Directory
{
bool IsDirectory(StringView inPath)
{
    const auto info = Detail::GetFileInfo(inPath);
    return info && S_ISDIR(info->st_mode);
}

bool IsDirectoryWriteable(StringView inFolder)
{
    const StringView folder = inFolder.empty() ? u"." : inFolder;
    return IsDirectory(folder) && !PathUtils::IsReadOnly(folder);
}

Result Create(StringView inFolder)
{
    std::error_code error;
    std::filesystem::create_directories(PathUtils::ToNativePath(inFolder), error);
    return error ? ResultFromErrno(error.value()) : kKRNoError;
}

std::vector<String> GetContainedFilePaths(StringView inFolder, StringView inExtension)
{
    const String folder = PathUtils::AddTrailingSlash(inFolder);
    const String extension = zefkit::utility::FoldCase(inExtension);

    std::vector<String> paths;
    std::error_code error;
    // A folder that can't be opened gives the end iterator at once. A failing increment also ends
    // the loop, and the paths found so far are kept.
    for (std::filesystem::directory_iterator entry(PathUtils::ToNativePath(folder), error); entry != end(entry);
         entry.increment(error))
    {
        const String name = MakeString(entry->path().filename().native());
        // With both sides folded, "Clip.CFA" matches ".cfa", and an empty extension matches every
        // name. A link to a regular file counts as one.
        if (zefkit::utility::FoldCase(name).ends_with(extension) && entry->is_regular_file(error))
            paths.push_back(folder + name);
    }
    // Directory iteration has no specified order.
    std::ranges::sort(paths);
    return paths;
}
} // namespace KRX::Directory
