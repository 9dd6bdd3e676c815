// Seam of the constant export, which walks the virtual machine's registry
// table "constants"; the run-time tags' owner defines it with the command
// libraries' constants.
#include "runtime/core/runtime_tags.h"
#include "runtime/core/startup_seams.h"

void ExportConstantNames(vlVmState *state, const char *fileName) { WriteConstantNames(state, fileName); }
