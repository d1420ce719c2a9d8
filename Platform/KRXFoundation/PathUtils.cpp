/*
 * Takes paths apart, normalizes them and asks the disk about them. The functions that split a path
 * work on its text alone and go through FindName, so that a dot in a folder's name doesn't count
 * as the start of an extension. ToNormalizedPath needs the disk only for the working folder and,
 * through GetParent, for links that stand before a "..".
 */
#include "KRXFoundation/PathUtils.h"

#include "KRXFoundation/FileInfo.h"
#include "KRXFoundation/StringUtils.h"
#include "zefkit/NumberFormat.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace KRX::PathUtils
{
namespace
{
/// Where the last name of the path begins.
std::size_t FindName(StringView inPath)
{
    const std::size_t separator = inPath.rfind(kSeparator);
    return separator == StringView::npos ? 0 : separator + 1;
}

bool IsControlCharacter(char16_t inUnit)
{
    return inUnit < u' ' || inUnit == u'\x7F';
}

/// A link that leads nowhere takes up its name too.
bool IsNameTaken(StringView inPath)
{
    Detail::FileInfo info{};
    return lstat(ToNativePath(inPath).c_str(), &info) == 0;
}

/// Where ".." leads from an absolute path; the root is the empty path here. From a link it leads to the folder above
/// the link's target, so dropping the last name would give the path of another file.
String GetParent(String inPath)
{
    std::error_code error;
    // If /a/link leads to /x/y, the result is /x. A link whose target can't be resolved just loses
    // its last name.
    if (const std::filesystem::path path = ToNativePath(inPath); is_symlink(path, error))
    {
        if (const std::filesystem::path target = canonical(path, error); !error)
            inPath = MakeString(target.native());
    }
    return inPath.empty() ? inPath : inPath.substr(0, inPath.rfind(kSeparator));
}
} // namespace

String GetFullDirectoryPart(StringView inPath)
{
    return String(inPath.substr(0, FindName(inPath)));
}

String GetFullFilePart(StringView inPath)
{
    return String(inPath.substr(FindName(inPath)));
}

String GetFilePart(StringView inPath)
{
    const StringView name = inPath.substr(FindName(inPath));
    return String(name.substr(0, name.rfind(u'.')));
}

String GetExtensionPart(StringView inPath)
{
    const StringView name = inPath.substr(FindName(inPath));
    // Without a dot rfind gives npos, and substr throws for a start past the end; the limit turns
    // that into an empty text.
    return String(name.substr(std::min(name.rfind(u'.'), name.size())));
}

String AddTrailingSlash(StringView inFolder)
{
    return inFolder.empty() || inFolder.ends_with(kSeparator) ? String(inFolder) : String(inFolder) + kSeparator;
}

String ToNormalizedPath(StringView inPath)
{
    if (inPath.empty())
        return {};
    if (!inPath.starts_with(kSeparator))
    {
        std::error_code error;
        const String workingFolder = MakeString(std::filesystem::current_path(error).native());
        // The working folder is absolute, so this recurses only once. If it can't be found, the
        // path comes back as it was, still relative.
        return error ? String(inPath) : ToNormalizedPath(AddTrailingSlash(workingFolder).append(inPath));
    }

    String path;
    path.reserve(inPath.size());
    for (std::size_t begin = 0; begin < inPath.size();)
    {
        // For the last name find gives npos, and substr cuts the count to what is left.
        // "/a//b/../c" yields "", "a", "", "b", ".." and "c", which makes "/a/c" if b is no link.
        const StringView name = inPath.substr(begin, inPath.find(kSeparator, begin) - begin);
        begin += name.size() + 1;
        if (name == u"..")
            path = GetParent(std::move(path));
        else if (!name.empty() && name != u".")
            (path += kSeparator) += name;
    }
    // "/a/.." leaves the path empty, which becomes "/". A separator at the end of the input is
    // kept.
    return path.empty() || inPath.ends_with(kSeparator) ? path + kSeparator : path;
}

std::string ToNativePath(StringView inPath)
{
    return inPath.find(u'\0') == StringView::npos ? StringUtils::ToMultiByte(inPath) : std::string();
}

String GetDisplayStringFromPath(StringView inPath)
{
    String text = MakeString(zefkit::utility::UTF16ToValidUTF8(inPath));
    std::ranges::replace_if(text, IsControlCharacter, u'\uFFFD');
    return text;
}

String RemoveIllegalFileNameCharacters(StringView inName)
{
    constexpr StringView kReserved = u"\\/:*?\"<>|";
    String name(inName);
    std::erase_if(name, [&](char16_t inUnit)
                  { return IsControlCharacter(inUnit) || kReserved.find(inUnit) != StringView::npos; });
    return name;
}

String MakeUniqueFilename(StringView inPath)
{
    const String extension = GetExtensionPart(inPath);
    const String stem(inPath.substr(0, inPath.size() - extension.size()));
    String path(inPath);
    // Each try starts again from the stem, so "_2" replaces "_1" and isn't added to it.
    for (std::int64_t number = 1; IsNameTaken(path); ++number)
        path.assign(stem).append(u"_").append(zefkit::utility::NumberToString(number)).append(extension);
    return path;
}

bool ExistsOnDisk(StringView inPath)
{
    return Detail::GetFileInfo(inPath).has_value();
}

bool IsReadOnly(StringView inPath)
{
    const auto info = Detail::GetFileInfo(inPath);
    // The superuser passes faccessat even without write bits, hence the test before it. AT_EACCESS
    // asks for the effective user, whose rights count when a file is opened.
    return info && (Detail::IsWriteProtected(*info) ||
                    faccessat(AT_FDCWD, ToNativePath(inPath).c_str(), W_OK, AT_EACCESS) != 0);
}
} // namespace KRX::PathUtils
