/*
 * Finds or creates the importer for a path, or for a format of a given module, by asking the
 * registered modules. A path is looked up in the pool first; failing that, the candidate modules
 * are asked in order of priority, and a new importer is numbered and then pooled. The routes that
 * name a module ask just that one and leave the pool alone. The module list and the file type
 * table share mFactoryLock, which is released before a module is asked to import. RegisterModule
 * fills both of them, while AddPluginModule fills the list alone.
 */
#include "QLN/Inc/Importer/ImporterFactory.h"

#include "KRXFoundation/FourCC.h"
#include "KRXFoundation/PathUtils.h"
#include "QLN/Inc/Importer/Importer.h"
#include "QLN/Inc/Pelorin.h"
#include "Src/Importer/ImporterFactorySingleton.h"
#include "Src/Importer/ImporterPool.h"
#include "Src/Importer/LocalImporterModule.h"
#include "Src/TextUtils.h"
#include "zefkit/Contract.h"

namespace QLN
{
/// One request for an importer. The references are the caller's own values, which the request changes.
struct ImporterFactory::Request
{
    KRX::InterfaceRef<TWL::IMediaInfo>& mImporter;
    KRX::String& mPath;
    KWK::BinaryData& mPrivateData;
    TWL::DependencyMap& mDependencies;
    ImportSettings mSettings;
    // Also decides whether a pooled importer fits, since one file can be imported as a single
    // still or as a numbered sequence.
    bool mAsNumberedStills = false;
    bool mNoSetup = false;
    // Set for imports by path; the routes that name a module leave it false.
    bool mForceFileImporter = false;
    // An output, filled in by the module that was asked or from the pool's entry.
    bool mHasMultipleSequences = false;

    /// Leaves the module's importer, or null if it fails.
    KRX::Result Ask(IMediaModule& ioModule, std::int32_t inFileType)
    {
        // A local reference, so that whatever a failing module leaves in it doesn't reach the
        // caller.
        KRX::InterfaceRef<TWL::IMediaInfo> importer;
        // The path, private data and dependencies are the caller's own values, so a change that
        // one module makes to them is what the next module is asked with.
        const KRX::Result result =
            ioModule.CreateMediaInfo(importer, mPath, inFileType, mPrivateData, mDependencies, mSettings.mVideoRate,
                                     mSettings.mAudioRate, mSettings.mFrameRect, mSettings.mPixelAspectRatio,
                                     mAsNumberedStills, mHasMultipleSequences, mNoSetup, mForceFileImporter);
        mImporter = KRX::ResultSucceeded(result) ? importer : nullptr;
        return result;
    }

    /// Takes the pool's importer for that path, if it has one that fits. One of the other kind gives only what it knows
    /// of the file, its data, dependencies and sequences, which the modules are then asked with.
    bool TakeFrom(ImporterPool& ioPool, const KRX::String& inPath)
    {
        // The importer takes its own lock to answer this.
        const auto fits = [this](const KRX::InterfaceRef<TWL::IMediaInfo>& inImporter)
        { return inImporter.Query<Importer>()->IsNumberedStills() == mAsNumberedStills; };
        std::optional<ImporterPool::Import> pooled = ioPool.FindImporter(inPath, mPrivateData, fits);
        // Noted before the second search, which can fill the same variable with an importer that
        // doesn't fit.
        const bool doesFit = pooled.has_value();
        // The second search has no test. If numbered stills are wanted and the pool has the path
        // only as a single still, the first search finds nothing and this one finds the still.
        if (!pooled)
            pooled = ioPool.FindImporter(inPath, mPrivateData, {});
        if (!pooled)
            return false;
        // An importer that doesn't fit is left in the pool's entry, and mImporter keeps its value.
        if (doesFit)
            mImporter = std::move(pooled->mImporter);
        // These three are taken over whether or not the importer fits. A false answer can
        // therefore still have changed the request.
        mPrivateData = std::move(pooled->mPrivateData);
        mDependencies = std::move(pooled->mDependencies);
        mHasMultipleSequences = pooled->mHasMultipleSequences;
        return doesFit;
    }
};

KRX::InterfaceRef<ImporterFactory> GetImporterFactorySingleton()
{
    return KRX::AcquireSingleton<ImporterFactory>();
}

// Hands out the shared factory and not a new one, so all callers see the same modules and the same
// run of importer numbers.
KRX::InterfaceRef<ImporterFactory> ImporterFactory::Create()
{
    return GetImporterFactorySingleton();
}

ImporterFactory::ImporterFactory() = default;

ImporterFactory::~ImporterFactory()
{
    // The accelerator database would keep these modules, and their plug-ins would never be shut down.
    for (const KRX::InterfaceRef<IMediaModule>& module : mModules)
    {
        // Modules of other types give null here and are passed over.
        if (const auto local = module.Query<LocalImporterModule>())
            local.Get()->UnregisterAcceleratorHandler();
    }
}

void* ImporterFactory::FindInterface(const KRX::Guid& inIID) noexcept
{
    // A request for the plug-in module type is answered with the IPluginModuleFactory interface;
    // other IDs are looked up unchanged.
    return Extends::FindInterface(inIID == kImporterPluginModuleType ? IPluginModuleFactory::kIID : inIID);
}

KRX::InterfaceRef<IPluginModule> ImporterFactory::CreatePluginModule(const KRX::InterfaceRef<IPlugin>& inPlugin)
{
    // With importers in a separate process, no local module is made for the plug-in.
    if (Pelorin::GetLoadImportersInSeparateProcess())
        return nullptr;
    return KRX::MakeRef<LocalImporterModule>(inPlugin);
}

ProbedPluginModule ImporterFactory::ProbePluginModule(const KRX::InterfaceRef<IPlugin>& inPlugin)
{
    // The process setting is tested first, so the plug-in's entry point is looked up only when
    // modules are loaded locally. A plug-in without the importer entry gives an empty answer.
    if (Pelorin::GetLoadImportersInSeparateProcess() || inPlugin->GetEntryPoint(kImporterEntryName) == nullptr)
        return {};
    return {CreatePluginModule(inPlugin), PluginModuleKind::kCacheable};
}

bool ImporterFactory::AddPluginModule(const KRX::InterfaceRef<KRX::KRXUnknown>& inModule)
{
    const auto module = inModule.Query<LocalImporterModule>();
    // Refuses a module of another type and one that failed to initialise, so neither gets into the
    // list.
    if (!module || module->InitializationFailed())
        return false;
    const KRX::AutoLock lock(mFactoryLock);
    // New modules go to the end, and the order counts: FindFirstModule returns the earliest match.
    mModules.emplace_back(module);
    return true;
}

void ImporterFactory::RegisterModule(const KRX::InterfaceRef<IMediaModule>& inModule)
{
    // The formats come first, so for a moment another thread can find the module by file type
    // before it is in mModules.
    RegisterFormats(inModule);
    const KRX::AutoLock lock(mFactoryLock);
    mModules.push_back(inModule);
}

void ImporterFactory::RegisterFormats(const KRX::InterfaceRef<IMediaModule>& inModule)
{
    const std::vector<FileDesc> formats = GetFormats(*inModule);
    const std::int32_t drawType = inModule->GetDrawType();
    // Taken after the module has given its formats and held for the whole loop, so other threads
    // see none or all of them. AddExtensions and AddCrossReference take it again, which means that
    // it has to be re-entrant.
    const KRX::AutoLock lock(mFactoryLock);
    for (const FileDesc& format : formats)
    {
        AddExtensions(format.mFileType, format.mFilter);
        // The draw type serves as the module's key and is the same for all its formats, whereas
        // the file type and flags belong to the single format.
        AddCrossReference(format.mFileType, drawType, format.mFlags, inModule);
    }
}

// A filter can name several extensions for one file type: "*.abc;*.abd" adds ".abc" and ".abd",
// each with its dot.
void ImporterFactory::AddExtensions(std::int32_t inFileType, const KRX::String& inFilter)
{
    const KRX::AutoLock lock(mFactoryLock);
    // A pattern is a star and the extension.
    for (const KRX::StringView pattern : SplitTokens(inFilter, u";"))
        mFileTypeServer.AddExtension(inFileType, KRX::String(pattern.substr(1)));
}

void ImporterFactory::AddCrossReference(std::int32_t inFileType, std::int32_t inModuleKey, std::int32_t inFlags,
                                        const KRX::InterfaceRef<IMediaModule>& inModule)
{
    const KRX::AutoLock lock(mFactoryLock);
    mFileTypeServer.AddCrossReference(inFileType, inModuleKey, inFlags, inModule);
}

void ImporterFactory::GetModules(MediaModules& ioModules) const
{
    const KRX::AutoLock lock(mFactoryLock);
    // Appends to what the caller already has in the list, as the other getters for module lists
    // do. The copied references can be used after the lock is released.
    ioModules.insert(ioModules.end(), mModules.begin(), mModules.end());
}

void ImporterFactory::GetSyntheticModules(MediaModules& ioModules) const
{
    const KRX::AutoLock lock(mFactoryLock);
    std::ranges::copy_if(mModules, std::back_inserter(ioModules), &IMediaModule::IsSynthetic);
}

void ImporterFactory::GetStillModules(MediaModules& ioModules) const
{
    GetModulesOfKind(&FileTypeServer::ImporterIsStill, ioModules);
}

void ImporterFactory::GetAudioModules(MediaModules& ioModules) const
{
    GetModulesOfKind(&FileTypeServer::ImporterIsAudioOnly, ioModules);
}

void ImporterFactory::GetMovieModules(MediaModules& ioModules) const
{
    GetModulesOfKind(&FileTypeServer::ImporterIsAudioVideo, ioModules);
}

// A module counts as soon as one of its formats is of the kind, and it is added once however many
// are. A module with a still format and a movie format is thus given by both GetStillModules and
// GetMovieModules.
void ImporterFactory::GetModulesOfKind(bool (FileTypeServer::*inIsOfKind)(std::int32_t) const,
                                       MediaModules& ioModules) const
{
    const KRX::AutoLock lock(mFactoryLock);
    const auto isOfKind = [&](const FileDesc& inFormat) { return (mFileTypeServer.*inIsOfKind)(inFormat.mFileType); };
    for (const KRX::InterfaceRef<IMediaModule>& module : mModules)
    {
        if (std::ranges::any_of(GetFormats(*module), isOfKind))
            ioModules.push_back(module);
    }
}

// The test runs under mFactoryLock, so it should be quick. Null means that no module passed.
template <class Predicate>
KRX::InterfaceRef<IMediaModule> ImporterFactory::FindFirstModule(const Predicate& inMatches) const
{
    const KRX::AutoLock lock(mFactoryLock);
    for (const KRX::InterfaceRef<IMediaModule>& module : mModules)
    {
        if (inMatches(*module))
            return module;
    }
    return nullptr;
}

KRX::InterfaceRef<IMediaModule> ImporterFactory::FindModule(const KRX::String& inID) const
{
    const std::int32_t id = StringToLong(inID);
    // The ID may be a four-character code in either byte order, so a draw type of 'abcd' is also
    // found by 'dcba'.
    const auto module =
        FindFirstModule([id](const IMediaModule& inModule)
                        { return inModule.GetDrawType() == id || inModule.GetDrawType() == KRX::ReverseFourCC(id); });
    // If no draw type matches, the same number is tried as a file type.
    return module ? module : FindImporterModule(id);
}

KRX::InterfaceRef<IMediaModule> ImporterFactory::FindModuleByMatchName(const KRX::String& inPrefix) const
{
    // An empty prefix fits each module and so gives the first one in the list.
    return FindFirstModule([&](const IMediaModule& inModule) { return inModule.GetMatchName().starts_with(inPrefix); });
}

KRX::InterfaceRef<IMediaModule> ImporterFactory::FindImporterModule(std::int32_t inFileType) const
{
    const KRX::AutoLock lock(mFactoryLock);
    return mFileTypeServer.FindModuleByPriority(inFileType, FileTypeServer::kHighestPriority);
}

KRX::String ImporterFactory::FindExtensionFromFileType(std::int32_t inFileType) const
{
    const KRX::AutoLock lock(mFactoryLock);
    return mFileTypeServer.FindExtensionFromFileType(inFileType);
}

bool ImporterFactory::ImporterCanWriteMetaData(std::int32_t inFileType) const
{
    const KRX::AutoLock lock(mFactoryLock);
    return mFileTypeServer.ImporterCanWriteMetaData(inFileType);
}

bool ImporterFactory::ImporterIsStill(std::int32_t inFileType) const
{
    const KRX::AutoLock lock(mFactoryLock);
    return mFileTypeServer.ImporterIsStill(inFileType);
}

bool ImporterFactory::IsStillFile(const KRX::String& inPath) const
{
    const KRX::AutoLock lock(mFactoryLock);
    // Goes by the extension alone and doesn't open the file.
    const std::int32_t fileType = mFileTypeServer.FindFileTypeFromExtension(KRX::PathUtils::GetExtensionPart(inPath));
    // File type 0 counts as an unknown extension, which is not a still. ImporterIsStill takes the
    // lock a second time here.
    return fileType != 0 && ImporterIsStill(fileType);
}

bool ImporterFactory::IsSyntheticImporter(const KRX::String& inID) const
{
    const std::int32_t id = StringToLong(inID);
    const KRX::AutoLock lock(mFactoryLock);
    // The number is tried as the draw type of a synthetic module and then as a file type. Unlike
    // FindModule, this doesn't try the reversed byte order.
    return FindFirstModule([id](const IMediaModule& inModule)
                           { return inModule.IsSynthetic() && inModule.GetDrawType() == id; }) ||
           mFileTypeServer.ImporterIsSynthetic(id);
}

KRX::Result ImporterFactory::CreateMediaInfo(const KRX::String& inPath, KRX::FrameRate inVideoRate,
                                             KRX::FrameRate inAudioRate, const KRX::Rect& inFrameRect,
                                             KWK::PixelAspectRatio inPixelAspectRatio, bool inImportAsNumberedStills,
                                             bool& outHasMultipleSequences,
                                             KRX::InterfaceRef<TWL::IMediaInfo>& outMediaInfo,
                                             KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                                             bool inNoSetup)
{
    // A working copy, since a module may rewrite the path and this caller has no way to get it
    // back.
    KRX::String path = inPath;
    Request request{.mImporter = outMediaInfo,
                    .mPath = path,
                    .mPrivateData = ioPrivateData,
                    .mDependencies = ioDependencies,
                    .mSettings = {inVideoRate, inAudioRate, inFrameRect, inPixelAspectRatio},
                    .mAsNumberedStills = inImportAsNumberedStills,
                    .mNoSetup = inNoSetup,
                    .mForceFileImporter = true};
    const KRX::Result result = ImportPath(request);
    // Copied out after a failure too, so the output is always set.
    outHasMultipleSequences = request.mHasMultipleSequences;
    return result;
}

KRX::Result ImporterFactory::ImportPath(Request& ioRequest)
{
    const KRX::InterfaceRef<ImporterPool> pool = GetImporterPoolSingleton();
    // Kept because modules can change mPath, while both pool lookups have to use the path that was
    // asked for.
    const KRX::String requestedPath = ioRequest.mPath;
    if (ioRequest.TakeFrom(*pool, requestedPath))
        return kKRNoError;

    // Copied after the first lookup, which may have put in the data of an importer that didn't
    // fit. It shows later whether a module changed the data, and the pool receives it along with
    // the final data.
    const KWK::BinaryData requestedData = ioRequest.mPrivateData;
    const KRX::Result result = AskModulesForPath(ioRequest);

    // The plug-in may have rewritten the data into that of an importer which is alive already.
    if (ioRequest.mPrivateData != requestedData && ioRequest.TakeFrom(*pool, requestedPath))
        return kKRNoError;
    // Tested after the second lookup, so a module that failed but rewrote the data can still lead
    // to an importer in the pool.
    if (KRX::ResultFailed(result))
        return result;
    // A module can report success and yet give no importer, which the caller hears of as a
    // refusal.
    if (!ioRequest.mImporter)
        return kKRDeclined;

    // Numbered first, since other threads can get it from the pool at once.
    NumberImporter(ioRequest.mImporter);
    // Turning pooling off stops new entries only; the lookups above still take place.
    if (!mPoolingDisabled)
    {
        pool->AddImporter(
            {ioRequest.mImporter, ioRequest.mPrivateData, ioRequest.mDependencies, ioRequest.mHasMultipleSequences},
            requestedData);
    }
    return kKRNoError;
}

KRX::Result ImporterFactory::AskModulesForPath(Request& ioRequest)
{
    // The candidates are copied out under the lock and asked without it, so a slow import doesn't
    // hold up other users of the factory.
    std::vector<FileTypeServer::Candidate> candidates;
    {
        const KRX::AutoLock lock(mFactoryLock);
        mFileTypeServer.GetPriorityOrderedModulesByFilePath(ioRequest.mPath, candidates);
    }

    ioRequest.mImporter = nullptr;
    // The answer when no module handles the file type. Otherwise the result of the last module
    // asked replaces it.
    KRX::Result result = kKRNoImporter;
    for (const auto& [fileType, module] : candidates)
    {
        result = ioRequest.Ask(*module, fileType);
        // Other failures pass the file on to the next candidate. If the first of three fails and
        // the second succeeds, the third is never asked; if all fail, the third's result is
        // returned.
        if (KRX::ResultSucceeded(result) || result == kKRImporterResult27)
            break;
    }
    return result;
}

KRX::Result ImporterFactory::CreateImporter(const KRX::InterfaceRef<IMediaModule>& inMediaModule,
                                            const KRX::String& inInstanceString, const KRX::String& inPath,
                                            KRX::FrameRate inVideoRate, KRX::FrameRate inAudioRate,
                                            const KRX::Rect& inFrameRect, KWK::PixelAspectRatio inPixelAspectRatio,
                                            KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                                            KRX::InterfaceRef<TWL::IMediaInfo>& outMediaInfo)
{
    zefkit::Require(inMediaModule != nullptr, "inMediaModule != NULL");
    zefkit::Require(!inInstanceString.empty(), "inInstanceString.empty() == false");

    // As in CreateMediaInfo, a path that the module rewrites stays in this copy.
    KRX::String path = inPath;
    Request request{
        outMediaInfo, path, ioPrivateData, ioDependencies, {inVideoRate, inAudioRate, inFrameRect, inPixelAspectRatio}};
    const KRX::Result result = AskModuleForFormat(*inMediaModule, inInstanceString, request);
    // Callers of this method get a refusal as kKRUnsupported, while
    // CreateMediaInfoByInstanceString passes kKRDeclined on as it is.
    return result == kKRDeclined ? kKRUnsupported : result;
}

KRX::Result ImporterFactory::CreateMediaInfoByInstanceString(
    const KRX::String& inMatchNamePrefix, const KRX::String& inInstanceString, KRX::FrameRate inVideoRate,
    KRX::FrameRate inAudioRate, const KRX::Rect& inFrameRect, KWK::PixelAspectRatio inPixelAspectRatio,
    KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
    KRX::InterfaceRef<TWL::IMediaInfo>& outMediaInfo, KRX::String& ioPath)
{
    zefkit::Require(!inInstanceString.empty(), "inInstanceString.empty() == false");

    const KRX::InterfaceRef<IMediaModule> module = FindModuleByMatchName(inMatchNamePrefix);
    if (!module)
        return kKRNoImporter;
    // The request refers to ioPath itself, so the caller sees a path that the module has
    // rewritten.
    Request request{outMediaInfo,
                    ioPath,
                    ioPrivateData,
                    ioDependencies,
                    {inVideoRate, inAudioRate, inFrameRect, inPixelAspectRatio}};
    return AskModuleForFormat(*module, inInstanceString, request);
}

KRX::Result ImporterFactory::AskModuleForFormat(IMediaModule& ioModule, const KRX::String& inInstanceString,
                                                Request& ioRequest)
{
    // The instance string is the file type as an unsigned number. A value above 2147483647 wraps
    // to a negative one in the cast, 4294967295 for instance to -1.
    const KRX::Result result = ioRequest.Ask(ioModule, static_cast<std::int32_t>(ParseUInt32(inInstanceString)));
    // Ask clears the importer for failed results only, so a refusal is cleared here by name.
    if (result == kKRDeclined)
        ioRequest.mImporter = nullptr;
    // The new importer gets a number but isn't pooled, so asking again for the same format asks
    // the module again.
    NumberImporter(ioRequest.mImporter);
    return result;
}

void ImporterFactory::NumberImporter(const KRX::InterfaceRef<TWL::IMediaInfo>& inImporter)
{
    // Importers of another class are left without a number. One that is reused from the pool
    // doesn't come through here and keeps the number it has.
    if (const auto importer = inImporter.Query<Importer>())
        importer->SetUniqueID(mNextUniqueID++);
}
} // namespace QLN
