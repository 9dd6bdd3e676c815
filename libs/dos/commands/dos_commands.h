// The dos library's commands that live outside the file-object and
// directory modules: packed files and serialised tables and functions.
#pragma once

#include <cstdint>

struct vlVmState;

int32_t CmdCompressFile(vlVmState *state);
int32_t CmdDecompressFile(vlVmState *state);

int32_t CmdWriteTable(vlVmState *state);
int32_t CmdReadTable(vlVmState *state);
int32_t CmdWriteFunction(vlVmState *state);
int32_t CmdReadFunction(vlVmState *state);
