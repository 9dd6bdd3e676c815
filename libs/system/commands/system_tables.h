// The system library's table commands: RawGet, RawSet, RawEqual,
// GetMetaTable, SetMetaTable, Pairs, IPairs, CopyTable, GetConstant and
// GetCommandLine. Arrays are indexed from 0.
#pragma once

#include <cstdint>

struct vlVmState;

// Pushes a copy of the table at `source`: the same keys, nested tables
// copied (a table met again on its own path maps to the copy being made,
// one met twice elsewhere is copied twice), other values shared. Any depth
// is copied without recursion; out of memory raises ERR_MEM.
void CopyTableValue(vlVmState *state, int32_t source);

int32_t CmdRawGet(vlVmState *state);
int32_t CmdRawSet(vlVmState *state);
int32_t CmdRawEqual(vlVmState *state);
int32_t CmdGetMetaTable(vlVmState *state);
int32_t CmdSetMetaTable(vlVmState *state);
int32_t CmdPairs(vlVmState *state);
int32_t CmdIPairs(vlVmState *state);
int32_t CmdCopyTable(vlVmState *state);
int32_t CmdGetConstant(vlVmState *state);
int32_t CmdGetCommandLine(vlVmState *state);
