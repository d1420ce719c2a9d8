#pragma once

#include <cstdint>

/// What a broken plug-in does. The processor has to notice each of them, so no sanitizer looks at them first.
namespace Testing
{
std::int32_t WriteThroughNull();
std::int32_t DivideByZero();
std::int32_t OverflowStack();
std::int32_t RunIllegalInstruction();
} // namespace Testing
