// The searching commands of the string library: FindStr, CountStr,
// ReplaceStr and SplitStr.
#include "libs/library_buffer_sink.h"
#include "libs/string/commands/string_commands.h"
#include "libs/string/string_ops.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"

namespace {

struct SplitContext {
    vlVmState *state;
    int32_t count;
};

// Stores each piece at the next index of the table on the top.
vlErrorCode StorePiece(void *context, const char *bytes, size_t length) {
    SplitContext *c = static_cast<SplitContext *>(context);
    if (c->count == INT32_MAX) return ERR_MEM;
    VmPushBytes(c->state, bytes, length);
    VmRawSetIndex(c->state, -2, c->count++);
    return 0;
}

// FindStr and CountStr: the string, the text sought, the case switch
// (default on) and the start position (default 0, never negative); pushes
// the number that `search` gives for them.
using SearchBytes = int64_t (*)(const char *, size_t, const char *, size_t, int32_t, int64_t);
int32_t PushSearch(vlVmState *state, SearchBytes search) {
    CheckArgCount(state, 2, 4);
    size_t length = 0, subLength = 0;
    const char *s = GetArgString(state, 1, &length);
    const char *sub = GetArgString(state, 2, &subLength);
    const int32_t caseSensitive = GetArgIntegerOpt(state, 3, 1);
    const int32_t start = GetArgIntegerOpt(state, 4, 0);
    if (start < 0) return ERR_WRONGUSAGE;
    VmPushNumber(state, static_cast<double>(search(s, length, sub, subLength, caseSensitive, start)));
    return 1;
}

}  // namespace

int32_t CmdFindStr(vlVmState *state) { return PushSearch(state, FindBytes); }

int32_t CmdCountStr(vlVmState *state) { return PushSearch(state, CountBytes); }

int32_t CmdReplaceStr(vlVmState *state) {
    CheckArgCount(state, 3, 5);
    size_t length = 0, searchLength = 0, replaceLength = 0;
    const char *s = GetArgString(state, 1, &length);
    const char *search = GetArgString(state, 2, &searchLength);
    const char *replace = GetArgString(state, 3, &replaceLength);
    const int32_t caseSensitive = GetArgIntegerOpt(state, 4, 1);
    const int32_t start = GetArgIntegerOpt(state, 5, 0);
    if (start < 0) return ERR_WRONGUSAGE;
    vlVmBuffer buffer;
    VmBufferInit(state, &buffer);
    vlByteSink sink{&buffer, AddBytesToVmBuffer};
    ReplaceBytes(s, length, search, searchLength, replace, replaceLength, caseSensitive, start, &sink, nullptr);
    VmBufferPushResult(&buffer);
    return 1;
}

int32_t CmdSplitStr(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    size_t length = 0, separatorLength = 0;
    const char *s = GetArgString(state, 1, &length);
    const char *separator = GetArgString(state, 2, &separatorLength);
    if (separatorLength != 1) return ERR_WRONGUSAGE;
    VmNewTable(state);
    SplitContext context{state, 0};
    const vlErrorCode e = SplitBytes(s, length, separator[0], &context, StorePiece);
    if (e != 0) return e;
    VmPushNumber(state, context.count);
    return 2;
}
