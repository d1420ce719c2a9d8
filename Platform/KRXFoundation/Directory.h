#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/Result.h"
#include "KRXFoundation/String.h"

#include <vector>

/// [any thread]
namespace KRX::Directory
{
KRX_EXPORT bool IsDirectory(StringView inPath);

/// Whether files can be made in the folder. An empty path is the working folder, as it is for a bare file name.
KRX_EXPORT bool IsDirectoryWriteable(StringView inFolder);

/// Makes the folder and those above it. One that exists already is a success.
KRX_EXPORT Result Create(StringView inFolder);

/// The sorted paths of the folder's own regular files that end in the extension (".cfa", in any letter case), or of
/// all of them for an empty one. None for a folder that can't be read.
KRX_EXPORT std::vector<String> GetContainedFilePaths(StringView inFolder, StringView inExtension = {});
} // namespace KRX::Directory
