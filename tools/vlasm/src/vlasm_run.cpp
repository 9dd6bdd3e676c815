#include "tools/vlasm/src/vlasm_run.h"

#include <cstdio>

// Filled by the interpreter's run support once the VM's call machinery exists.
int VlasmRunMain(const vlAsmFunction&, const char*) {
  std::fprintf(stderr, "vlasm: running listings needs the interpreter, which is not built yet\n");
  return 1;
}
