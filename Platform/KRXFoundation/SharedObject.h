#pragma once

#include "KRXFoundation/CriticalSection.h"

#include <memory>
#include <utility>

namespace KRX
{
/// A record that threads share, and that can be reached only with its lock held. Each holder has a lock of its own,
/// which the thread that has it may take again. [any thread]
///
///     const String path = mData.Read()->mFilePath;   // locked for the statement
///     const auto data = mData.Write();               // locked for the scope
template <class Record>
class SharedObject
{
public:
    /// Holds the lock for as long as it lives.
    template <class View>
    class [[nodiscard]] Access
    {
    public:
        Access(CriticalSection& ioLock, View& ioRecord) : mLock(ioLock), mRecord(ioRecord) {}

        View& operator*() const { return mRecord; }
        View* operator->() const { return &mRecord; }

    private:
        AutoLock mLock;
        View& mRecord;
    };

    SharedObject() : mRecord(std::make_unique<Record>()) {}
    explicit SharedObject(Record inRecord) : mRecord(std::make_unique<Record>(std::move(inRecord))) {}

    Access<const Record> Read() const { return {mLock, *mRecord}; }
    Access<Record> Write() { return {mLock, *mRecord}; }

private:
    mutable CriticalSection mLock;
    const std::unique_ptr<Record> mRecord; ///< Apart, so that a holder's header need only name the record's type.
};
} // namespace KRX
