#pragma once

#include "QLN/Inc/Importer/IImporterInstance.h"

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

/// What a plug-in call runs under: takes the instance's lock, then holds its file open.
///
///     const LockedUnquiet held(instance);
///     if (held.Failed())
///         return held.GetResult();
class LockedUnquiet
{
public:
    /// A null instance throws NullInterfaceException.
    explicit LockedUnquiet(const KRX::InterfaceRef<IImporterInstance>& inInstance, OpenHint inHint = OpenHint::kNone)
        : LockedUnquiet(std::unique_lock(inInstance->GetLock()), inInstance, inHint)
    {
    }

    KRX::Result GetResult() const { return mUnquiet.GetResult(); }
    bool Failed() const { return mUnquiet.Failed(); }

    /// Lets go of the lock early. The file stays held.
    void Unlock() { mLock.unlock(); }

private:
    LockedUnquiet(std::unique_lock<KRX::CriticalSection> inLock, const KRX::InterfaceRef<IImporterInstance>& inInstance,
                  OpenHint inHint)
        : mUnquiet(inInstance, inHint), mLock(std::move(inLock))
    {
    }

    // The lock goes first. The end of the hold wakes the metadata writer, which would otherwise find the instance
    // locked, take it for busy, and put its write off.
    ScopedUnquiet mUnquiet;
    std::unique_lock<KRX::CriticalSection> mLock;
};
} // namespace QLN
