#include "Src/Importer/ImporterInstance.h"

#include "KRXFoundation/Immortal.h"
#include "QLN/Inc/Importer/Importer.h"
#include "zefkit/Contract.h"

#include <deque>

namespace QLN
{
namespace
{
/// How often a quiet lets new holders get in ahead of it.
constexpr int kMaxQuietAttempts = 10;

constexpr std::size_t kOpenInstanceLRULimit = 5;

/// The instances whose open files are costly, the most recently opened first.
class OpenInstanceLRU
{
public:
    using Entry = KRX::WeakRef<ImporterInstance>;

    /// Gives the entries that had to make room, the oldest first.
    std::vector<Entry> AddNewest(Entry inEntry)
    {
        const std::lock_guard lock(mLock);
        std::erase_if(mEntries, [](const Entry& inOld) { return inOld.IsExpired(); });
        std::vector<Entry> evicted;
        for (; mEntries.size() >= kOpenInstanceLRULimit; mEntries.pop_back())
            evicted.push_back(mEntries.back());
        mEntries.push_front(std::move(inEntry));
        return evicted;
    }

    void AddOldest(Entry inEntry)
    {
        const std::lock_guard lock(mLock);
        mEntries.push_back(std::move(inEntry));
    }

private:
    std::mutex mLock; ///< No instance is called or released under it.
    std::deque<Entry> mEntries;
};
} // namespace

KRX::Result ImporterInstance::RequestQuiet(QuietReason)
{
    // A holder usually has the lock too, and isn't waited for.
    if (IsHeld())
        return kKRInstanceBusy;
    const KRX::AutoLock lock(mLock);
    return IsHeld() ? kKRInstanceBusy : SuspendFile();
}

KRX::Result ImporterInstance::Quiet(QuietReason, std::chrono::milliseconds inTimeout)
{
    if (IsHeldByThisThread())
        return kKRInstanceBusy;

    for (int attempt = 0; attempt < kMaxQuietAttempts && mUnquietGate.Wait(inTimeout); ++attempt)
    {
        const KRX::AutoLock lock(mLock);
        if (!IsHeld())
            return SuspendFile();
    }
    return kKRQuietTimedOut;
}

KRX::Result ImporterInstance::CloseOpenFile(std::uint32_t inFileIndex)
{
    if (inFileIndex != kFileIndex)
        return kKRUnspecifiedFailure;
    const std::unique_lock lock(mLock, std::try_to_lock);
    try
    {
        return lock.owns_lock() ? RequestQuiet(QuietReason::kHousekeeping) : kKRUnspecifiedFailure;
    }
    catch (...)
    {
        // The caller is at work on another file, and has no use for this plug-in's exception.
        return kKRUnspecifiedFailure;
    }
}

KRX::Result ImporterInstance::SuspendFile()
{
    if (mQuiet)
        return kKRNoError;

    ReleasePluginCallback();
    if (const std::int32_t answer = CallWithFileRef(kImportCallSuspendFileHandle); answer != kImportResultOk)
        return Importer::ImporterErrorToKRXResult(answer);
    UnregisterFile();
    mQuiet = true;
    return kKRSuccess;
}

KRX::Result ImporterInstance::ProbeUnquiet(OpenHint inHint)
{
    const KRX::Result result = BeginUnquiet(inHint);
    if (KRX::ResultSucceeded(result))
        EndUnquiet();
    return result;
}

KRX::Result ImporterInstance::BeginUnquiet(OpenHint inHint)
{
    MetadataManager::FileHold hold(GetNormalizedPath());
    const KRX::AutoLock lock(mLock);
    if (mQuiet)
    {
        if (const KRX::Result result = Reopen(inHint); KRX::ResultFailed(result))
            return result;
    }
    else if (mRegistered)
        KWK::FileManager::TouchOpenFile(*this, kFileIndex);

    const std::lock_guard stateLock(mStateLock);
    mUnquietHolds[std::this_thread::get_id()].push_back(std::move(hold));
    mUnquietGate.Reset();
    return kKRSuccess;
}

void ImporterInstance::EndUnquiet()
{
    if (!zefkit::Require(IsHeldByThisThread(), "it != mUnquietCount.end()"))
        return;
    if (mRegistered)
        KWK::FileManager::TouchOpenFile(*this, kFileIndex);

    // The writer's hold ends last, when the writer can have the file closed.
    std::optional<MetadataManager::FileHold> hold;
    const std::lock_guard lock(mStateLock);
    const auto thread = mUnquietHolds.find(std::this_thread::get_id());
    hold.emplace(std::move(thread->second.back()));
    thread->second.pop_back();
    if (thread->second.empty())
        mUnquietHolds.erase(thread);
    if (mUnquietHolds.empty())
        mUnquietGate.Set();
}

bool ImporterInstance::IsHeld() const
{
    const std::lock_guard lock(mStateLock);
    return !mUnquietHolds.empty();
}

bool ImporterInstance::IsHeldByThisThread() const
{
    const std::lock_guard lock(mStateLock);
    return mUnquietHolds.contains(std::this_thread::get_id());
}

void ImporterInstance::TrimOpenInstanceList()
{
    if (!mKeepInLRU)
        return;

    // This instance's lock may be held, so the others' locks are only ever tried.
    static KRX::Immortal<OpenInstanceLRU> sOpenInstanceLRU;
    for (const OpenInstanceLRU::Entry& entry : sOpenInstanceLRU->AddNewest(OpenInstanceLRU::Entry(this)))
    {
        // An earlier entry of this instance has just been replaced.
        const KRX::InterfaceRef<ImporterInstance> instance = entry.RefersTo(this) ? nullptr : entry.Lock();
        if (instance && KRX::ResultFailed(instance->CloseOpenFile(kFileIndex)))
            sOpenInstanceLRU->AddOldest(entry);
    }
}
} // namespace QLN
