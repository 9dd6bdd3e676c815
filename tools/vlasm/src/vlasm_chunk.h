// Writing assembled listings as compiled chunk files (vlasm -o).
#pragma once

#include <string>

#include "base/error_codes.h"
#include "tools/vlasm/src/vlasm_listing.h"

// Builds the main function in a fresh machine and appends its chunk bytes
// (header and function records, as the machine's chunk writer lays them out)
// to *out. `sourceName` is the source of a main function without ".source".
// Returns 0, or the error code the build failed with (a main function that
// declares upvalues gives ERR_BADBYTECODE: a loaded chunk's main function
// gets none).
vlErrorCode VlasmWriteChunk(const vlAsmFunction &main, const char *sourceName, std::string *out);
