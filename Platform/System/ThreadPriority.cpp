#include "System/ThreadPriority.h"

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace System
{
namespace
{
thread_local ThreadPriority sPriority = ThreadPriority::kNormal;

/// The scheduler knows niceness, which is the lower the more a thread may run. Normal is what the process was given.
int ToNiceness(ThreadPriority inPriority)
{
    constexpr int kNicenessPerStep = 5;
    static const int sNormal = getpriority(PRIO_PROCESS, getpid());
    return std::clamp(sNormal - kNicenessPerStep * static_cast<int>(inPriority), PRIO_MIN, PRIO_MAX - 1);
}

/// Any thread may become nicer, but the way back takes a limit that allows it, or a privilege.
bool MayReturnTo(int inNiceness)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur >= static_cast<rlim_t>(PRIO_MAX - inNiceness))
        return true;

    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> capabilities{};
    return syscall(SYS_capget, &header, capabilities.data()) == 0 &&
           (capabilities[CAP_TO_INDEX(CAP_SYS_NICE)].effective & CAP_TO_MASK(CAP_SYS_NICE)) != 0;
}
} // namespace

ThreadPriority GetThreadPriority()
{
    return sPriority;
}

void SetThreadPriority(ThreadPriority inPriority)
{
    if (inPriority == sPriority)
        return;
    sPriority = inPriority;

    // A raise that the system refuses changes nothing, so only a lowering needs asking first.
    if (inPriority >= ThreadPriority::kNormal || MayReturnTo(ToNiceness(ThreadPriority::kNormal)))
        setpriority(PRIO_PROCESS, gettid(), ToNiceness(inPriority));
}
} // namespace System
