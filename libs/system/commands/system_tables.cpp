// The system library's table commands: raw access, metatables, iteration,
// copying, constants and the command line.
#include "libs/system/commands/system_tables.h"

#include "base/error_codes.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/core/settings.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Pushes an empty table with the room of the table at the index.
void NewTableLike(vlVmState *state, int32_t index) {
    int32_t arraySize = 0, fields = 0;
    VmGetTableRoom(state, index, &arraySize, &fields);
    VmNewTableSized(state, arraySize, fields);
}

// Pushes the value's metatable and its "__metatable" field (which protects
// it); false, with nothing pushed, when the value has no metatable.
bool PushMetatableGuard(vlVmState *state, int32_t index) {
    if (!VmGetMetatable(state, index)) return false;
    VmPushString(state, "__metatable");
    VmRawGet(state, -2);
    return true;
}

void PushGlobal(vlVmState *state, const char *name) {
    VmPushString(state, name);
    VmGetTable(state, VM_GLOBALS_INDEX);
}

}  // namespace

void CopyTableValue(vlVmState *state, int32_t source) {
    if (source < 0) source = VmGetTop(state) + 1 + source;
    VmCheckStack(state, 10);
    // The copy of the table at `source` is made without recursion: the
    // table being copied, its copy and the key reached lie in three slots;
    // the frames of the tables above it wait in `frames` (source, copy and
    // key at 3d + 1 .. 3d + 3 for depth d), and `ancestors` maps each source
    // table on the current path to its copy, so that a table nested in
    // itself maps to the copy being made. Every copy is stored in its
    // parent's copy before it is filled, so all are reachable from the root.
    NewTableLike(state, source);
    const int32_t root = VmGetTop(state);
    VmNewTable(state);
    const int32_t frames = root + 1;
    VmNewTable(state);
    const int32_t ancestors = root + 2;
    VmPushCopy(state, source);
    const int32_t src = root + 3;
    VmPushCopy(state, root);
    const int32_t dst = root + 4;
    VmPushNil(state);
    const int32_t key = root + 5;
    VmPushCopy(state, src);
    VmPushCopy(state, dst);
    VmRawSet(state, ancestors);
    int32_t depth = 0;
    for (;;) {
        VmPushCopy(state, key);
        if (VmNext(state, src) != 0) {  // key, value
            VmPushCopy(state, -2);
            VmReplace(state, key);
            if (VmType(state, -1) != VM_TTABLE) {
                VmRawSet(state, dst);
                continue;
            }
            VmPushCopy(state, -1);
            VmRawGet(state, ancestors);
            if (VmType(state, -1) != VM_TNIL) {  // key, value, its copy
                VmRemove(state, -2);
                VmRawSet(state, dst);
                continue;
            }
            VmSetTop(state, -2);
            VmPushCopy(state, src);
            VmRawSetIndex(state, frames, 3 * depth + 1);
            VmPushCopy(state, dst);
            VmRawSetIndex(state, frames, 3 * depth + 2);
            VmPushCopy(state, key);
            VmRawSetIndex(state, frames, 3 * depth + 3);
            depth++;
            NewTableLike(state, -1);  // key, value, copy
            VmPushCopy(state, -3);
            VmPushCopy(state, -2);
            VmRawSet(state, dst);
            VmReplace(state, dst);
            VmReplace(state, src);
            VmSetTop(state, -2);
            VmPushNil(state);
            VmReplace(state, key);
            VmPushCopy(state, src);
            VmPushCopy(state, dst);
            VmRawSet(state, ancestors);
            continue;
        }
        // This table is done and no longer an ancestor.
        VmPushCopy(state, src);
        VmPushNil(state);
        VmRawSet(state, ancestors);
        if (depth == 0) break;
        depth--;
        VmRawGetIndex(state, frames, 3 * depth + 1);
        VmReplace(state, src);
        VmRawGetIndex(state, frames, 3 * depth + 2);
        VmReplace(state, dst);
        VmRawGetIndex(state, frames, 3 * depth + 3);
        VmReplace(state, key);
        for (int32_t i = 1; i <= 3; i++) {
            VmPushNil(state);
            VmRawSetIndex(state, frames, 3 * depth + i);
        }
    }
    VmSetTop(state, root);
}

int32_t CmdRawGet(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    CheckArgTable(state, 1);
    VmPushCopy(state, 2);
    VmRawGet(state, 1);
    return 1;
}

int32_t CmdRawSet(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    CheckArgTable(state, 1);
    VmPushCopy(state, 2);
    VmPushCopy(state, 3);
    VmRawSet(state, 1);
    VmPushCopy(state, 1);
    return 1;
}

int32_t CmdRawEqual(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    VmPushNumber(state, VmRawEqual(state, 1, 2) ? 1 : 0);
    return 1;
}

int32_t CmdGetMetaTable(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    if (!PushMetatableGuard(state, 1)) {
        VmPushNil(state);
        return 1;
    }
    if (VmType(state, -1) == VM_TNIL) VmSetTop(state, -2);
    return 1;
}

int32_t CmdSetMetaTable(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    CheckArgTable(state, 1);
    const int32_t type = VmType(state, 2);
    if (type != VM_TNIL && type != VM_TTABLE) return ERR_TABLEORNIL;
    if (PushMetatableGuard(state, 1)) {
        const bool isProtected = VmType(state, -1) != VM_TNIL;
        VmSetTop(state, -3);
        if (isProtected) return ERR_PROTMETATABLE;
    }
    VmPushCopy(state, 2);
    VmSetMetatable(state, 1);
    VmPushCopy(state, 1);
    return 1;
}

int32_t CmdPairs(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    CheckArgTable(state, 1);
    PushGlobal(state, "nextitem");
    VmPushCopy(state, 1);
    VmPushNil(state);
    return 3;
}

int32_t CmdIPairs(vlVmState *state) {
    const int32_t count = VmGetTop(CheckArgCount(state, 1, 2));
    CheckArgTable(state, 1);
    if (count < 2) {
        PushGlobal(state, "ipairs");
        VmPushCopy(state, 1);
        VmPushNumber(state, -1);
        return 3;
    }
    const int32_t next = GetArgInteger(state, 2) + 1;
    VmRawGetIndex(state, 1, next);
    if (VmType(state, -1) == VM_TNIL) return 0;
    VmPushNumber(state, next);
    VmInsert(state, -2);
    return 2;
}

int32_t CmdCopyTable(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    CheckArgTable(state, 1);
    CopyTableValue(state, 1);
    return 1;
}

int32_t CmdGetConstant(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const char *name = GetArgString(state, 1, nullptr);
    int32_t length = 0;
    const char *text = nullptr;
    double number = 0;
    const vlErrorCode e = LookupConstantRef(state, name, &length, &text, &number);
    if (e != 0) return e;
    if (text != nullptr) VmPushString(state, text);
    else VmPushNumber(state, number);
    return 1;
}

int32_t CmdGetCommandLine(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    VmNewTable(state);
    int32_t count = 0;
    const vlRunSettings *settings = GetRunSettings(state);
    for (const vlUserArgument *u = settings ? settings->userArguments : nullptr; u != nullptr; u = u->next) {
        VmNewTableSized(state, 0, 2);
        SetFieldString(state, "arg", u->name);
        SetFieldString(state, "param", u->value != nullptr ? u->value : "");
        VmRawSetIndex(state, -2, count++);
    }
    VmPushNumber(state, count);
    VmPushNumber(state, 1);
    return 3;
}
