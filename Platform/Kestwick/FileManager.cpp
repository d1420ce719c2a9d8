#include "Kestwick/FileManager.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/PathUtils.h"
#include "KRXFoundation/WeakRef.h"
#include "zefkit/Contract.h"

#include <boost/container_hash/hash.hpp>

#include <sys/resource.h>

#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

namespace KWK::FileManager
{
namespace
{
/// The other half is left to the host, to plug-ins' further files, and to owners that are too busy to close.
std::size_t GetDefaultBudget()
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur / 2;
}

/// An owner and one of its file indices.
using Key = std::pair<const IOpenFileOwner*, std::uint32_t>;

/// All that it takes to ask for a handle once the lock is gone.
struct Ticket
{
    Key mKey;
    KRX::WeakRef<IOpenFileOwner> mOwner;
    std::uint64_t mSerial = 0; ///< Tells the handle from a later one with the same key.
};

/// The open handles. It calls no owner. [any thread]
class Books
{
public:
    void Add(Ticket inTicket, KRX::String inPath, std::size_t inCount)
    {
        const std::lock_guard lock(mMutex);
        Erase(inTicket.mKey);
        inTicket.mSerial = ++mLastSerial;

        Tickets& ofPath = mByPath[inPath];
        mHandles.emplace(inTicket.mKey, Handle{std::move(inPath), inCount, mByUse.insert(mByUse.end(), inTicket.mKey),
                                               ofPath.insert(ofPath.end(), inTicket)});
        mOpenCount += inCount;
    }

    void Touch(const Key& inKey)
    {
        const std::lock_guard lock(mMutex);
        if (const auto found = mHandles.find(inKey); found != mHandles.end())
            mByUse.splice(mByUse.end(), mByUse, found->second.mUse);
    }

    void Remove(const Key& inKey)
    {
        const std::lock_guard lock(mMutex);
        Erase(inKey);
    }

    /// Leaves a handle that its owner has opened anew since the ticket was taken.
    void RemoveClosed(const Ticket& inTicket)
    {
        const std::lock_guard lock(mMutex);
        const auto found = mHandles.find(inTicket.mKey);
        if (found != mHandles.end() && found->second.mTicket->mSerial == inTicket.mSerial)
            Erase(inTicket.mKey);
    }

    /// Over the budget, the least recently used handle but the spared one. It goes to the back of the line, so that it
    /// is not the next to be asked again, by this thread or by another.
    std::optional<Ticket> ChooseVictim(const Key& inSpared)
    {
        const std::lock_guard lock(mMutex);
        auto oldest = mByUse.begin();
        if (oldest != mByUse.end() && *oldest == inSpared)
            ++oldest;
        if (oldest == mByUse.end() || mOpenCount <= mBudget)
            return std::nullopt;
        mByUse.splice(mByUse.end(), mByUse, oldest);
        return *mHandles.at(*oldest).mTicket;
    }

    std::vector<Ticket> FindByPath(const KRX::String& inPath)
    {
        const std::lock_guard lock(mMutex);
        const auto found = mByPath.find(inPath);
        return found == mByPath.end() ? std::vector<Ticket>() : std::vector(found->second.begin(), found->second.end());
    }

    void SetBudget(std::size_t inFileCount) { mBudget = inFileCount; }
    std::size_t GetBudget() const { return mBudget; }
    std::size_t GetOpenCount() const { return mOpenCount; }

private:
    using Tickets = std::list<Ticket>;

    struct Handle
    {
        KRX::String mPath;
        std::size_t mCount = 0;
        std::list<Key>::iterator mUse; ///< In mByUse.
        Tickets::iterator mTicket;     ///< In mByPath.
    };

    /// Needs the lock.
    void Erase(const Key& inKey)
    {
        const auto filed = mHandles.extract(inKey);
        if (!filed)
            return;
        const Handle& handle = filed.mapped();
        mOpenCount -= handle.mCount;
        mByUse.erase(handle.mUse);

        const auto ofPath = mByPath.find(handle.mPath);
        ofPath->second.erase(handle.mTicket);
        if (ofPath->second.empty())
            mByPath.erase(ofPath);
    }

    std::atomic<std::size_t> mBudget = GetDefaultBudget();
    std::atomic<std::size_t> mOpenCount = 0; ///< Changes only under mMutex.

    std::mutex mMutex; ///< Guards all that follows.
    std::unordered_map<Key, Handle, boost::hash<Key>> mHandles;
    std::unordered_map<KRX::String, Tickets> mByPath;
    std::list<Key> mByUse; ///< The least recently used comes first.
    std::uint64_t mLastSerial = 0;
};

Books& GetBooks()
{
    static KRX::Immortal<Books> sBooks;
    return *sBooks;
}

/// An owner whose last reference has gone closes its files by itself.
KRX::Result AskToClose(const Ticket& inTicket)
{
    const KRX::InterfaceRef<IOpenFileOwner> owner = inTicket.mOwner.Lock();
    const KRX::Result result = owner ? owner->CloseOpenFile(inTicket.mKey.second) : kKRNoError;
    if (KRX::ResultSucceeded(result))
        GetBooks().RemoveClosed(inTicket);
    return result;
}

void CloseOverBudget(const Key& inSpared)
{
    // With many owners busy, the next registration goes on where this one gives up.
    constexpr std::size_t kMaxRefusals = 32;
    for (std::size_t refusals = 0; refusals < std::min(kMaxRefusals, GetOpenFileCount());)
    {
        const std::optional<Ticket> victim = GetBooks().ChooseVictim(inSpared);
        if (!victim)
            return;
        if (KRX::ResultFailed(AskToClose(*victim)))
            ++refusals;
    }
}
} // namespace

void RegisterOpenFile(IOpenFileOwner& ioOwner, KRX::StringView inPath, std::uint32_t inFileIndex, std::size_t inCount)
{
    zefkit::Require(static_cast<bool>(KRX::Query<KRX::IWeakReferenceCapable>(&ioOwner)),
                    "the owner can be held weakly");
    const Key key{&ioOwner, inFileIndex};
    GetBooks().Add({key, KRX::WeakRef(&ioOwner)}, KRX::PathUtils::ToNormalizedPath(inPath), inCount);
    CloseOverBudget(key);
}

void TouchOpenFile(const IOpenFileOwner& inOwner, std::uint32_t inFileIndex) noexcept
{
    GetBooks().Touch({&inOwner, inFileIndex});
}

void UnregisterOpenFile(const IOpenFileOwner& inOwner, std::uint32_t inFileIndex) noexcept
{
    GetBooks().Remove({&inOwner, inFileIndex});
}

KRX::Result TryToCloseFileWithoutBlocking(KRX::StringView inPath)
{
    KRX::Result firstRefusal = kKRNoError;
    for (const Ticket& ticket : GetBooks().FindByPath(KRX::PathUtils::ToNormalizedPath(inPath)))
    {
        const KRX::Result result = AskToClose(ticket);
        if (KRX::ResultFailed(result) && firstRefusal == kKRNoError)
            firstRefusal = result;
    }
    return firstRefusal;
}

void SetBudget(std::size_t inFileCount)
{
    GetBooks().SetBudget(inFileCount);
    CloseOverBudget({});
}

std::size_t GetBudget()
{
    return GetBooks().GetBudget();
}

std::size_t GetOpenFileCount()
{
    return GetBooks().GetOpenCount();
}
} // namespace KWK::FileManager
