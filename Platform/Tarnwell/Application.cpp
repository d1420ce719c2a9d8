#include "Tarnwell/Application.h"

#include "KRXFoundation/Directory.h"
#include "KRXFoundation/PathUtils.h"

#include <algorithm>

namespace TWL
{
namespace
{
class FileService final : public KRX::Implements<IFileService>
{
public:
    void RegisterFile(std::int32_t inClient, const KRX::String& inPath,
                      const KRX::InterfaceRef<IFileOwner>& inOwner) override
    {
        const KRX::AutoLock lock(mLock);
        std::vector<Use>& uses = mUses[inPath];
        std::erase_if(uses,
                      [&](const Use& inUse) {
                          return inUse.mOwner.IsExpired() ||
                                 (inUse.mClient == inClient && inUse.mOwner.RefersTo(inOwner.Get()));
                      });
        uses.push_back({inClient, KRX::WeakRef(inOwner.Get())});
    }

    void UnregisterFile(std::int32_t inClient, const KRX::String& inPath, bool inDeleteFile) override
    {
        const Owners owners = GetOwners(inPath);
        if (Forget(inClient, inPath) && inDeleteFile)
            for (const auto& owner : owners)
                owner->DeleteFiles(inPath);
    }

    void ReleaseFile(const KRX::String& inPath) override
    {
        for (const auto& owner : GetOwners(inPath))
            owner->ReleaseFiles(inPath);
    }

    KRX::Result ReacquireFile(const KRX::String& inPath) override
    {
        KRX::Result firstFailure = kKRNoError;
        for (const auto& owner : GetOwners(inPath))
        {
            const KRX::Result result = owner->ReacquireFiles(inPath);
            if (KRX::ResultFailed(result) && firstFailure == kKRNoError)
                firstFailure = result;
        }
        return firstFailure;
    }

private:
    struct Use
    {
        std::int32_t mClient;
        KRX::WeakRef<IFileOwner> mOwner;
    };

    using Owners = std::vector<KRX::InterfaceRef<IFileOwner>>;

    /// Each living owner, once.
    Owners GetOwners(const KRX::String& inPath)
    {
        std::vector<Use> uses;
        {
            const KRX::AutoLock lock(mLock);
            if (const auto found = mUses.find(inPath); found != mUses.end())
                uses = found->second;
        }

        Owners owners;
        for (const Use& use : uses)
            if (auto owner = use.mOwner.Lock(); owner && std::ranges::count(owners, owner) == 0)
                owners.push_back(std::move(owner));
        return owners;
    }

    /// Answers whether that was the file's last client.
    bool Forget(std::int32_t inClient, const KRX::String& inPath)
    {
        const KRX::AutoLock lock(mLock);
        const auto found = mUses.find(inPath);
        if (found == mUses.end())
            return false;

        std::erase_if(found->second, [&](const Use& inUse) { return inUse.mClient == inClient; });
        if (!found->second.empty())
            return false;
        mUses.erase(found);
        return true;
    }

    KRX::CriticalSection mLock;
    std::map<KRX::String, std::vector<Use>> mUses; ///< By path. Guarded by mLock.
};
} // namespace

Application::Application(KRX::String inCacheFolder)
    : mCacheFolder(std::move(inCacheFolder)), mFileService(KRX::MakeRef<FileService>())
{
}

void Application::SetBoolPreference(std::string_view inName, bool inValue)
{
    const KRX::AutoLock lock(mLock);
    mPreferences[std::string(inName)] = inValue;
}

void Application::SetActivePosition(ActivePosition inPosition)
{
    const KRX::AutoLock lock(mLock);
    std::swap(mActivePosition, inPosition);
}

ActivePosition Application::GetActivePosition() const
{
    const KRX::AutoLock lock(mLock);
    return mActivePosition;
}

KRX::Result Application::GetDirectory(DirectoryKind /*inKind*/, KRX::String& outFolder) const
{
    return GetMediaCacheDirectory(outFolder);
}

KRX::Result Application::GetMediaCacheDirectory(KRX::String& outFolder) const
{
    const KRX::Result result = KRX::Directory::Create(mCacheFolder);
    if (KRX::ResultSucceeded(result))
        outFolder = KRX::PathUtils::AddTrailingSlash(mCacheFolder);
    return result;
}

void Application::Poll()
{
    const KRX::AutoLock lock(mLock);
    mPolledPreferences = mPreferences;
}

bool Application::ReadBoolPreference(std::string_view inName) const
{
    const KRX::AutoLock lock(mLock);
    const auto found = mPolledPreferences.find(inName);
    return found != mPolledPreferences.end() && found->second;
}
} // namespace TWL
