#pragma once

#include "QLN/Inc/Importer/IMediaModule.h"

namespace QLN
{
/// Which modules claim which file types, and which extensions those have. It only grows.
///
/// Extensions are given with their dot, in any letter case. It has no lock: its owner serialises the calls.
class KRX_EXPORT FileTypeServer
{
public:
    /// A file type, and a module that imports it.
    using Candidate = std::pair<std::int32_t, KRX::InterfaceRef<IMediaModule>>;

    /// Asks FindModuleByPriority for the best module.
    static constexpr std::int32_t kHighestPriority = -1;

    FileTypeServer();
    ~FileTypeServer();

    void AddExtension(std::int32_t inFileType, const KRX::String& inExtension);
    void AddCrossReference(std::int32_t inFileType, std::int32_t inModuleKey, std::int32_t inFlags,
                           const KRX::InterfaceRef<IMediaModule>& inModule);

    /// The type's first extension, in upper case; empty if it has none.
    KRX::String FindExtensionFromFileType(std::int32_t inFileType) const;

    /// The lowest of the types with that extension, or 0.
    std::int32_t FindFileTypeFromExtension(const KRX::String& inExtension) const;

    /// The first module registered with exactly that priority, and the first with the next lower one; or null.
    /// A type that isn't known is also tried in the other byte order.
    KRX::InterfaceRef<IMediaModule> FindModuleByPriority(std::int32_t inFileType, std::int32_t inPriority) const;
    KRX::InterfaceRef<IMediaModule> FindNextModuleByPriority(std::int32_t inFileType, std::int32_t inPriority) const;

    /// The module that claimed the type first answers for it. The first three also try the other byte order.
    bool ImporterIsStill(std::int32_t inFileType) const;
    bool ImporterIsAudioOnly(std::int32_t inFileType) const;
    bool ImporterIsAudioVideo(std::int32_t inFileType) const;
    bool ImporterCanWriteMetaData(std::int32_t inFileType) const;
    bool ImporterIsSynthetic(std::int32_t inFileType) const;

    /// The modules for the path's extension, one for each priority, the highest first.
    /// The first answer for an extension that isn't empty stands for good.
    void GetPriorityOrderedModulesByFilePath(const KRX::String& inPath, std::vector<Candidate>& outCandidates);

private:
    struct FileTypeModuleEntry
    {
        std::int32_t mFlags;
        KRX::InterfaceRef<IMediaModule> mModule;
    };

    struct FileTypeEntry
    {
        std::vector<FileTypeModuleEntry> mModules; ///< In the order of registration.
        std::vector<KRX::String> mExtensions;      ///< In upper case.
    };

    const FileTypeEntry& GetEntry(std::int32_t inFileType) const;
    std::int32_t InKnownByteOrder(std::int32_t inFileType) const;
    bool HasFlag(std::int32_t inFileType, std::int32_t inFlag) const;
    KRX::InterfaceRef<IMediaModule> FindBestModuleBelow(std::int32_t inFileType, std::int64_t inLimit) const;
    std::vector<Candidate> FindCandidates(const KRX::String& inUpperCaseExtension) const;

    std::map<std::int32_t, FileTypeEntry> mFileTypes;
    std::map<KRX::String, std::vector<Candidate>> mExtensionCache;
};
} // namespace QLN
