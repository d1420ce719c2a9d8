#include "Tests/Support/Faults.h"

#define UNSANITIZED __attribute__((noinline, no_sanitize("address", "thread", "undefined")))

namespace Testing
{
namespace
{
// Volatile, so that the compiler can't see what is coming.
std::int32_t* volatile sNull = nullptr;
volatile std::int32_t sZero = 0;
} // namespace

UNSANITIZED std::int32_t WriteThroughNull()
{
    return *sNull = 0;
}

UNSANITIZED std::int32_t DivideByZero()
{
    return sZero / sZero;
}

UNSANITIZED std::int32_t OverflowStack()
{
    volatile char room[1024];
    room[0] = 0;
    return sZero == 0 ? OverflowStack() + room[0] : 0;
}

UNSANITIZED std::int32_t RunIllegalInstruction()
{
    __builtin_trap();
}
} // namespace Testing
