// Registration of command and constant tables, constant and label look-up,
// named metatables and metamethods.
#include "runtime/vm/vm_aux.h"

#include <cstring>

#include "base/latin1.h"
#include "runtime/vm/vm_api_index.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_error_location.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_valueops.h"

namespace {

// The name cut to 127 characters and lower-cased (Latin-1) in the buffer.
const char *LowerName(const char *name, char (&buffer)[VM_NAME_BUFFER_SIZE]) {
    size_t n = std::strlen(name);
    // One byte is kept for the terminator. Names that agree in their first 127 bytes therefore
    // become the same key, both when registered and when looked up.
    if (n > VM_NAME_BUFFER_SIZE - 1) n = VM_NAME_BUFFER_SIZE - 1;
    std::memcpy(buffer, name, n);
    buffer[n] = '\0';
    return LowerCaseInPlace(buffer);
}

// Room for n more values, or ERR_STACK.
void NeedRoom(vlVmState *state, int32_t n) {
    if (!VmCheckStack(state, n)) RaiseError(state, ERR_STACK);
}

// Pushes registry[name] through VmGetTable.
void PushRegistryField(vlVmState *state, const char *name) {
    // The name is replaced by its value, so exactly one value is added, nil when the key is
    // missing. Callers reserve the room first.
    VmPushStringNoGc(state, name);
    VmGetTable(state, VM_REGISTRY_INDEX);
}

}  // namespace

// ---- Registration -----------------------------------------------------------

void RegisterCommands(vlVmState *state, const char *libraryName, const vlVmCommand *rows, int32_t upvalueCount) {
    const int32_t n = upvalueCount;
    VmApiNeed(state, n, "RegisterCommands with fewer values than upvalues");
    // The loop needs the table, a name and n copies, which is n + 2 slots; creating the table
    // needs the table, its name and a copy, which is 3. n + 3 covers both.
    NeedRoom(state, n + 3);
    if (libraryName != nullptr) {
        VmPushString(state, libraryName);
        VmGetTable(state, VM_GLOBALS_INDEX);
        if (VmType(state, -1) == VM_TNIL) {
            VmSetTop(state, -2);
            VmNewTable(state);
            VmPushString(state, libraryName);
            // The copy is consumed by the store, which leaves the new table itself on top.
            VmPushCopy(state, -2);
            VmSetTable(state, VM_GLOBALS_INDEX);
        }
        // Moves the table below the upvalues, the layout that callers without a library name
        // supply themselves. With two upvalues, u1 u2 T becomes T u1 u2.
        VmInsert(state, -(n + 1));
    } else {
        VmApiNeed(state, n + 1, "RegisterCommands without a target table");
    }
    char name[VM_NAME_BUFFER_SIZE];
    for (const vlVmCommand *row = rows; row != nullptr && row->name != nullptr; row++) {
        VmPushString(state, LowerName(row->name, name));
        // The index stays constant because each push shifts the stack by one. With n = 2 the stack
        // is T u1 u2 name, where -3 is u1; after that copy, -3 is u2.
        for (int32_t i = 0; i < n; i++) VmPushCopy(state, -(n + 1));
        VmPushNativeClosure(state, row->function, n);
        // The closure has taken the n copies, leaving T, the n upvalues, name and closure, so T is
        // at -(n + 3), or -5 for two upvalues.
        VmSetTable(state, -(n + 3));
    }
    VmSetTop(state, -(n + 1));
}

void RegisterConstants(vlVmState *state, const vlVmConstant *rows, int32_t user) {
    const char *tableName = user ? VM_REG_USERCONSTANTS : VM_REG_CONSTANTS;
    NeedRoom(state, 4);
    PushRegistryField(state, tableName);
    // Any value that is not a table is replaced, not just nil, so the loop can rely on a table at
    // -3.
    if (VmType(state, -1) != VM_TTABLE) {
        VmSetTop(state, -2);
        VmNewTableNoGc(state);
        VmPushStringNoGc(state, tableName);
        VmPushCopy(state, -2);
        VmSetTable(state, VM_REGISTRY_INDEX);
    }
    char name[VM_NAME_BUFFER_SIZE];
    for (const vlVmConstant *row = rows; row != nullptr && row->name != nullptr; row++) {
        VmPushStringNoGc(state, LowerName(row->name, name));
        if (row->string != nullptr) VmPushStringNoGc(state, row->string);
        else VmPushNumber(state, row->number);
        // A repeated name, also one that differs only in case, overwrites the earlier row's value.
        VmSetTable(state, -3);
    }
    VmSetTop(state, -2);
}

int32_t FindConstantInTable(vlVmState *state, const char *tableName, const char *lowerName, const char **stringOut,
                            double *numberOut) {
    NeedRoom(state, 2);
    PushRegistryField(state, tableName);
    if (VmType(state, -1) != VM_TTABLE) {
        VmSetTop(state, -2);
        return 0;
    }
    VmPushString(state, lowerName);
    VmGetTable(state, -2);
    // Every type but nil counts as found. For a type other than number or string the outputs keep
    // what the caller put in them, so callers should initialise them.
    int32_t found = 1;
    switch (VmType(state, -1)) {
        case VM_TNIL: found = 0; break;
        case VM_TNUMBER:
            // The null string is how a caller tells a number from a string constant, as the return
            // value is 1 for both.
            if (stringOut != nullptr) *stringOut = nullptr;
            if (numberOut != nullptr) *numberOut = VmToNumber(state, -1);
            break;
        case VM_TSTRING:
            // The constants table keeps the string alive.
            if (stringOut != nullptr) *stringOut = VmToString(state, -1);
            break;
        default: break;
    }
    VmSetTop(state, -3);
    return found;
}

int32_t LookupConstant(vlVmState *state, const char *name, const char **stringOut, double *numberOut) {
    char lower[VM_NAME_BUFFER_SIZE];
    LowerName(name, lower);
    // The library table is searched first, so an applet constant of the same name is hidden by it.
    if (FindConstantInTable(state, VM_REG_CONSTANTS, lower, stringOut, numberOut)) return 1;
    return FindConstantInTable(state, VM_REG_USERCONSTANTS, lower, stringOut, numberOut);
}

int32_t FindLabel(vlVmState *state, const char *name) {
    char lower[VM_NAME_BUFFER_SIZE];
    LowerName(name, lower);
    NeedRoom(state, 2);
    PushRegistryField(state, VM_REG_LABELS);
    if (VmType(state, -1) != VM_TTABLE) {
        VmSetTop(state, -2);
        return -1;
    }
    VmPushString(state, lower);
    VmGetTable(state, -2);
    int32_t pc = -1;
    // Only a number that can be a program counter is one: NaN, negative
    // values and values beyond 32 bits (from a damaged applet) are no label.
    if (VmType(state, -1) == VM_TNUMBER) {
        double n = VmToNumber(state, -1);
        // The range is tested before the cast because converting a double outside the int32_t
        // range is undefined in C++. 12.9 gives 12, while 2147483648.0 leaves -1.
        if (n >= 0 && n < 2147483648.0) pc = static_cast<int32_t>(n);
    }
    VmSetTop(state, -3);
    return pc;
}

// ---- Named metatables and metamethods ------------------------------------------

int32_t VmNewNamedMetatable(vlVmState *state, const char *name) {
    NeedRoom(state, 3);
    PushRegistryField(state, name);
    // Whatever is already registered stays pushed, so both return values leave one value for the
    // caller to use or remove.
    if (VmType(state, -1) != VM_TNIL) return 0;
    VmSetTop(state, -2);
    VmNewTable(state);
    VmPushString(state, name);
    VmPushCopy(state, -2);
    VmSetTable(state, VM_REGISTRY_INDEX);
    // The reverse entry, from table to name, is what VmCheckUserdataType reads to identify a
    // userdata by its metatable.
    VmPushCopy(state, -1);
    VmPushString(state, name);
    VmSetTable(state, VM_REGISTRY_INDEX);
    return 1;
}

void VmGetNamedMetatable(vlVmState *state, const char *name) { PushRegistryField(state, name); }

void *VmCheckUserdataType(vlVmState *state, int32_t index, const char *name) {
    const vlVmValue *v = VmApiValue(state, index);
    if (v == nullptr || v->type != VM_TUSERDATA || name == nullptr) return nullptr;
    vlVmUserdata *u = VmUserdataOf(v);
    NeedRoom(state, 1);
    // The metatable itself serves as the key, and the look-up replaces it with the registered
    // name.
    VmSetTable(VmApiPushSlot(state), u->metatable);
    VmGetTable(state, VM_REGISTRY_INDEX);
    const vlVmValue *registered = state->top - 1;
    // The lengths are compared first, so memcmp never reads beyond the end of name. The comparison
    // must also finish before the pop below, as registered points into the stack.
    bool match = registered->type == VM_TSTRING && VmStringOf(registered)->length == std::strlen(name) &&
                 std::memcmp(VmStringBytes(VmStringOf(registered)), name, VmStringOf(registered)->length) == 0;
    VmSetTop(state, -2);
    return match ? VmUserdataPayload(u) : nullptr;
}

int32_t VmGetMetaField(vlVmState *state, int32_t index, const char *field) {
    NeedRoom(state, 2);
    if (!VmGetMetatable(state, index)) return 0;
    VmPushString(state, field);
    // The raw read ignores any metatable that the metatable itself has.
    VmRawGet(state, -2);
    if (VmType(state, -1) == VM_TNIL) {
        VmSetTop(state, -3);
        return 0;
    }
    // Takes out the metatable from under the field, so only the field's value remains.
    VmRemove(state, -2);
    return 1;
}

int32_t VmCallMeta(vlVmState *state, int32_t index, const char *field) {
    // The field pushed next would shift a relative index: -1 would then name the metamethod and
    // not the value it is called with.
    index = VmApiAbsIndex(state, index);
    if (!VmGetMetaField(state, index, field)) return 0;
    NeedRoom(state, 1);
    VmPushCopy(state, index);
    // The call consumes the function and its one argument and leaves one result, which becomes
    // this function's pushed value.
    int32_t code = VmCall(state, 1, 1);
    // A native metamethod's error code is handled like any command's.
    if (code != 0) RaiseCommandError(state, code);
    return 1;
}

// The comparison is exact, including case, and a null text or list gives -1, the same as no match.
int32_t FindStringIndex(const char *text, const char *const *list) {
    if (text == nullptr || list == nullptr) return -1;
    for (int32_t i = 0; list[i] != nullptr; i++)
        if (std::strcmp(list[i], text) == 0) return i;
    return -1;
}
