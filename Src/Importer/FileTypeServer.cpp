/*
 * Keeps the extensions and modules registered for each file type, and finds the modules that
 * should try a file. AddExtension and AddCrossReference fill mFileTypes, where the order of
 * registration matters: a type's first extension and first module speak for it, and the earlier of
 * two equal modules wins. Look-ups by type go through GetEntry, which gives an empty entry for an
 * unknown type. Look-ups by path go through FindCandidates, and what they find is kept in
 * mExtensionCache. Extensions are stored and compared in upper case.
 */
#include "QLN/Inc/Importer/FileTypeServer.h"

#include "KRXFoundation/FourCC.h"
#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/PathUtils.h"
#include "Src/TextUtils.h"
#include "zefkit/Contract.h"
#include "zefkit/Unicode.h"

#include <limits>

namespace QLN
{
namespace
{
bool ClaimsExtension(const IMediaModule& inModule, const KRX::String& inExtension)
{
    return std::ranges::any_of(GetFormats(inModule), [&](const FileDesc& inFormat)
                               { return FilterClaimsExtension(inFormat.mFilter, inExtension); });
}
} // namespace

FileTypeServer::FileTypeServer() = default;
FileTypeServer::~FileTypeServer() = default;

void FileTypeServer::AddExtension(std::int32_t inFileType, const KRX::String& inExtension)
{
    mFileTypes[inFileType].mExtensions.push_back(zefkit::utility::ToUpperCase(inExtension));
}

void FileTypeServer::AddCrossReference(std::int32_t inFileType, std::int32_t /*inModuleKey*/, std::int32_t inFlags,
                                       const KRX::InterfaceRef<IMediaModule>& inModule)
{
    zefkit::Require(inModule != nullptr, "inModule != NULL");
    mFileTypes[inFileType].mModules.push_back({inFlags, inModule});
}

KRX::String FileTypeServer::FindExtensionFromFileType(std::int32_t inFileType) const
{
    const std::vector<KRX::String>& extensions = GetEntry(inFileType).mExtensions;
    return extensions.empty() ? KRX::String() : extensions.front();
}

// Gives 0 if no type has the extension. If several have it, the first one met in mFileTypes wins.
std::int32_t FileTypeServer::FindFileTypeFromExtension(const KRX::String& inExtension) const
{
    const KRX::String extension = zefkit::utility::ToUpperCase(inExtension);
    for (const auto& [fileType, entry] : mFileTypes)
    {
        if (std::ranges::count(entry.mExtensions, extension) > 0)
            return fileType;
    }
    return 0;
}

KRX::InterfaceRef<IMediaModule> FileTypeServer::FindModuleByPriority(std::int32_t inFileType,
                                                                     std::int32_t inPriority) const
{
    // The limit is wider than a priority, so that even a module with the largest 32-bit priority
    // lies below it.
    if (inPriority == kHighestPriority)
        return FindBestModuleBelow(inFileType, std::numeric_limits<std::int64_t>::max());

    for (const FileTypeModuleEntry& entry : GetEntry(InKnownByteOrder(inFileType)).mModules)
    {
        if (entry.mModule->CheckPriority(inPriority))
            return entry.mModule;
    }
    return nullptr;
}

// Looks strictly below inPriority, so a caller can walk down by passing the priority of the last
// module it got. With modules at 30, 20, 20 and 10 the walk gives 30, the first 20 and then 10;
// the second 20 is passed over.
KRX::InterfaceRef<IMediaModule> FileTypeServer::FindNextModuleByPriority(std::int32_t inFileType,
                                                                         std::int32_t inPriority) const
{
    return FindBestModuleBelow(inFileType, inPriority);
}

bool FileTypeServer::ImporterIsStill(std::int32_t inFileType) const
{
    return HasFlag(InKnownByteOrder(inFileType), kFileDescFlagStill);
}

bool FileTypeServer::ImporterIsAudioOnly(std::int32_t inFileType) const
{
    return HasFlag(InKnownByteOrder(inFileType), kFileDescFlagAudioOnly);
}

bool FileTypeServer::ImporterIsAudioVideo(std::int32_t inFileType) const
{
    return HasFlag(InKnownByteOrder(inFileType), kFileDescFlagAudioVideo);
}

bool FileTypeServer::ImporterCanWriteMetaData(std::int32_t inFileType) const
{
    return HasFlag(inFileType, kFileDescFlagCanWriteMetaData);
}

bool FileTypeServer::ImporterIsSynthetic(std::int32_t inFileType) const
{
    const std::vector<FileTypeModuleEntry>& modules = GetEntry(inFileType).mModules;
    return !modules.empty() && modules.front().mModule->IsSynthetic();
}

void FileTypeServer::GetPriorityOrderedModulesByFilePath(const KRX::String& inPath,
                                                         std::vector<Candidate>& outCandidates)
{
    KRX::String extension = zefkit::utility::ToUpperCase(KRX::PathUtils::GetExtensionPart(inPath));
    if (const auto cached = mExtensionCache.find(extension); cached != mExtensionCache.end())
    {
        outCandidates = cached->second;
        return;
    }

    outCandidates = FindCandidates(extension);
    // An empty result isn't cached, so an extension that nothing claims yet is searched for again
    // next time and can find modules added meanwhile.
    if (!outCandidates.empty())
        mExtensionCache.emplace(std::move(extension), outCandidates);
}

const FileTypeServer::FileTypeEntry& FileTypeServer::GetEntry(std::int32_t inFileType) const
{
    // Static because a reference to it is returned. Looking up an unknown type thus adds nothing
    // to mFileTypes.
    static const KRX::Immortal<FileTypeEntry> sUnknownType;
    const auto found = mFileTypes.find(inFileType);
    return found == mFileTypes.end() ? *sUnknownType : found->second;
}

std::int32_t FileTypeServer::InKnownByteOrder(std::int32_t inFileType) const
{
    // The reversed code isn't checked in turn. If it is unknown too, GetEntry gives the empty
    // entry and the caller finds no modules.
    return mFileTypes.contains(inFileType) ? inFileType : KRX::ReverseFourCC(inFileType);
}

bool FileTypeServer::HasFlag(std::int32_t inFileType, std::int32_t inFlag) const
{
    const std::vector<FileTypeModuleEntry>& modules = GetEntry(inFileType).mModules;
    // Only the module registered first is asked. A type without modules has no flags.
    return !modules.empty() && (modules.front().mFlags & inFlag) != 0;
}

KRX::InterfaceRef<IMediaModule> FileTypeServer::FindBestModuleBelow(std::int32_t inFileType, std::int64_t inLimit) const
{
    KRX::InterfaceRef<IMediaModule> best;
    for (const FileTypeModuleEntry& entry : GetEntry(InKnownByteOrder(inFileType)).mModules)
    {
        const std::int32_t priority = entry.mModule->GetPriority();
        // A later module must be strictly higher to replace the best so far, so the first
        // registered wins a tie.
        if (priority < inLimit && (!best || priority > best->GetPriority()))
            best = entry.mModule;
    }
    return best;
}

std::vector<FileTypeServer::Candidate> FileTypeServer::FindCandidates(const KRX::String& inUpperCaseExtension) const
{
    // The first to be found at a priority keeps it.
    std::map<std::int32_t, Candidate, std::greater<>> byPriority;
    for (const auto& [fileType, typeEntry] : mFileTypes)
    {
        if (std::ranges::count(typeEntry.mExtensions, inUpperCaseExtension) == 0)
            continue;
        for (const FileTypeModuleEntry& entry : typeEntry.mModules)
        {
            // Sharing a type with the extension isn't enough: the module's own filters must claim
            // it as well. Modules found in turn at priorities 10, 30 and 10 leave two candidates,
            // the one at 30 and then the first at 10.
            if (ClaimsExtension(*entry.mModule, inUpperCaseExtension))
                byPriority.try_emplace(entry.mModule->GetPriority(), fileType, entry.mModule);
        }
    }

    std::vector<Candidate> candidates;
    candidates.reserve(byPriority.size());
    for (const auto& [priority, candidate] : byPriority)
        candidates.push_back(candidate);
    return candidates;
}
} // namespace QLN
