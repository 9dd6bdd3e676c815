// The command library "string": 33 commands that measure, cut, search,
// convert and format strings, with pattern matching, Eval and FormatStr. It
// has no constants and no objects of its own.
#pragma once

#include <cstdint>

struct vlVmState;

// Enters the commands as global commands and registers the library as
// "string". Called once at start-up, first of the libraries: 0.
int32_t RegisterStringLibrary(vlVmState *state);
