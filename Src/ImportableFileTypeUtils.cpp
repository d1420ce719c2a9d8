/*
 * Builds file-type filter texts, and the matching sets of extensions and file types, from the
 * formats that importer modules declare plus a fixed list of project formats. A filter text is a
 * run of entries, each a description and its patterns with a NUL after both, and one more NUL
 * closes the list. Requests by type go through GetFilter, which answers from a cache shared
 * between threads or, for the project-converter type, asks the registered handler. Plug-ins get
 * the same text, in 8-bit characters, through the two functions at the end.
 */
#include "QLN/Inc/ImportableFileTypeUtils.h"

#include "KDM/Application.h"
#include "KRXFoundation/ClassFactory.h"
#include "KRXFoundation/FourCC.h"
#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/PathUtils.h"
#include "KRXFoundation/StringUtils.h"
#include "QLN/Inc/Importer/IImporterFactory.h"
#include "QLNFoundation/Extensions.h"
#include "SDK/ImporterSuites.h"
#include "Src/ImportableFileFilterForPlugins.h"
#include "Src/TextUtils.h"
#include "zefkit/Localizer.h"

#include <atomic>
#include <mutex>

namespace QLN::ImportableFileTypeUtils
{
namespace
{
using zefkit::config::Localize;

constexpr std::string_view kPrefixKey = "$$$/Nimbrel/Quillane/Utils/ExtensionPrefix=*.";
constexpr std::string_view kSeparatorKey = "$$$/Nimbrel/Quillane/Utils/ExtensionSeparator=;";
constexpr std::string_view kStillsKey = "$$$/Nimbrel/Quillane/Utils/StillFileFilterDescription=Still Image Files";
constexpr std::string_view kAudioKey = "$$$/Nimbrel/Quillane/Utils/AudioFileFilterDescription=Audio Files";
constexpr std::string_view kMoviesKey = "$$$/Nimbrel/Quillane/Utils/MovieFileFilterDescription=Movie Files";
constexpr std::string_view kAllMediaKey = "$$$/Nimbrel/Quillane/Utils/AllSupportedMedia=All Supported Media";
constexpr std::string_view kAllSupportedKey = "$$$/Nimbrel/Quillane/Utils/AllSupportedFiles=All Supported Files";
constexpr std::string_view kAllFilesKey = "$$$/Nimbrel/Quillane/Utils/AllFilesFilterDescription=All Files (*.*)";

constexpr KRX::StringView kAnyFilePattern = u"*.*";

constexpr std::uint32_t kLumivarProjectFileType = KRX::FourCC("LmvP");
constexpr std::uint32_t kLumivarXMLProjectFileType = KRX::FourCC("LmxP");

/// A format that the editor opens without an importer.
struct ProjectFormat
{
    std::string_view mDescriptionKey;
    KRX::StringView mExtension;

    // The extension carries its own dot, so u".aaf" gives "*.aaf".
    KRX::String GetPattern() const { return KRX::String(u"*").append(mExtension); }
};

constexpr ProjectFormat kTessaly6Bins{"$$$/Nimbrel/Quillane/Utils/Tessaly6BinsTSB=Corvane Tessaly 6 Bins (*.tsb)",
                                      kExtensionTSB};
constexpr ProjectFormat kTessaly6Storyboards{
    "$$$/Nimbrel/Quillane/Utils/Tessaly6StoryboardsTSW=Corvane Tessaly 6 Storyboards (*.tsw)", kExtensionTSW};
constexpr ProjectFormat kTessaly6Projects{
    "$$$/Nimbrel/Quillane/Utils/Tessaly6ProjectsTQJ=Corvane Tessaly 6 Projects (*.tqj)", kExtensionTQJ};
constexpr ProjectFormat kTessalyProjects{
    "$$$/Nimbrel/Quillane/Utils/Tessaly7ProjectsExtension=Corvane Tessaly Projects (*.tslx)", kExtensionTSLX};
constexpr ProjectFormat kLumivarProjects{
    "$$$/Nimbrel/Quillane/Utils/lvProjectsExtension=Corvane Lumivar Projects (*.lvp)", kExtensionLVP};
constexpr ProjectFormat kLumivarXMLProjects{
    "$$$/Nimbrel/Quillane/Utils/lvxProjectsExtension=Corvane Lumivar Projects (*.lvpx)", kExtensionLVPX};
constexpr ProjectFormat kEDLs{"$$$/Nimbrel/Quillane/Utils/EDLExtension=CMX3600 EDLs (*.edl)", kExtensionEDL};
constexpr ProjectFormat kAAF{"$$$/Nimbrel/Quillane/Utils/AAFProjectExtension=AAF (*.aaf)", u".aaf"};

/// A filter text, and the extensions in it.
struct Filter
{
    KRX::String mText;
    ExtensionSet mExtensions;

    void Append(Filter inOther)
    {
        mText += inOther.mText;
        mExtensions.merge(inOther.mExtensions);
    }
};

/// The first entry of a filter, which stands for all the formats of some modules.
struct Group
{
    std::string_view mDescriptionKey;
    void (IImporterFactory::*mGetModules)(MediaModules&) const;
    bool mHasCompositingProjects;
};

struct FilterCache
{
    std::mutex mLock;                              ///< Nothing is built under it.
    std::map<ImportableFileType, Filter> mFilters; ///< Guarded by mLock. An entry never changes.
};

// Atomic, as it may be set while another thread is asking for a filter; null means that no handler
// is asked.
constinit std::atomic<ProjectConverterFileFilterHandler> sProjectConverterFileFilterHandler = nullptr;

bool HostIsTheEditor()
{
    return KDM::GetApplicationType() == KDM::ApplicationType::kTessaly;
}

// Nothing is kept here: each call asks the modules anew, and their formats are joined in module
// order.
std::vector<FileDesc> GetFormatsOf(void (IImporterFactory::*inGetModules)(MediaModules&) const)
{
    const auto factory = KRX::CreateClassInstanceRef(kImporterFactoryClassID).Query<IImporterFactory>();
    MediaModules modules;
    ((*factory).*inGetModules)(modules);

    std::vector<FileDesc> formats;
    for (const KRX::InterfaceRef<IMediaModule>& module : modules)
        std::ranges::move(GetFormats(*module), std::back_inserter(formats));
    return formats;
}

// Reduces a pattern to the bare upper-case extension: "*.aaf" becomes "AAF", and "*.*" becomes
// "*".
KRX::String NormalizeExtensionPattern(KRX::StringView inPattern)
{
    constexpr KRX::StringView kPrefix = u"*.";
    if (inPattern.find(kPrefix) != KRX::StringView::npos)
        inPattern.remove_prefix(kPrefix.size());
    return zefkit::utility::ToUpperCase(inPattern);
}

// Both NULs are part of the string, so "AAF (*.aaf)" with "*.aaf" gives 11 + 1 + 5 + 1 = 18
// characters.
KRX::String MakeEntryText(const KRX::String& inDescription, KRX::StringView inPatterns)
{
    return (inDescription + u'\0').append(inPatterns) + u'\0';
}

/// A description that is in the text already only adds its extensions.
void AddFilterEntry(const KRX::String& inDescription, KRX::StringView inPatterns, Filter& ioFilter)
{
    // Projects can come in twice: BuildProjectEntries adds kLumivarProjects, and
    // BuildAllSupportedEntries adds it again afterwards. The search looks anywhere in the text, so
    // in the texts above it is the closing parenthesis that tells "(*.lvp)" from "(*.lvpx)".
    if (ioFilter.mText.find(inDescription) == KRX::String::npos)
        ioFilter.mText += MakeEntryText(inDescription, inPatterns);
    for (const KRX::StringView pattern : SplitTokens(inPatterns, u";"))
        ioFilter.mExtensions.insert(NormalizeExtensionPattern(pattern));
}

void AddEditorEntries(std::initializer_list<ProjectFormat> inFormats, Filter& ioFilter)
{
    if (!HostIsTheEditor())
        return;
    for (const ProjectFormat& format : inFormats)
        AddFilterEntry(Localize(format.mDescriptionKey), format.GetPattern(), ioFilter);
}

// Joins the patterns of all the given formats under one description. The prefix cuts a format's
// filter apart and is put back before each token: with "*." and ";", the filter "*.wav;*.bwf"
// gives the tokens "wav;" and "bwf", and the result is "*.wav;*.bwf;".
Filter BuildGroupEntry(const Group& inGroup, const std::vector<FileDesc>& inFormats, bool inMatchAllFiles)
{
    const KRX::String description = Localize(inGroup.mDescriptionKey);
    // The group entry brings no extensions in this case; the per-format entries that
    // BuildModuleEntries appends still do.
    if (inMatchAllFiles)
        return {MakeEntryText(description, kAnyFilePattern), {}};

    const KRX::String prefix = Localize(kPrefixKey);
    const KRX::String separator = Localize(kSeparatorKey);
    KRX::String patterns;
    // Holds views into the formats' filters, which outlive this set.
    std::set<KRX::StringView> seen;
    for (const FileDesc& format : inFormats)
    {
        for (const KRX::StringView token : SplitTokens(format.mFilter, prefix))
        {
            if (!seen.insert(token).second)
                continue;
            patterns.append(prefix).append(token);
            // A token from the middle of a filter still carries its separator, while the last one
            // may not. Adding it only where it is missing avoids doubling it.
            if (token.find(separator) == KRX::StringView::npos)
                patterns += separator;
        }
    }
    if (inGroup.mHasCompositingProjects)
        patterns += kLumivarProjects.GetPattern() + separator + kLumivarXMLProjects.GetPattern() + separator;

    Filter filter;
    AddFilterEntry(description, patterns, filter);
    return filter;
}

/// Sorted by description.
Filter BuildPerFormatEntries(const std::vector<FileDesc>& inFormats)
{
    Filter filter;
    std::set<KRX::String> entries;
    for (const FileDesc& format : inFormats)
    {
        if (format.mFilter.empty())
            continue;
        AddFilterEntry(format.mDescription, format.mFilter, filter);
        // Taking the text out leaves it empty, so a description that an earlier format used
        // doesn't hold back the next one. Whole entries go into the set: the same description with
        // other patterns stays, and exact duplicates fall away.
        entries.insert(std::exchange(filter.mText, {}));
    }
    for (const KRX::String& entry : entries)
        filter.mText += entry;
    return filter;
}

Filter BuildModuleEntries(const Group& inGroup, bool inMatchAllFiles)
{
    const std::vector<FileDesc> formats = GetFormatsOf(inGroup.mGetModules);
    Filter filter = BuildGroupEntry(inGroup, formats, inMatchAllFiles);
    filter.Append(BuildPerFormatEntries(formats));
    return filter;
}

void AskProjectConverters(bool inMatchAllFiles, KRX::String& ioFilter, ExtensionSet& ioExtensions)
{
    // One load into a local, so the handler that is tested is the one that is called, even if
    // another is registered meanwhile.
    if (const ProjectConverterFileFilterHandler handler = sProjectConverterFileFilterHandler)
        handler(inMatchAllFiles, ioFilter, ioExtensions);
}

Filter BuildProjectEntries()
{
    Filter filter;
    AskProjectConverters(false, filter.mText, filter.mExtensions);
    AddEditorEntries({kTessaly6Bins, kTessaly6Storyboards, kTessaly6Projects, kTessalyProjects, kLumivarProjects,
                      kLumivarXMLProjects},
                     filter);
    return filter;
}

// The calls run in the order of the finished list, with "*.*" as its last entry. That entry also
// puts "*" among the extensions.
Filter BuildAllSupportedEntries(bool inMatchAllFiles, bool inWithProjects)
{
    Filter filter = BuildModuleEntries(
        {inMatchAllFiles ? kAllSupportedKey : kAllMediaKey, &IImporterFactory::GetModules, true}, inMatchAllFiles);
    if (inWithProjects)
        filter.Append(BuildProjectEntries());
    AddEditorEntries({kLumivarProjects, kLumivarXMLProjects, kEDLs}, filter);
    AddFilterEntry(Localize(kAllFilesKey), kAnyFilePattern, filter);
    return filter;
}

std::optional<Filter> BuildEntries(ImportableFileType inType, bool inMatchAllFiles)
{
    switch (inType)
    {
    case kImportableFileTypeStill:
        return BuildModuleEntries({kStillsKey, &IImporterFactory::GetStillModules, false}, inMatchAllFiles);
    case kImportableFileTypeAudio:
        return BuildModuleEntries({kAudioKey, &IImporterFactory::GetAudioModules, false}, inMatchAllFiles);
    case kImportableFileTypeMovie:
        return BuildModuleEntries({kMoviesKey, &IImporterFactory::GetMovieModules, true}, inMatchAllFiles);
    case kImportableFileTypeAllSupported:
    case kImportableFileTypeAllSupportedWithProjects:
        return BuildAllSupportedEntries(inMatchAllFiles, inType == kImportableFileTypeAllSupportedWithProjects);
    default:
        // The project-converter type ends here too, so GetCachedFilter stores nothing for it.
        return std::nullopt;
    }
}

/// Null for a type that isn't built from the modules. Of two threads that build at once, the first to finish holds.
const Filter* GetCachedFilter(ImportableFileType inType, bool inMatchAllFiles)
{
    static KRX::Immortal<FilterCache> sCache;
    std::unique_lock lock(sCache->mLock);
    if (const auto found = sCache->mFilters.find(inType); found != sCache->mFilters.end())
        return &found->second;

    // Building calls into the modules and the converter handler. The mutex isn't recursive, so a
    // call from there back into this function would deadlock if it were still held.
    lock.unlock();
    std::optional<Filter> filter = BuildEntries(inType, inMatchAllFiles);
    if (!filter)
        return nullptr;
    // Closes the whole list: the text now ends in two NULs, that of the last entry and this one.
    filter->mText += u'\0';
    lock.lock();
    // try_emplace keeps an entry that another thread has added meanwhile. Map nodes stay where
    // they are and none is removed, so the pointer remains good after the lock is released.
    return &sCache->mFilters.try_emplace(inType, std::move(*filter)).first->second;
}

void GetFilter(ImportableFileType inType, bool inMatchAllFiles, KRX::String& outFilter, ExtensionSet& outExtensions)
{
    // The converters' answer isn't cached and is handed over as the handler leaves it, without the
    // closing NUL that cached texts get. For an unknown type the outputs stay untouched.
    if (inType == kImportableFileTypeProjectConverter)
        AskProjectConverters(inMatchAllFiles, outFilter, outExtensions);
    else if (const Filter* const filter = GetCachedFilter(inType, inMatchAllFiles))
        std::tie(outFilter, outExtensions) = std::tie(filter->mText, filter->mExtensions);
}

// Cuts off the pattern part: "CMX3600 EDLs (*.edl)" gives "CMX3600 EDLs ", with the space kept.
// Without a parenthesis, find gives npos and the whole description is the key.
KRX::String GetDescriptorKey(const KRX::String& inDescription)
{
    return inDescription.substr(0, inDescription.find(u'('));
}

/// It takes the place of any descriptor with its key.
void AddFixedFilterDescriptor(const ProjectFormat& inFormat, std::map<KRX::String, FilterDescriptor>& ioSets)
{
    ioSets[GetDescriptorKey(Localize(inFormat.mDescriptionKey))] = {
        .mExtensions = {NormalizeExtensionPattern(inFormat.GetPattern())}, .mFileTypes = {}};
}

bool HasExtension(const KRX::String& inPath, KRX::StringView inExtension)
{
    return EqualsIgnoringCase(KRX::PathUtils::GetExtensionPart(inPath), inExtension);
}
} // namespace

// Replaces any earlier handler. Register before the first request for
// kImportableFileTypeAllSupportedWithProjects, since that filter is built once and keeps what the
// handler of that moment answered.
void RegisterProjectConverterFileFilterHandler(ProjectConverterFileFilterHandler inHandler)
{
    sProjectConverterFileFilterHandler = inHandler;
}

void GetImportableFileFilter(ImportableFileType inType, bool inMatchAllFiles, KRX::String& outFilter)
{
    ExtensionSet unused;
    GetFilter(inType, inMatchAllFiles, outFilter, unused);
}

void GetImportableFileExtensions(ImportableFileType inType, ExtensionSet& outExtensions)
{
    KRX::String unused;
    GetFilter(inType, false, unused, outExtensions);
}

// Adds to the caller's map. Module formats whose descriptions differ only from the parenthesis on
// share a key, so their extensions and file types are gathered in one descriptor.
void GetFileExtensionSets(std::map<KRX::String, FilterDescriptor>& ioSets)
{
    const KRX::String prefix = Localize(kPrefixKey);
    for (const FileDesc& format : GetFormatsOf(&IImporterFactory::GetModules))
    {
        const KRX::String key = GetDescriptorKey(format.mDescription);
        if (key.empty())
            continue;
        for (const KRX::StringView token : SplitTokens(format.mFilter, prefix))
        {
            // Looked up inside the loop, so a format whose filter yields no token creates no empty
            // descriptor.
            FilterDescriptor& descriptor = ioSets[key];
            descriptor.mExtensions.emplace(token.ends_with(u';') ? token.substr(0, token.size() - 1) : token);
            descriptor.mFileTypes.insert(static_cast<std::uint32_t>(format.mFileType));
        }
    }

    if (!HostIsTheEditor())
        return;
    // These come after the modules' formats: the other way round, a module with the same key would
    // add to the fixed descriptor instead of giving way to it.
    for (const ProjectFormat& format : {kLumivarProjects, kLumivarXMLProjects, kEDLs, kTessalyProjects, kAAF,
                                        kTessaly6Bins, kTessaly6Storyboards, kTessaly6Projects})
        AddFixedFilterDescriptor(format, ioSets);
}

void GetImportableFileTypes(std::set<std::uint32_t>& outFileTypes)
{
    // The assignment drops whatever the set held before. Both Lumivar types are there in every
    // host, even if no module declares them.
    outFileTypes = {kLumivarProjectFileType, kLumivarXMLProjectFileType};
    for (const FileDesc& format : GetFormatsOf(&IImporterFactory::GetModules))
        outFileTypes.insert(static_cast<std::uint32_t>(format.mFileType));
}

bool IsLumivarProject(const KRX::String& inPath)
{
    return HasExtension(inPath, kExtensionLVP) || HasExtension(inPath, kExtensionLVPX);
}

bool IsTessalyProject(const KRX::String& inPath)
{
    return HasExtension(inPath, kExtensionTSLX);
}
} // namespace QLN::ImportableFileTypeUtils

namespace QLN
{
std::optional<std::string> GetFileFilterText(std::int64_t inType)
{
    // inType indexes this table directly, so its order has to follow the kFileFilter numbers.
    constexpr std::array kTypes{kImportableFileTypeStill, kImportableFileTypeAudio, kImportableFileTypeMovie,
                                kImportableFileTypeAllSupported};
    // The plug-in entry point widens its unsigned type to 64 bits before it subtracts, so a number
    // below kUtilityFilterStills arrives below this range and is refused, instead of wrapping
    // round to a large one.
    if (inType < kFileFilterStills || inType > kFileFilterAllSupported)
        return std::nullopt;
    KRX::String filter;
    ImportableFileTypeUtils::GetImportableFileFilter(kTypes[inType], false, filter);
    return KRX::StringUtils::ToMultiByte(filter);
}

std::int32_t GetImportableFileFilterForPlugins(std::uint32_t inType, char* outBuffer, std::uint32_t inSize) noexcept
{
    constexpr std::int32_t kRefused = -1;
    if (outBuffer == nullptr || inSize == 0)
        return kRefused;
    // Set before anything can fail, so each refusal from here on leaves an empty text.
    outBuffer[0] = '\0';

    try
    {
        // The types are the suite's, in the same order, but counted from another number.
        const auto text = GetFileFilterText(std::int64_t{inType} - kUtilityFilterStills + kFileFilterStills);
        // A text of 100 bytes is refused for a size of 100 and accepted for 101.
        if (!text || text->size() >= inSize)
            return kRefused;
        std::ranges::copy(*text, outBuffer);
        return 0;
    }
    catch (...)
    {
        // The function is noexcept, so an exception that got past this point would end the
        // process.
        return kRefused;
    }
}
} // namespace QLN
