#include "Src/Metadata/MetadataManager.h"

#include "KRXFoundation/Directory.h"
#include "KRXFoundation/File.h"
#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/PathUtils.h"
#include "KRXFoundation/StringUtils.h"
#include "KRXMessaging/MainThread.h"
#include "Kestwick/FileManager.h"
#include "Src/Metadata/PacketFile.h"
#include "System/FileReplacement.h"
#include "Tarnwell/Tarnwell.h"
#include "zefkit/AsyncExecutor.h"

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

namespace QLN::MetadataManager
{
namespace
{
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kRetryDelay = 10s;

/// How long shut-down waits for busy files, whose holders may be in their last call, and how often it tries them.
constexpr std::chrono::milliseconds kShutdownPatience = 1s;
constexpr std::chrono::milliseconds kShutdownRetryDelay = 10ms;

struct WriteJob
{
    Completion mCompletion;
    std::int32_t mMaxRetries = kNoRetryLimit;
    std::int32_t mAttempts = 0;

    void Complete(KRX::Result inResult)
    {
        if (mCompletion)
            KRX::AsyncCallFromMainThread([completion = std::move(mCompletion), inResult] { completion(inResult); });
    }
};

struct PendingWrite
{
    KWK::BinaryData mPacket;          ///< The newest.
    std::optional<WriteJob> mJob;     ///< None while the worker has it in hand.
    std::set<KRX::String> mOpenPaths; ///< The normalized paths that it came by, under which owners may have the file.
    KRX::String mPath;                ///< The one that the newest came by, from which IDs are derived.
};

enum class Verdict
{
    kFinished,
    kFileBusy, ///< To be tried again.
};

struct Attempt
{
    KRX::Result mResult;
    Verdict mVerdict;
};

Attempt WriteFile(const KRX::String& inPath, const KWK::BinaryData& inPacket, WriteJob& ioJob)
{
    // What the reader calls unwritable: a read-only file, and one that can be neither replaced nor backed up.
    if (!KRX::PathUtils::ExistsOnDisk(inPath) || KRX::Directory::IsDirectory(inPath) ||
        !System::FileReplacement::IsPossible(inPath))
        return {kKRFileNotFound, Verdict::kFinished};

    ++ioJob.mAttempts;
    try
    {
        WritePacket(inPath, inPacket);
        return {kKRNoError, Verdict::kFinished};
    }
    catch (const XMP::Error& error)
    {
        if (error.GetCode() == XMP::ErrorCode::kDiskSpace)
            return {kKRDiskFull, Verdict::kFinished};
        const bool mayRetry = ioJob.mMaxRetries < 0 || ioJob.mAttempts <= ioJob.mMaxRetries;
        const bool mayPass = error.GetCode() == XMP::ErrorCode::kExternalFailure;
        return {kKRFailed, mayPass && mayRetry ? Verdict::kFileBusy : Verdict::kFinished};
    }
    catch (const std::exception&)
    {
        return {kKRFailed, Verdict::kFinished};
    }
}

/// What the writer knows a file by: where its path leads, through links, so that every path to one file meets the
/// same holds and the same queue. A path that leads nowhere stands for itself.
///
/// Holds are taken for every plug-in call, and following a path's links looks up each of its parts; so where a path
/// was followed before and still leads to the same file, the key found then is taken.
class FileKeys
{
public:
    static FileKeys& Get()
    {
        static KRX::Immortal<FileKeys> sKeys;
        return *sKeys;
    }

    KRX::String Find(const KRX::String& inNormalizedPath)
    {
        const std::optional<KRX::FileIdentity> identity = KRX::File::GetIdentity(inNormalizedPath);
        if (!identity)
            return inNormalizedPath;
        {
            const std::lock_guard lock(mLock);
            if (const auto found = mKeys.find(inNormalizedPath);
                found != mKeys.end() && found->second.mIdentity == *identity)
                return found->second.mKey;
        }

        std::error_code error;
        const std::filesystem::path path =
            std::filesystem::canonical(KRX::PathUtils::ToNativePath(inNormalizedPath), error);
        if (error)
            return inNormalizedPath;
        KRX::String key = KRX::MakeString(path.native());
        const std::lock_guard lock(mLock);
        if (mKeys.size() >= kMaxKeys)
            mKeys.clear();
        mKeys.insert_or_assign(inNormalizedPath, Entry{*identity, key});
        return key;
    }

private:
    static constexpr std::size_t kMaxKeys = 4096;

    struct Entry
    {
        KRX::FileIdentity mIdentity;
        KRX::String mKey;
    };

    std::mutex mLock;
    std::unordered_map<KRX::String, Entry> mKeys; ///< Under mLock.
};

KRX::String GetFileKey(const KRX::String& inNormalizedPath)
{
    return FileKeys::Get().Find(inNormalizedPath);
}

/// The queue and the holds. Every plug-in call takes its lock, so no owner is called, no file written and no file read
/// under it.
class Writer
{
public:
    static Writer& Get()
    {
        static KRX::Immortal<Writer> sWriter;
        return *sWriter;
    }

    void Queue(const KRX::String& inPath, const KRX::String& inOpenPath, KWK::BinaryData inPacket, WriteJob inJob)
    {
        const std::lock_guard lock(mMutex);
        QueueLocked(inPath, inOpenPath, std::move(inPacket), std::move(inJob));
    }

    /// Gives the file's pending packet, or reads the file. The read holds the file, so that no write of it begins
    /// meanwhile, and a second reader of the file waits for it, so that it finds the IDs that the first made.
    StoredPacket Read(const KRX::String& inPath, const KRX::String& inOpenPath, bool inAllowWrite)
    {
        std::unique_lock lock(mMutex);
        mReadFinished.wait(lock, [&] { return !mPathsBeingRead.contains(inPath); });
        if (const auto found = mPending.find(inPath); found != mPending.end())
            return {found->second.mPacket, CanHandleFile(inPath)};

        const ReadScope scope(*this, inPath, lock);
        StoredPacket stored = ReadPacket(inOpenPath, inAllowWrite);
        lock.lock();

        // A packet queued meanwhile is newer than what the file had.
        if (const auto found = mPending.find(inPath); found != mPending.end())
            return {found->second.mPacket, CanHandleFile(inPath)};
        if (stored.mNeedsWriteBack && !stored.mPacket.empty())
            QueueLocked(inPath, inOpenPath, stored.mPacket, {});
        return stored;
    }

    /// The release of a path ends a hold of the file that it led to at the hold, wherever it leads by then.
    void AcquireHold(const KRX::String& inPath)
    {
        // A path that is held already leads where it led at that hold, which needs no look at the disk.
        std::unique_lock lock(mMutex);
        std::optional<KRX::String> held = FindHeldKey(inPath);
        if (!held)
        {
            lock.unlock();
            KRX::String key = GetFileKey(inPath);
            lock.lock();
            held = FindHeldKey(inPath).value_or(std::move(key));
        }
        AcquireHoldLocked(*held, lock);
        auto& [heldKey, count] = mHeldPaths[inPath];
        heldKey = *held;
        ++count;
    }

    void ReleaseHold(const KRX::String& inPath)
    {
        const std::lock_guard lock(mMutex);
        const auto spelling = mHeldPaths.find(inPath);
        if (spelling == mHeldPaths.end())
            return;
        const KRX::String key = spelling->second.first;
        if (--spelling->second.second == 0)
            mHeldPaths.erase(spelling);
        ReleaseHoldLocked(key);
    }

    void Shutdown()
    {
        SetShuttingDown();
        mExecutor.Stop();
        RunPendingWrites();
        const auto deadline = std::chrono::steady_clock::now() + kShutdownPatience;
        while (!FinishShutdown(std::chrono::steady_clock::now() >= deadline))
        {
            std::this_thread::sleep_for(kShutdownRetryDelay);
            RunPendingWrites();
        }
    }

private:
    /// A read of one file, which holds it. The lock is released while the scope lives, and held when it ends.
    class ReadScope
    {
    public:
        ReadScope(Writer& ioWriter, const KRX::String& inPath, std::unique_lock<std::mutex>& ioLock)
            : mWriter(ioWriter), mPath(inPath), mLock(ioLock)
        {
            mWriter.AcquireHoldLocked(mPath, mLock);
            mWriter.mPathsBeingRead.insert(mPath);
            mLock.unlock();
        }

        ~ReadScope()
        {
            if (!mLock.owns_lock())
                mLock.lock();
            mWriter.mPathsBeingRead.erase(mPath);
            mWriter.mReadFinished.notify_all();
            mWriter.ReleaseHoldLocked(mPath);
        }

        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        Writer& mWriter;
        const KRX::String& mPath;
        std::unique_lock<std::mutex>& mLock;
    };

    std::optional<KRX::String> FindHeldKey(const KRX::String& inPath) const
    {
        const auto spelling = mHeldPaths.find(inPath);
        return spelling != mHeldPaths.end() ? std::optional(spelling->second.first) : std::nullopt;
    }

    void AcquireHoldLocked(const KRX::String& inPath, std::unique_lock<std::mutex>& ioLock)
    {
        mWriteFinished.wait(ioLock, [&] { return mPathBeingWritten != inPath; });
        ++mHolds[inPath];
        if (mPathBeingClosed == inPath)
            mPathBeingClosed.reset();
    }

    /// [mMutex held]
    void ReleaseHoldLocked(const KRX::String& inPath)
    {
        const auto hold = mHolds.find(inPath);
        if (hold == mHolds.end() || --hold->second > 0)
            return;
        mHolds.erase(hold);

        // Any file may be free now: an owner that refused to close one may have been in the call that just ended. A
        // job that the worker has in hand counts too: it may just have found the file held.
        if (!mPending.empty())
            ScheduleRun();
    }

    void QueueLocked(const KRX::String& inPath, const KRX::String& inOpenPath, KWK::BinaryData inPacket, WriteJob inJob)
    {
        PendingWrite& pending = mPending[inPath];
        if (pending.mJob)
            pending.mJob->Complete(kKRFailed);
        pending.mPacket = std::move(inPacket);
        pending.mJob = std::move(inJob);
        pending.mOpenPaths.insert(inOpenPath);
        pending.mPath = inOpenPath;
        ScheduleRun();
    }

    /// [mMutex held]
    void ScheduleRun()
    {
        if (mIsWorkerScheduled || mIsShuttingDown)
            return;
        mExecutor.Post([this] { RunPendingWrites(); });
        mIsWorkerScheduled = true;
    }

    void ScheduleRetry()
    {
        const std::lock_guard lock(mMutex);
        if (mPending.empty() || mIsShuttingDown)
            return;

        // Each run asks for a retry of its own, which overrides the earlier ones.
        mExecutor.Post(
            [this, number = ++mLatestRetry]
            {
                if (number == mLatestRetry)
                    RunPendingWrites();
            },
            kRetryDelay);
    }

    std::vector<KRX::String> BeginRun()
    {
        const std::lock_guard lock(mMutex);
        mIsWorkerScheduled = false;
        std::vector<KRX::String> paths;
        for (const auto& [path, pending] : mPending)
            paths.push_back(path);
        return paths;
    }

    /// [one thread at a time: the worker, or the one that shuts down after it has ended]
    void RunPendingWrites()
    {
        for (const KRX::String& path : BeginRun())
            Execute(path);
        ScheduleRetry();
    }

    void Execute(const KRX::String& inPath)
    {
        std::unique_lock lock(mMutex);
        if (!CloseFile(inPath, lock))
            return;

        PendingWrite& pending = mPending.at(inPath);
        const KWK::BinaryData packet = pending.mPacket;
        const KRX::String path = pending.mPath;
        WriteJob job = *std::exchange(pending.mJob, std::nullopt);
        mPathBeingWritten = inPath;
        lock.unlock();
        const Attempt attempt = WriteFile(path, packet, job);
        lock.lock();
        mPathBeingWritten.reset();
        mWriteFinished.notify_all();

        const bool isSuperseded = pending.mJob.has_value();
        if (attempt.mVerdict != Verdict::kFinished && !isSuperseded)
        {
            pending.mJob = std::move(job);
            return;
        }
        job.Complete(attempt.mResult);
        if (!isSuperseded)
            mPending.erase(inPath);
    }

    /// Whether, for as long as the lock now stays held, nobody holds the file or has it open.
    bool CloseFile(const KRX::String& inPath, std::unique_lock<std::mutex>& ioLock)
    {
        if (mHolds.contains(inPath))
            return false;

        mPathBeingClosed = inPath;
        std::set<KRX::String> paths = mPending.at(inPath).mOpenPaths;
        paths.insert(inPath);
        ioLock.unlock();
        KRX::Result result = kKRNoError;
        for (const KRX::String& path : paths)
        {
            if (const KRX::Result answer = KWK::FileManager::TryToCloseFileWithoutBlocking(path);
                KRX::ResultFailed(answer))
                result = answer;
        }
        ioLock.lock();

        // A holder that came meanwhile opened the file again, and leaves it open even if it has gone already.
        return std::exchange(mPathBeingClosed, std::nullopt) && KRX::ResultSucceeded(result);
    }

    void SetShuttingDown()
    {
        const std::lock_guard lock(mMutex);
        mIsShuttingDown = true;
    }

    /// False if writes are left and there is time for them.
    bool FinishShutdown(bool inIsTimeUp)
    {
        const std::lock_guard lock(mMutex);
        if (!mPending.empty() && !inIsTimeUp)
            return false;
        for (auto& [path, pending] : mPending)
            pending.mJob->Complete(kKRFailed);
        mPending.clear();
        mIsShuttingDown = false;
        return true;
    }

    /// Its thread starts with the first write, and ends at shut-down.
    zefkit::threads::AsyncExecutor mExecutor{"QLN::MetadataManager", 1};
    std::atomic<std::uint64_t> mLatestRetry = 0;

    std::mutex mMutex; ///< Guards all below. Paths are the files' keys, unless said otherwise.
    std::condition_variable mWriteFinished;
    std::condition_variable mReadFinished;
    std::map<KRX::String, PendingWrite> mPending;         ///< Only the thread that writes takes entries out.
    std::unordered_map<KRX::String, std::int32_t> mHolds; ///< By the files' keys.
    /// By the normalized paths that the holds came by: the key that each led to, and the holds.
    std::unordered_map<KRX::String, std::pair<KRX::String, std::int32_t>> mHeldPaths;
    std::optional<KRX::String> mPathBeingClosed; ///< Cleared by a hold on it.
    std::optional<KRX::String> mPathBeingWritten;
    std::set<KRX::String> mPathsBeingRead; ///< Each also has a hold.
    bool mIsWorkerScheduled = false;       ///< An immediate run is posted, and has not started.
    bool mIsShuttingDown = false;
};

void ReacquireFile(const KRX::String& inPath)
{
    if (const KRX::InterfaceRef<TWL::ITarnwell> tarnwell = TWL::GetTarnwell())
        tarnwell->GetFileService()->ReacquireFile(inPath);
}

} // namespace

KRX::Result QueueWrite(const KRX::String& inPath, KWK::BinaryData inPacket, bool inNotify, Completion inCompletion,
                       std::int32_t inMaxRetries)
try
{
    const KRX::String path = KRX::PathUtils::ToNormalizedPath(inPath);
    if (!CanHandleFile(path))
        return kKRFailed;
    Writer::Get().Queue(GetFileKey(path), path, std::move(inPacket), {std::move(inCompletion), inMaxRetries});
    if (inNotify)
        KRX::AsyncCallFromMainThread([path] { ReacquireFile(path); });
    return kKRNoError;
}
catch (const std::bad_alloc&)
{
    return kKROutOfMemory;
}
catch (const std::exception&)
{
    return kKRFailed;
}

void AcquireFileHold(const KRX::String& inNormalizedPath)
{
    Writer::Get().AcquireHold(inNormalizedPath);
}

void ReleaseFileHold(const KRX::String& inNormalizedPath)
{
    Writer::Get().ReleaseHold(inNormalizedPath);
}

KRX::Result ReadMetadataFromPath(const KRX::String& inPath, bool inAllowWrite, KWK::BinaryData& outPacket,
                                 bool& outWritable)
{
    const KRX::String path = KRX::PathUtils::ToNormalizedPath(inPath);
    StoredPacket newest = Writer::Get().Read(GetFileKey(path), path, inAllowWrite);
    outPacket = std::move(newest.mPacket);
    outWritable = newest.mIsWritable;
    return outPacket.empty() ? kKRFailed : kKRNoError;
}

void Shutdown()
{
    Writer::Get().Shutdown();
}
} // namespace QLN::MetadataManager
