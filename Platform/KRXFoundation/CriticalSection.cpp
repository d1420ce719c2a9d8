/*
 * Forwards to a Boost recursive mutex, so a thread must unlock as often as it locked before
 * another can enter.
 */
#include "KRXFoundation/CriticalSection.h"

#include <boost/thread/recursive_mutex.hpp>

namespace KRX
{
struct CriticalSection::Mutex : boost::recursive_mutex
{
};

CriticalSection::CriticalSection() : mMutex(std::make_unique<Mutex>()) {}

// Defined here because unique_ptr needs the complete Mutex to delete it.
CriticalSection::~CriticalSection() = default;

void CriticalSection::lock()
{
    mMutex->lock();
}

bool CriticalSection::try_lock()
{
    return mMutex->try_lock();
}

void CriticalSection::unlock()
{
    mMutex->unlock();
}
} // namespace KRX
