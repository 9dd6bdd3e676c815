// Seam of the constant export, which walks the virtual machine's registry
// table "constants"; the run-time tags' owner defines it with the command
// libraries' constants.
#include "runtime/core/startup_seams.h"

void ExportConstantNames(vlVmState *, const char *) {
    // Filled with the registry's constant table; no constant is registered
    // before the command libraries are, so the file is not written.
}
