/*
 * Binds the script names of the string commands to their native functions and hands them to the
 * shared registration code. The constant table pairs each name with its function and ends with a
 * null row, while a second, writable array of the same length provides the storage for the
 * registry. Registration passes both arrays on together with the library name.
 */
#include "libs/string/commands/string_library.h"

#include "libs/library_registration.h"
#include "libs/string/commands/string_commands.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

namespace {

// The command table, in its fixed order.
const vlVmCommand kStringCommands[] = {
    {"LowerStr", CmdLowerStr},       {"UpperStr", CmdUpperStr},     {"Val", CmdVal},
    {"StrStr", CmdStrStr},           {"UnrightStr", CmdUnrightStr}, {"UnleftStr", CmdUnleftStr},
    {"Chr", CmdChr},                 {"MidStr", CmdMidStr},         {"RightStr", CmdRightStr},
    {"LeftStr", CmdLeftStr},         {"FindStr", CmdFindStr},       {"AddStr", CmdAddStr},
    {"HexStr", CmdHexStr},           {"Asc", CmdAsc},               {"StrLen", CmdStrLen},
    {"ReplaceStr", CmdReplaceStr},   {"BinStr", CmdBinStr},         {"SplitStr", CmdSplitStr},
    {"PadNum", CmdPadNum},           {"StrToArray", CmdStrToArray}, {"TrimStr", CmdTrimStr},
    {"ToString", CmdToString},       {"ToNumber", CmdToNumber},     {"UnmidStr", CmdUnmidStr},
    {"CountStr", CmdCountStr},       {"InsertStr", CmdInsertStr},   {"RepeatStr", CmdRepeatStr},
    {"MD5Str", CmdMD5Str},           {"CRC32Str", CmdCRC32Str},     {"FormatStr", CmdFormatStr},
    {"PatternFindStr", CmdPatternFindStr}, {"PatternReplaceStr", CmdPatternReplaceStr},
    {"Eval", CmdEval},               {nullptr, nullptr},
};
// Counts the closing null row too: 33 commands give 34. Both arrays take their size from the
// table, so a new command must go before the null row and needs no other change here.
constexpr int32_t kStringCommandCount = sizeof kStringCommands / sizeof kStringCommands[0];

// The library registry keeps its own rows; they must live until shutdown.
vlCommandEntry gStringLibraryRows[kStringCommandCount];

}  // namespace

int32_t RegisterStringLibrary(vlVmState *state) {
    return RegisterLibraryCommands(state, "string", kStringCommands, gStringLibraryRows);
}
