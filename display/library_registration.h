// The registration shared by the display subsystem's command libraries.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

// Enters the commands (a table ended by a NULL row, `count` rows with it)
// as global commands and registers the library under its name with the
// same rows, copied into `entries`, which live until shutdown: 0 or ERR_MEM.
vlErrorCode RegisterLibraryCommands(vlVmState *state, const vlVmCommand *commands, vlCommandEntry *entries,
                                    int32_t count, const char *name);
