#include "Socketry/GuardedCall.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <sys/mman.h>

namespace QLN
{
namespace
{
/// Where a guarded call goes on after a fault.
struct Guard
{
    sigjmp_buf mLanding;
    sigset_t mSignalMask; ///< The thread's at the fault.
};

// The handler reads this, and the other models of thread-local storage may allocate on a thread's first use.
[[gnu::tls_model("initial-exec")]] constinit thread_local std::atomic<Guard*> sInnermostGuard = nullptr;

struct FaultSignal
{
    int mNumber = 0;
    struct sigaction mPrevious = {};
};

/// Written once, before the handler is installed.
constinit std::array<FaultSignal, 4> sFaultSignals{{{SIGSEGV}, {SIGBUS}, {SIGFPE}, {SIGILL}}};

/// Whether the thread's own instruction caused the signal, as opposed to somebody's sending it.
bool IsFault(const siginfo_t& inInfo)
{
    return inInfo.si_code > 0;
}

void PassOn(int inSignal, siginfo_t* inInfo, void* inContext)
{
    const struct sigaction& previous = std::ranges::find(sFaultSignals, inSignal, &FaultSignal::mNumber)->mPrevious;
    if (previous.sa_handler == SIG_IGN && !IsFault(*inInfo))
        return;

    const bool hasHandler = previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN;
    if (!hasHandler || (previous.sa_flags & SA_RESETHAND) != 0)
        std::signal(inSignal, SIG_DFL);

    if (hasHandler && (previous.sa_flags & SA_SIGINFO) != 0)
        previous.sa_sigaction(inSignal, inInfo, inContext);
    else if (hasHandler)
        previous.sa_handler(inSignal);
    else if (!IsFault(*inInfo)) // A fault comes again by itself, and the process ends at the guilty instruction.
        std::raise(inSignal);
}

void HandleSignal(int inSignal, siginfo_t* inInfo, void* inContext)
{
    Guard* const guard = sInnermostGuard.load(std::memory_order_relaxed);
    if (guard == nullptr || !IsFault(*inInfo))
        return PassOn(inSignal, inInfo, inContext);
    guard->mSignalMask = static_cast<const ucontext_t*>(inContext)->uc_sigmask;
    siglongjmp(guard->mLanding, 1);
}

bool InstallHandler()
{
    struct sigaction action = {};
    action.sa_sigaction = HandleSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (FaultSignal& fault : sFaultSignals)
    {
        sigaction(fault.mNumber, nullptr, &fault.mPrevious);
        sigaction(fault.mNumber, &action, nullptr);
    }
    return true;
}

/// Room for the handler when the thread's own stack is full. A thread that has such a stack keeps it.
class AlternateStack
{
public:
    AlternateStack()
    {
        if ((GetCurrent().ss_flags & SS_DISABLE) == 0)
            return;
        mMemory = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        const stack_t stack{.ss_sp = mMemory, .ss_flags = 0, .ss_size = kSize};
        if (mMemory != MAP_FAILED)
            sigaltstack(&stack, nullptr);
    }

    ~AlternateStack()
    {
        if (mMemory == MAP_FAILED)
            return;
        const stack_t none{.ss_sp = nullptr, .ss_flags = SS_DISABLE, .ss_size = 0};
        if (GetCurrent().ss_sp != mMemory || sigaltstack(&none, nullptr) == 0)
            munmap(mMemory, kSize);
    }

    AlternateStack(const AlternateStack&) = delete;
    AlternateStack& operator=(const AlternateStack&) = delete;

private:
    /// Enough for a crash reporter that a fault is passed on to. Pages that aren't touched cost nothing.
    static constexpr std::size_t kSize = std::size_t{256} * 1024;

    static stack_t GetCurrent()
    {
        stack_t current{};
        sigaltstack(nullptr, &current);
        return current;
    }

    void* mMemory = MAP_FAILED;
};

/// Makes the outer call's guard the innermost again, on every way out.
class GuardScope
{
public:
    GuardScope() = default;
    ~GuardScope() { Enter(mOuter); }

    GuardScope(const GuardScope&) = delete;
    GuardScope& operator=(const GuardScope&) = delete;

    static void Enter(Guard* inGuard) { sInnermostGuard.store(inGuard, std::memory_order_release); }

private:
    Guard* const mOuter = sInnermostGuard.load(std::memory_order_relaxed);
};
} // namespace

std::int32_t Detail::CallPluginGuarded(std::int32_t (*inCall)(const void*), const void* inArgument)
{
    [[maybe_unused]] static const bool sIsInstalled = InstallHandler();
    thread_local const AlternateStack sStack;

    Guard guard;
    const GuardScope scope;
    // Saving the signal mask here would cost every call a system call; the handler knows it anyway.
    if (sigsetjmp(guard.mLanding, 0) != 0)
    {
        pthread_sigmask(SIG_SETMASK, &guard.mSignalMask, nullptr);
        return kImportResultGeneralFailure;
    }
    GuardScope::Enter(&guard);
    return inCall(inArgument);
}
} // namespace QLN
