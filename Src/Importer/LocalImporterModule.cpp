#include "Src/Importer/LocalImporterModule.h"

#include "Heapward/Heapward.h"
#include "KRXFoundation/StringUtils.h"
#include "Reelkit/Reelkit.h"
#include "Socketry/GuardedCall.h"
#include "Socketry/ModuleStressTester.h"
#include "Socketry/PluginSuites.h"
#include "Src/TextUtils.h"
#include "zefkit/Contract.h"

#include <cstring>
#include <span>

namespace QLN
{
namespace
{
/// Ends the enumeration of a plug-in that never does so itself.
constexpr std::int32_t kMaxFormatCount = 1024;

ImporterEntryContext* GetEntryContext()
{
    static constexpr ClassDataFunctions kClassData{&Reelkit::SetClassData, &Reelkit::GetClassData};
    static constexpr PluginHostFunctions kHostFunctions{&kClassData, nullptr, nullptr};
    static ImporterEntryContext sContext{kImporterInterfaceVersion, &kHostFunctions, GetPluginSuitePtr()};
    return &sContext;
}

/// A plug-in's text on one line, which is how the registry cache keeps it.
KRX::String ToLine(KRX::String inText)
{
    std::ranges::replace(inText, u'\n', u' ');
    return inText;
}

std::vector<KRX::String> ReadExtensions(const FileFormatRecord& inRecord)
{
    const KRX::String field = ToLine(KRX::MakeString({inRecord.mExtensions, sizeof inRecord.mExtensions}));
    constexpr char16_t kTerminator = u'\0';
    StringTokenizer list(field, {&kTerminator, 1});

    std::vector<KRX::String> extensions;
    for (KRX::StringView extension = list.NextToken(); !extension.empty(); extension = list.NextToken())
        extensions.emplace_back(extension);
    return extensions;
}

KRX::String JoinPatterns(const std::vector<KRX::String>& inExtensions, char16_t inSeparator)
{
    KRX::String patterns;
    for (const KRX::String& extension : inExtensions)
    {
        if (!patterns.empty())
            patterns += inSeparator;
        patterns += u"*." + extension;
    }
    return patterns;
}
} // namespace

LocalImporterModule::LocalImporterModule(const KRX::InterfaceRef<IPlugin>& inPlugin)
    : mPlugin(&*inPlugin.Query<PluginImpl>())
{
}

LocalImporterModule::~LocalImporterModule()
{
    try
    {
        CallEntry(kImportCallShutdown, nullptr, nullptr);
    }
    catch (...)
    {
        // A plug-in that throws on its way out is unloaded all the same.
    }
}

KRX::Result LocalImporterModule::LoadPlugin()
{
    const KRX::AutoLock lock(mLoadLock);
    ImporterCapabilities defaults{};
    defaults.mTypeCode = ReadDrawType();
    defaults.ImpKeepLoaded = 1;
    SetDrawType(defaults.mTypeCode);
    SetCapabilities(defaults);
    if (GetSupportsVersion7())
        return kKRNoError;

    CallEntry(kImportCallShutdown, nullptr, nullptr);
    mLoaded = false;
    return kKRPluginCallFailed;
}

std::int32_t LocalImporterModule::ReadDrawType()
{
    constexpr std::size_t kOffsetInLongResource = 2;
    std::int32_t drawType = 0;
    const std::vector<std::uint8_t> resource =
        mPlugin->GetResource(kImporterResourceType, kImporterResourceID).value_or(std::vector<std::uint8_t>());
    const std::size_t offset = resource.size() == sizeof drawType ? 0 : kOffsetInLongResource;
    if (resource.size() < offset + sizeof drawType)
        throw ImporterPluginFailure();
    std::memcpy(&drawType, resource.data() + offset, sizeof drawType);
    return drawType;
}

std::int32_t LocalImporterModule::CallEntry(std::int32_t inSelector, void* ioParam1, void* ioParam2)
{
    if (inSelector == kImportCallShutdown && !mLoaded)
        return kImportResultOk;
    const std::int32_t started = EnsureStarted();
    if (started != kImportResultOk || inSelector == kImportCallStartup)
        return started;
    return CallStarted(inSelector, ioParam1, ioParam2);
}

std::int32_t LocalImporterModule::EnsureStarted()
{
    if (mLoaded)
        return kImportResultOk;
    const KRX::AutoLock lock(mLoadLock);
    if (mLoaded)
        return kImportResultOk;

    mEntry = reinterpret_cast<ImporterEntry>(mPlugin->GetEntryPoint(kImporterEntryName));
    if (mEntry == nullptr)
        return kImportResultOutOfMemory;

    mStartupRecord = GetCapabilities();
    mStartupRecord.mAcceleratorHandlerBuffer = mAcceleratorName;
    const std::int32_t answer = CallGuarded(kImportCallStartup, &mStartupRecord, nullptr);
    if (answer != kImportResultOk && answer != kImportResultStartupFlagged)
        return answer;

    mStartupFlagged = answer == kImportResultStartupFlagged;
    SetCapabilities(mStartupRecord);
    mVersion = ProbeVersion();
    mLoaded = true;
    if (mVersion != ProtocolVersion::kNone)
        RegisterAcceleratorHandler();
    return kImportResultOk;
}

ImporterModule::ProtocolVersion LocalImporterModule::ProbeVersion()
{
    if (CallStarted(kImportCallProbeVersion8, nullptr, nullptr) == kImportResultSupportsVersion8)
        return ProtocolVersion::kVersion8;
    if (CallStarted(kImportCallProbeVersion7, nullptr, nullptr) == kImportResultSupportsVersion7)
        return ProtocolVersion::kVersion7;
    return ProtocolVersion::kNone;
}

ImporterModule::ProtocolVersion LocalImporterModule::GetProtocolVersion()
{
    // The registry cache doesn't hold the version.
    return EnsureStarted() == kImportResultOk ? mVersion : ProtocolVersion::kNone;
}

std::int32_t LocalImporterModule::CallStarted(std::int32_t inSelector, void* ioParam1, void* ioParam2)
{
    const std::int32_t injected = ModuleStressTester::DoStressTest(inSelector);
    return injected != kImportResultOk ? injected : CallGuarded(inSelector, ioParam1, ioParam2);
}

std::int32_t LocalImporterModule::CallGuarded(std::int32_t inSelector, void* ioParam1, void* ioParam2)
{
    ImporterEntryContext* const context = GetEntryContext();
    return CallPluginGuarded([&] { return mEntry(inSelector, context, ioParam1, ioParam2); });
}

std::vector<FileDesc> LocalImporterModule::ReadFormats()
{
    std::vector<FileDesc> formats;
    for (std::int32_t index = 0; index < kMaxFormatCount; ++index)
    {
        if (ReadFormat(index, formats) == kImportResultNoMoreFormats)
            break;
    }
    return formats;
}

std::int32_t LocalImporterModule::ReadFormat(std::int32_t inIndex, std::vector<FileDesc>& ioFormats)
{
    FileFormatRecord record{};
    const std::int32_t answer = CallEntry(kImportCallEnumerateFormat, AsParameter(inIndex), &record);
    if (answer == kImportResultOk && record.mFileType != 0)
        ioFormats.push_back(DescribeFormat(record));
    return answer;
}

FileDesc LocalImporterModule::DescribeFormat(const FileFormatRecord& inRecord)
{
    const std::vector<KRX::String> extensions = ReadExtensions(inRecord);
    const KRX::String name = KRX::MakeString(ReadTextField(inRecord.mName));
    return {.mFileType = inRecord.mFileType,
            .mDescription =
                ToLine(extensions.empty() ? GetTitle() : name + u" (" + JoinPatterns(extensions, u',') + u")"),
            .mFilter = zefkit::utility::ToUpperCase(JoinPatterns(extensions, u';')),
            .mFlags = inRecord.mFlags | (inRecord.mMetadataWriteFlagA != 0 ? kFileDescFlagWritesMetaData : 0) |
                      (inRecord.mMetadataWriteFlagB != 0 ? kFileDescFlagCanWriteMetaData : 0),
            .mSubtypes = ReadSubtypes(inRecord.mFileType)};
}

std::vector<FileDescSubtype> LocalImporterModule::ReadSubtypes(std::int32_t inFileType)
{
    CodecSubtypeEntry* entries = nullptr;
    const std::int32_t answer = CallEntry(kImportCallListCodecSubtypes, AsParameter(inFileType), &entries);
    const TsOwnedPtr<> block(entries);
    const std::size_t size = TsGetPtrSize(entries);

    std::vector<FileDescSubtype> subtypes;
    if (answer == kImportResultOk && size > sizeof(CodecSubtypeEntry))
    {
        for (const CodecSubtypeEntry& entry : std::span(entries, size / sizeof(CodecSubtypeEntry)))
            subtypes.push_back({entry.mSubtype, KRX::String(ReadTextField(entry.mName))});
    }
    return subtypes;
}

KRX::String LocalImporterModule::GetMatchName() const
{
    return KRX::MakeString(mPlugin->GetMatchName().View());
}

KRX::String LocalImporterModule::GetAcceleratorHandlerName() const
{
    const KRX::AutoLock lock(mLoadLock);
    return KRX::String(ReadTextField(mAcceleratorName).substr(0, kSDKNameCapacity - 1));
}

void LocalImporterModule::UnregisterAcceleratorHandler()
{
    const KRX::String name = GetAcceleratorHandlerName();
    if (MediaAcceleratorDatabase::FindAcceleratorHandler(name).Get() == this)
        MediaAcceleratorDatabase::RegisterAcceleratorHandler(name, nullptr);
}

std::int32_t LocalImporterModule::CallStatic(std::int32_t inSelector, void* ioParam1, void* ioParam2)
{
    zefkit::Require(SelectorIsStatic(inSelector), "SelectorIsStatic(inSelector)");
    return CallEntry(inSelector, ioParam1, ioParam2);
}

std::int32_t LocalImporterModule::CallInstance(std::int32_t, const KWK::BinaryData&, std::int32_t inSelector,
                                               void* ioParam1, void* ioParam2)
{
    zefkit::Require(!SelectorIsStatic(inSelector), "!SelectorIsStatic(inSelector)");
    return CallEntry(inSelector, ioParam1, ioParam2);
}

std::int32_t LocalImporterModule::Open(const KWK::BinaryData&, const ImportSettings&, bool, OpenMediaRecord& ioRecord,
                                       std::intptr_t& ioFileHandle, std::int32_t& outRemoteID)
{
    outRemoteID = kLocalRemoteID;
    return ReopenInstance(kLocalRemoteID, ioRecord, ioFileHandle);
}

std::int32_t LocalImporterModule::GetInfo(std::int32_t, const KWK::BinaryData&, FileAccessRecord& ioAccess,
                                          FileInfoRecord& ioInfo, std::int32_t& outRemoteID, bool&, bool&)
{
    outRemoteID = kLocalRemoteID;
    return CallEntry(kImportCallDescribeMedia, &ioAccess, &ioInfo);
}

std::int32_t LocalImporterModule::ReopenInstance(std::int32_t, OpenMediaRecord& ioRecord, std::intptr_t& ioFileHandle)
{
    return CallEntry(kImportCallOpenMedia, &ioFileHandle, &ioRecord);
}

std::int32_t LocalImporterModule::OpenSynthetic(const KWK::BinaryData&, const ImportSettings&,
                                                std::int32_t& outRemoteID)
{
    outRemoteID = kLocalRemoteID;
    return kImportResultOk;
}
} // namespace QLN
