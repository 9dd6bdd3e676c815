// Running assembled listings in a fresh virtual machine (tests and vlasm --run).
#pragma once

#include "tools/vlasm/src/vlasm_listing.h"

// Runs the main function in a fresh state. Prints the final error code and
// its message to standard error when the run fails. Returns the process exit
// status: 0 when the main function ran to its end, 1 otherwise.
int VlasmRunMain(const vlAsmFunction& main, const char* sourceName);
