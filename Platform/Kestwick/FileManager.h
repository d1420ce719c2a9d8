#pragma once

#include "KRXFoundation/Unknown.h"

namespace KWK
{
/// Somebody with open files that can be closed now and opened again later. The manager holds it weakly, so its class
/// must also list KRX::IWeakReferenceCapable.
class IOpenFileOwner : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"33F8BC1F-92D1-4545-94D0-CC7FDBE32328"};

    /// Closes that handle, unregisters it and answers success; a failure if the owner is busy or the index isn't its
    /// own. It must only try its lock, never wait. [any thread, also one that is inside this owner]
    virtual KRX::Result CloseOpenFile(std::uint32_t inFileIndex) = 0;
};

/// Keeps the open files of the process within a budget. It calls owners with no lock of its own held, and never one
/// whose last reference has gone. No operation takes longer for there being more owners. [any thread]
namespace FileManager
{
/// Accounts a handle that stands for inCount open files, in place of any with that owner and index. Over the budget, it
/// then asks the least recently used handles to close, on this thread; never this one.
KRX_EXPORT void RegisterOpenFile(IOpenFileOwner& ioOwner, KRX::StringView inPath, std::uint32_t inFileIndex,
                                 std::size_t inCount);

/// These two call nobody, ignore a handle that isn't registered, and work from the owner's destructor.
KRX_EXPORT void TouchOpenFile(const IOpenFileOwner& inOwner, std::uint32_t inFileIndex) noexcept;
KRX_EXPORT void UnregisterOpenFile(const IOpenFileOwner& inOwner, std::uint32_t inFileIndex) noexcept;

/// Asks every handle on that path to close. Answers the first refusal, or kKRNoError.
KRX_EXPORT KRX::Result TryToCloseFileWithoutBlocking(KRX::StringView inPath);

/// Asks at once for what no longer fits. At first the budget is half of the files that the process may have open.
KRX_EXPORT void SetBudget(std::size_t inFileCount);
KRX_EXPORT std::size_t GetBudget();
KRX_EXPORT std::size_t GetOpenFileCount();
} // namespace FileManager
} // namespace KWK
