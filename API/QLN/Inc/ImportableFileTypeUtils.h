#pragma once

#include "KRXFoundation/Export.h"
#include "KRXFoundation/String.h"

#include <cstdint>
#include <map>
#include <set>

namespace QLN
{
enum ImportableFileType : std::int32_t
{
    kImportableFileTypeStill = 1,
    kImportableFileTypeAudio = 2,
    kImportableFileTypeMovie = 3,            ///< With the compositing product's projects.
    kImportableFileTypeProjectConverter = 4, ///< Whatever the host's handler supplies.
    kImportableFileTypeAllSupported = 5,
    kImportableFileTypeAllSupportedWithProjects = 6,
};

/// Extensions without their dot.
using ExtensionSet = std::set<KRX::String>;

/// The formats that share one description.
struct FilterDescriptor
{
    ExtensionSet mExtensions;
    std::set<std::uint32_t> mFileTypes;
};

/// What a file-open dialog needs to know of the registered importers. Whatever asks the importers throws
/// NullInterfaceException before the library has been started. [any thread]
namespace ImportableFileTypeUtils
{
using ProjectConverterFileFilterHandler = void (*)(bool inMatchAllFiles, KRX::String& ioFilter,
                                                   ExtensionSet& ioExtensions);

/// Sets who supplies the entries of the host's project converters. Null removes it.
KRX_EXPORT void RegisterProjectConverterFileFilterHandler(ProjectConverterFileFilterHandler inHandler);

/// Gives entries of the form "description NUL patterns NUL", the group's first, and a last NUL. With inMatchAllFiles
/// the group's pattern is *.*. A type that isn't known leaves the filter as it is.
///
/// Each type's text is built once in a process: load the plug-ins first. The first call's inMatchAllFiles holds.
KRX_EXPORT void GetImportableFileFilter(ImportableFileType inType, bool inMatchAllFiles, KRX::String& outFilter);

/// The extensions of that same text, in upper case.
KRX_EXPORT void GetImportableFileExtensions(ImportableFileType inType, ExtensionSet& outExtensions);

/// Adds every format under its description up to the first "(", and in the editor the project formats too.
KRX_EXPORT void GetFileExtensionSets(std::map<KRX::String, FilterDescriptor>& ioSets);

/// The file types of all formats, and of the compositing product's projects.
KRX_EXPORT void GetImportableFileTypes(std::set<std::uint32_t>& outFileTypes);

/// These two look at the extension alone.
KRX_EXPORT bool IsLumivarProject(const KRX::String& inPath);
KRX_EXPORT bool IsTessalyProject(const KRX::String& inPath);
} // namespace ImportableFileTypeUtils
} // namespace QLN
