// What every command library's registration does: enter its command table
// as global commands and into the library registry, and enter its constant
// table into the machine's "constants". Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "libs/library_constants.h"

struct vlVmState;
struct vlVmCommand;
struct vlCommandEntry;

// Enters `commands` (ended by a row whose name is NULL) as global commands
// and registers them under the name `library`. `rows` has room for every
// row, the end row included; the library registry keeps it, so it lives
// until shutdown. 0 or ERR_MEM.
vlErrorCode RegisterLibraryCommands(vlVmState *state, const char *library, const vlVmCommand *commands,
                                    vlCommandEntry *rows);

// Enters every row of the table into the machine's "constants".
void RegisterLibraryConstants(vlVmState *state, const vlLibraryConstant *table);
