// The command library "math": 48 commands of arithmetic, rounding,
// trigonometry, logarithms, random numbers and 32-bit integer bit
// operations, and the constant PI. It has no objects.
#pragma once

#include <cstdint>

struct vlVmState;

// Enters the commands as global commands, registers the library as "math",
// enters PI and seeds libc's random generators (srand, srand48) with the
// current time in seconds: 0, or ERR_MEM.
int32_t RegisterMathLibrary(vlVmState *state);
