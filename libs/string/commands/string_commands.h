// The string library's command functions, in the order of its command
// table. Each reads its arguments through the accessors, pushes its
// results and returns their count, or returns an error code.
#pragma once

#include <cstdint>

struct vlVmState;

int32_t CmdLowerStr(vlVmState *state);
int32_t CmdUpperStr(vlVmState *state);
int32_t CmdVal(vlVmState *state);
int32_t CmdStrStr(vlVmState *state);
int32_t CmdUnrightStr(vlVmState *state);
int32_t CmdUnleftStr(vlVmState *state);
int32_t CmdChr(vlVmState *state);
int32_t CmdMidStr(vlVmState *state);
int32_t CmdRightStr(vlVmState *state);
int32_t CmdLeftStr(vlVmState *state);
int32_t CmdFindStr(vlVmState *state);
int32_t CmdAddStr(vlVmState *state);
int32_t CmdHexStr(vlVmState *state);
int32_t CmdAsc(vlVmState *state);
int32_t CmdStrLen(vlVmState *state);
int32_t CmdReplaceStr(vlVmState *state);
int32_t CmdBinStr(vlVmState *state);
int32_t CmdSplitStr(vlVmState *state);
int32_t CmdPadNum(vlVmState *state);
int32_t CmdStrToArray(vlVmState *state);
int32_t CmdTrimStr(vlVmState *state);
int32_t CmdToString(vlVmState *state);
int32_t CmdToNumber(vlVmState *state);
int32_t CmdUnmidStr(vlVmState *state);
int32_t CmdCountStr(vlVmState *state);
int32_t CmdInsertStr(vlVmState *state);
int32_t CmdRepeatStr(vlVmState *state);
int32_t CmdMD5Str(vlVmState *state);
int32_t CmdCRC32Str(vlVmState *state);
int32_t CmdFormatStr(vlVmState *state);
int32_t CmdPatternFindStr(vlVmState *state);
int32_t CmdPatternReplaceStr(vlVmState *state);
int32_t CmdEval(vlVmState *state);
