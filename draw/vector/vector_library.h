// The command library "vectorgraphics" as far as it needs no vector
// plug-in: building, copying, appending and freeing paths and the path
// style. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;

// Resets the path style and registers the commands, the constants and
// gPathList: 0 or ERR_MEM.
vlErrorCode RegisterVectorGraphicsLibrary(vlVmState *state);
