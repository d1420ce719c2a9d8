#pragma once

#include "KRXFoundation/CriticalSection.h"

namespace reelgate
{
/// Holds the process-wide lock around the movie framework, which bears one caller at a time, to the end of the scope.
/// The thread that has it may take it again.
class KRX_EXPORT Lock
{
public:
    Lock();

private:
    KRX::AutoLock mLock;
};
} // namespace reelgate
