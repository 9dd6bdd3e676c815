// The command library "dos": file objects, directories and file
// management, packed files, serialised tables and functions, with its
// constants and its object lists.
#pragma once

#include <cstdint>

struct vlVmState;

// Enters the commands as global commands, registers the library as "dos",
// enters the constants, registers the file and directory object lists and
// makes the metatable of the FileLines streams: 0 or ERR_MEM.
int32_t RegisterDosLibrary(vlVmState *state);

// At shutdown: closes and frees every file object, then every directory
// object.
void FreeDosObjects(vlVmState *state);
