#include "Socketry/Plugin.h"

#include "KRXFoundation/File.h"
#include "KRXFoundation/PathUtils.h"
#include "KRXFoundation/StringUtils.h"
#include "Socketry/GuardedCall.h"
#include "Socketry/PluginTrial.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace QLN
{
namespace
{
constexpr std::uint32_t kMaxResourceSize = 1 << 20;

/// The system's loader maps a library without looking at its length, and dies on the pages that a cut-off file lacks.
/// Null if the file may be handed to it.
const char* FindFlaw(const KRX::String& inPath)
{
    KRX::File file;
    if (KRX::ResultFailed(file.Open(inPath)))
        return "it can't be read";

    ElfW(Ehdr) header{};
    if (KRX::ResultFailed(file.ReadAt(0, &header, sizeof header)) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return "it is not a shared library";
    if (header.e_phentsize != sizeof(ElfW(Phdr)))
        return "it was built for another kind of system";

    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    const auto isCutOff = [size = file.SizeOnDisk()](const ElfW(Phdr) & inSegment)
    { return inSegment.p_filesz > size || inSegment.p_offset > size - inSegment.p_filesz; };
    if (KRX::ResultFailed(file.ReadAt(header.e_phoff, segments.data(), segments.size() * sizeof(ElfW(Phdr)))) ||
        std::ranges::any_of(segments, isCutOff))
        return "the library is incomplete";
    return nullptr;
}

/// Tells a file from one put in its place, and from itself once written.
struct FileState
{
    std::optional<KRX::FileStatus> mStatus;
    std::optional<KRX::FileIdentity> mIdentity;

    explicit FileState(const KRX::String& inPath)
        : mStatus(KRX::File::GetStatus(inPath)), mIdentity(KRX::File::GetIdentity(inPath))
    {
    }
    friend bool operator==(const FileState&, const FileState&) = default;
};
} // namespace

PluginImpl::PluginImpl(KRX::StringView inPath) : mFullPath(KRX::PathUtils::ToNormalizedPath(inPath)) {}

PluginImpl::~PluginImpl()
{
    if (mLibrary != nullptr)
        dlclose(mLibrary);
}

KRX::String PluginImpl::GetTitle() const
{
    return KRX::PathUtils::GetFilePart(mFullPath);
}

KRX::ImmutableString PluginImpl::GetMatchName() const
{
    return KRX::ImmutableString(KRX::StringUtils::ToMultiByte(GetTitle()));
}

bool PluginImpl::Load()
{
    const KRX::AutoLock lock(mLock);
    if (mLibrary != nullptr)
        return true;
    const FileState tried(mFullPath);
    if (const char* const flaw = FindFlaw(mFullPath))
    {
        mLastError = flaw;
        return false;
    }

    if (mHasFailedToStart)
        return false;

    // Start-up code runs in the system's loader, which can't be left halfway without staying locked, and may end the
    // process: so it runs first where only a process of its own goes down with it.
    const std::string nativePath = KRX::PathUtils::ToNativePath(mFullPath);
    if (!IsKnownToStart())
    {
        PluginTrial trial = TryPluginStart(nativePath);
        if (trial.SaysForGood())
            return FailToStart(std::move(trial.mReason));
        if (trial.mOutcome != PluginTrial::Outcome::kStarted)
        {
            mLastError = std::move(trial.mReason);
            return false;
        }
        // Only the library that started there may be loaded here. What still differs in the moment before the load
        // is a file written in that moment.
        if (FileState(mFullPath) != tried)
        {
            mLastError = "it changed while it was tried";
            return false;
        }
    }

    // Binding every symbol now turns a missing one into a report, where it would otherwise end the process later.
    // Should the start-up code fault here all the same, the half-started library stays, and so does the loader's lock,
    // which this thread then holds: a report is still better than the end of the host.
    void* library = nullptr;
    const auto open = [&]
    {
        library = dlopen(nativePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        return kImportResultOk;
    };
    if (CallPluginGuarded(open) != kImportResultOk)
        return FailToStart("its library fails as it starts");

    mLibrary = library;
    if (mLibrary == nullptr)
        mLastError = std::string("it can't be loaded: ") + dlerror();
    return mLibrary != nullptr;
}

bool PluginImpl::FailToStart(std::string inReason)
{
    mHasFailedToStart = true;
    mLastError = std::move(inReason);
    return false;
}

void PluginImpl::SetKnownToStart(const KRX::FileStatus& inStatus)
{
    const KRX::AutoLock lock(mLock);
    mKnownToStart = inStatus;
}

bool PluginImpl::IsKnownToStart() const
{
    // A file that has changed since is another library.
    return mKnownToStart && KRX::File::GetStatus(mFullPath) == mKnownToStart;
}

bool PluginImpl::HasFailedToStart() const
{
    const KRX::AutoLock lock(mLock);
    return mHasFailedToStart;
}

void* PluginImpl::GetEntryPoint(std::string_view inName)
{
    const KRX::AutoLock lock(mLock);
    if (!Load())
        return nullptr;
    const std::string name(inName);
    void* const symbol = dlsym(mLibrary, name.c_str());
    if (symbol == nullptr)
        mLastError = "it doesn't export " + name;
    return symbol;
}

std::optional<std::vector<std::uint8_t>> PluginImpl::GetResource(KRX::StringView inType, std::int32_t inID)
{
    const KRX::AutoLock lock(mLock);
    if (!Load())
        return std::nullopt;

    const std::string type = KRX::StringUtils::ToMultiByte(inType);
    const std::string id = std::to_string(inID);
    const auto* const resource = static_cast<const PluginResource*>(GetEntryPoint("xResource_" + type + "_" + id));
    if (resource != nullptr && resource->mData != nullptr && resource->mSize <= kMaxResourceSize)
    {
        std::vector<std::uint8_t> bytes(resource->mSize);
        const auto copy = [&]
        {
            std::copy_n(static_cast<const std::uint8_t*>(resource->mData), bytes.size(), bytes.data());
            return kImportResultOk;
        };
        if (CallPluginGuarded(copy) == kImportResultOk)
            return bytes;
    }
    mLastError = "it has no resource " + type + " " + id;
    return std::nullopt;
}

std::string PluginImpl::GetLastError() const
{
    const KRX::AutoLock lock(mLock);
    return mLastError;
}
} // namespace QLN
