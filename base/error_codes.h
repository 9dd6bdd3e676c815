// Error codes of commands and of the virtual machine.
//
// A command returns 0..999 (its result count), an error code of 1000..1511
// (the built-in codes below) or 1512 and above (codes registered at run time).
// -1 and -2 are reserved for the Gosub requests of the event dispatcher.
#pragma once

#include <cstdint>

typedef int32_t vlErrorCode;

enum vlBuiltinError : int32_t {
#define VL_ERROR(name, number, catalogId, text) name = number,
#include "base/error_codes.def"
#undef VL_ERROR
};

// First code handed out to errors registered at run time by plug-ins and scripts.
constexpr int32_t VL_FIRST_USER_ERROR = 1512;
// Result-count boundary: a command result at or above this is an error code.
constexpr int32_t VL_ERROR_BASE = 1000;
