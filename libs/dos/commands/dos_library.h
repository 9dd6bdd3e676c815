// The command library "dos": file objects, directories and file
// management, packed files, serialised tables and functions, virtual
// files, the environment, programs, checksums, patches, copying and
// deleting, with its constants and its object lists.
#pragma once

#include <cstdint>

struct vlVmState;

// Enters the commands as global commands, registers the library as "dos",
// enters the constants, registers the file and directory object lists and
// makes the metatable of the FileLines streams: 0 or ERR_MEM.
int32_t RegisterDosLibrary(vlVmState *state);

// At shutdown: closes and frees every file object, deletes the temporary
// files (names handed out and copies of linked programs), frees every
// directory object and releases the virtual files made from strings.
void FreeDosObjects(vlVmState *state);
