#pragma once

#include "KRXFoundation/Export.h"

#include <memory>
#include <mutex>

namespace KRX
{
/// A lock that the thread holding it may take again. It works with the standard lock guards.
class KRX_EXPORT CriticalSection
{
public:
    CriticalSection();
    ~CriticalSection();

    void lock();
    bool try_lock();
    void unlock();

private:
    // Out of line, because the thread library's headers would slow the compilation of nearly every file.
    struct Mutex;
    std::unique_ptr<Mutex> mMutex;
};

/// Holds a critical section until the end of the scope.
using AutoLock = std::lock_guard<CriticalSection>;
} // namespace KRX
