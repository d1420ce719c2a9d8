#pragma once

#include "QLN/Inc/Importer/IImporterInstance.h"
#include "Src/Metadata/MetadataManager.h"

#include <vector>

namespace QLN
{
/// Keeps an instance's file open until the end of the scope, which must be on the thread that began it.
/// Check the result: a file that couldn't be opened isn't held.
class ScopedUnquiet
{
public:
    /// A null instance gives kKRUnspecifiedFailure.
    explicit ScopedUnquiet(KRX::InterfaceRef<IImporterInstance> inInstance, OpenHint inHint = OpenHint::kNone)
        : mInstance(std::move(inInstance)), mResult(mInstance ? mInstance->BeginUnquiet(inHint) : kKRUnspecifiedFailure)
    {
    }

    ScopedUnquiet(ScopedUnquiet&& ioOther) noexcept = default;

    ~ScopedUnquiet()
    {
        if (mInstance && !Failed())
            mInstance.Get()->EndUnquiet();
    }

    KRX::Result GetResult() const { return mResult; }
    bool Failed() const { return KRX::ResultFailed(mResult); }

private:
    KRX::InterfaceRef<IImporterInstance> mInstance;
    KRX::Result mResult;
};

/// Keeps the metadata writer off the instances' files until the end of the scope, after waiting for a write of one of
/// them that is under way. Take it before a lock that plug-in calls run under: nobody waits for the writer with an
/// instance's lock held, and the holds that are taken under the lock then never wait. It doesn't keep a file open, so
/// a thread that quiets an instance meanwhile isn't kept waiting.
class WriterHold
{
public:
    explicit WriterHold(const std::vector<KRX::InterfaceRef<IImporterInstance>>& inInstances)
    {
        for (const auto& instance : inInstances)
            mHolds.emplace_back(instance->GetNormalizedPath());
    }

    /// A null instance throws NullInterfaceException.
    explicit WriterHold(const KRX::InterfaceRef<IImporterInstance>& inInstance)
    {
        mHolds.emplace_back(inInstance->GetNormalizedPath());
    }

private:
    std::vector<MetadataManager::FileHold> mHolds;
};

/// A lock that plug-in calls run under, taken once the metadata writer is held off the instances' files (WriterHold),
/// for a call that needs no file held open.
class WriterHeldLock
{
public:
    /// The instance's own lock. A null instance throws NullInterfaceException.
    explicit WriterHeldLock(const KRX::InterfaceRef<IImporterInstance>& inInstance)
        : mWriterHold(inInstance), mLock(inInstance->GetLock())
    {
    }

    /// The lock that guards those instances.
    WriterHeldLock(const std::vector<KRX::InterfaceRef<IImporterInstance>>& inInstances, KRX::CriticalSection& ioLock)
        : mWriterHold(inInstances), mLock(ioLock)
    {
    }

private:
    // The writer is let go after the lock.
    const WriterHold mWriterHold;
    const KRX::AutoLock mLock;
};

/// What a plug-in call runs under: keeps the metadata writer off the files, takes the lock, then holds the files open.
///
///     const LockedUnquiet held(instance);
///     if (held.Failed())
///         return held.GetResult();
///
/// The writer is held off first (WriterHold), with no lock held.
class LockedUnquiet
{
public:
    /// One instance, under its own lock. A null instance throws NullInterfaceException.
    explicit LockedUnquiet(const KRX::InterfaceRef<IImporterInstance>& inInstance, OpenHint inHint = OpenHint::kNone)
        : mWriterHold(inInstance), mLock(inInstance->GetLock())
    {
        mHolds.emplace_back(inInstance, inHint);
    }

    /// The instances that the call gives, under that lock, up to the first whose file can't be opened. The call is
    /// asked again under the lock, so that the instances are those that the lock guards.
    template <class Instances>
    LockedUnquiet(const Instances& inInstances, KRX::CriticalSection& ioLock, OpenHint inHint = OpenHint::kNone)
        : mWriterHold(inInstances()), mLock(ioLock)
    {
        for (const auto& instance : inInstances())
            if (mHolds.emplace_back(instance, inHint).Failed())
                break;
    }

    KRX::Result GetResult() const { return mHolds.empty() ? kKRSuccess : mHolds.back().GetResult(); }
    bool Failed() const { return KRX::ResultFailed(GetResult()); }

    /// Lets go of the lock early. The files stay held.
    void Unlock() { mLock.unlock(); }

private:
    // They end in the reverse order: the writer is let go after the lock, since it would otherwise find the instance
    // locked, take it for busy, and put its write off.
    WriterHold mWriterHold;
    std::unique_lock<KRX::CriticalSection> mLock;
    std::vector<ScopedUnquiet> mHolds;
};
} // namespace QLN
