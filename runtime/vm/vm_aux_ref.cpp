// References into a table (usually the registry), table counts, and the
// registry accessors.
#include <cstdio>
#include <cstring>

#include "runtime/vm/vm_api_index.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_table.h"
#include "runtime/vm/vm_valueops.h"

namespace {

void NeedRoom(vlVmState *state, int32_t n) {
    if (!VmCheckStack(state, n)) RaiseError(state, ERR_STACK);
}

// 1 and *count set when the table's field "n" reads as a number of 0 or
// more (a missing "n" reads as 0).
int32_t FieldCount(vlVmState *state, int32_t t, double *count) {
    VmPushStringNoGc(state, "n");
    VmRawGet(state, t);
    int32_t ok = 0;
    if (VmIsNumber(state, -1)) {
        double n = VmToNumber(state, -1);
        if (n >= 0) {
            *count = n;
            ok = 1;
        }
    }
    VmSetTop(state, -2);
    return ok;
}

// A count as an integer: truncated, limited to 0 .. INT32_MAX.
int32_t CountValue(double n) {
    if (!(n >= 0)) return 0;
    if (n >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(n);
}

}  // namespace

void GetCountTable(vlVmState *state) {
    NeedRoom(state, 3);
    VmRawGetIndex(state, VM_REGISTRY_INDEX, VM_REF_COUNTTABLE);
    if (VmType(state, -1) == VM_TTABLE) return;
    VmSetTop(state, -2);
    VmNewTable(state);
    VmPushCopy(state, -1);
    VmSetMetatable(state, -2);
    VmPushStringNoGc(state, "__mode");
    VmPushStringNoGc(state, "k");
    VmRawSet(state, -3);
    VmPushCopy(state, -1);
    VmRawSetIndex(state, VM_REGISTRY_INDEX, VM_REF_COUNTTABLE);
}

int32_t VmGetTableCount(vlVmState *state, int32_t tableIndex) {
    int32_t t = VmApiAbsIndex(state, tableIndex);
    NeedRoom(state, 4);
    double n;
    if (FieldCount(state, t, &n)) return CountValue(n);
    GetCountTable(state);
    VmPushCopy(state, t);
    VmRawGet(state, -2);
    if (VmType(state, -1) == VM_TNUMBER) {
        int32_t count = CountValue(VmToNumber(state, -1));
        VmSetTop(state, -3);
        return count;
    }
    VmSetTop(state, -3);
    // The run of non-nil entries from 1.
    int32_t count = 0;
    for (;;) {
        if (count == INT32_MAX) break;
        VmRawGetIndex(state, t, count + 1);
        bool present = VmType(state, -1) != VM_TNIL;
        VmSetTop(state, -2);
        if (!present) break;
        count++;
    }
    return count;
}

void VmSetTableCount(vlVmState *state, int32_t tableIndex, int32_t count) {
    int32_t t = VmApiAbsIndex(state, tableIndex);
    NeedRoom(state, 4);
    double n;
    if (FieldCount(state, t, &n)) {
        VmPushStringNoGc(state, "n");
        VmPushNumber(state, count);
        VmRawSet(state, t);
        return;
    }
    GetCountTable(state);
    VmPushCopy(state, t);
    VmPushNumber(state, count);
    VmRawSet(state, -3);
    VmSetTop(state, -2);
}

int32_t VmRef(vlVmState *state, int32_t tableIndex) {
    int32_t t = VmApiAbsIndex(state, tableIndex);
    VmApiNeed(state, 1, "VmRef without a value");
    if (VmType(state, -1) == VM_TNIL) {
        VmSetTop(state, -2);
        return VM_REF_NIL;
    }
    NeedRoom(state, 4);
    VmRawGetIndex(state, t, VM_REF_FREELIST);
    int32_t ref = VmType(state, -1) == VM_TNUMBER ? VmToInt32(VmToNumber(state, -1)) : 0;
    VmSetTop(state, -2);
    // Only VmUnref fills the free list, with references of 3 and above.
    if (ref >= VM_REF_FIRST) {
        VmRawGetIndex(state, t, ref);
        VmRawSetIndex(state, t, VM_REF_FREELIST);
    } else {
        int64_t next = int64_t(VmGetTableCount(state, t)) + 1;
        if (next > INT32_MAX) RaiseError(state, ERR_INTERNAL);
        ref = next < VM_REF_FIRST ? VM_REF_FIRST : static_cast<int32_t>(next);
        VmSetTableCount(state, t, ref);
    }
    VmRawSetIndex(state, t, ref);
    return ref;
}

void VmUnref(vlVmState *state, int32_t tableIndex, int32_t reference) {
    // -1 stands for nil; 0, 1 and 2 are the table's own keys.
    if (reference < VM_REF_FIRST) return;
    int32_t t = VmApiAbsIndex(state, tableIndex);
    NeedRoom(state, 2);
    VmRawGetIndex(state, t, VM_REF_FREELIST);
    VmRawSetIndex(state, t, reference);
    VmPushNumber(state, reference);
    VmRawSetIndex(state, t, VM_REF_FREELIST);
}

// ---- Registry accessors ---------------------------------------------------------

void SetRegistryNumber(vlVmState *state, const char *name, double number) {
    NeedRoom(state, 2);
    VmPushString(state, name);
    VmPushNumber(state, number);
    VmSetTable(state, VM_REGISTRY_INDEX);
}

void SetRegistryString(vlVmState *state, const char *name, const char *text) {
    NeedRoom(state, 2);
    VmPushString(state, name);
    VmPushString(state, text);
    VmSetTable(state, VM_REGISTRY_INDEX);
}

void SetRegistryUserdata(vlVmState *state, const char *name, void *pointer) {
    NeedRoom(state, 2);
    VmPushString(state, name);
    VmPushLightUserdata(state, pointer);
    VmSetTable(state, VM_REGISTRY_INDEX);
}

double GetRegistryNumber(vlVmState *state, const char *name) {
    NeedRoom(state, 1);
    VmPushString(state, name);
    VmGetTable(state, VM_REGISTRY_INDEX);
    double n = VmToNumber(state, -1);
    VmSetTop(state, -2);
    return n;
}

const char *GetRegistryString(vlVmState *state, const char *name) {
    // A number's text lives here: a string converted on the stack would lose
    // its only anchor when popped.
    static char numberText[VM_NUMBER_TEXT_SIZE];
    // Read in place, with no stack slot and no allocation: the final error
    // report asks for the script name on whatever stack the error left. A
    // name that was never interned is no key of the registry.
    const vlVmString *key = VmFindString(state, name, std::strlen(name));
    if (key == nullptr) return "";
    const vlVmValue *v = VmTableGetStr(VmTableOf(&state->global->registry), key);
    if (v->type == VM_TSTRING) {
        // Kept alive by the registry; the libraries store listed strings
        // there, and a buffered one whose text would need a copy reads "".
        const char *text = VmStringTextInPlace(VmStringOf(v));
        return text != nullptr ? text : "";
    }
    if (v->type != VM_TNUMBER) return "";
    VmFormatNumber(v->value.number, numberText);
    return numberText;
}

void *GetRegistryUserdata(vlVmState *state, const char *name) {
    NeedRoom(state, 1);
    VmPushString(state, name);
    VmGetTable(state, VM_REGISTRY_INDEX);
    void *p = VmToUserdata(state, -1);
    VmSetTop(state, -2);
    return p;
}
