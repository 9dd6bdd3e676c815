// Argument, field and callback-result readers. These run for every command
// argument: they read the slot directly and allocate nothing beyond the
// in-place conversion of a number to its string.
#include <cstring>

#include "base/run_globals.h"
#include "runtime/vm/vm_api_index.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_gc.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_valueops.h"

namespace {

// The index is recorded before the raise because RaiseError does not come back. Since this never
// returns, callers use their value afterwards without an else branch.
[[noreturn]] void ArgError(vlVmState *state, int32_t index, vlErrorCode code) {
    SetErrorArgNumber(index);
    RaiseError(state, code);
}

// Same order as ArgError, but the report carries the field's name in place of a stack index.
[[noreturn]] void FieldError(vlVmState *state, const char *field, vlErrorCode code) {
    SetErrorArgString(field);
    RaiseError(state, code);
}

// The number of a value: 1 with *out set for numbers, nil (0) and numeric
// strings; else 0.
inline int32_t NumberOf(const vlVmValue *v, double *out) {
    // A null value means that no argument exists at the index, which is not the same as an
    // explicit nil: the first fails here, the second reads as 0.
    if (v == nullptr) return 0;
    switch (v->type) {
        case VM_TNUMBER: *out = v->value.number; return 1;
        case VM_TNIL: *out = 0; return 1;
        case VM_TSTRING: return VmStringNumber(VmStringOf(v), out);
        default: return 0;
    }
}

// The string of a value, converting a number or nil in place; NULL for
// other types.
const vlVmString *StringOf(vlVmState *state, vlVmValue *v) {
    if (v == nullptr) return nullptr;
    if (v->type == VM_TSTRING) return VmStringOf(v);
    if (v->type != VM_TNUMBER && v->type != VM_TNIL) return nullptr;
    VmToStringInPlace(state, v);
    const vlVmString *s = VmStringOf(v);
    // The slot already holds the new string at this point, so the collector step cannot free what
    // s points to.
    VmGcStep(state);
    return s;
}

// The length comes from the string object rather than a search for a terminator, so zero bytes
// inside the text are counted.
inline const char *Result(vlVmState *state, const vlVmString *s, size_t *length) {
    if (length != nullptr) *length = s->length;
    return VmStringText(state, s);
}

}  // namespace

// Arguments and table fields both go through this conversion, so the same number gives the same
// integer in either place.
int32_t VmArgToInt32(double x) { return static_cast<int32_t>(VmToBits(x)); }

// n is set whenever NumberOf returns 1, and the other path never reaches the return. Nil gives 0,
// the string "12" gives 12, a table raises ERR_NUMEXPECTED.
double GetArgNumber(vlVmState *state, int32_t index) {
    double n;
    if (!NumberOf(VmApiValue(state, index), &n)) ArgError(state, index, ERR_NUMEXPECTED);
    return n;
}

double GetArgNumberOpt(vlVmState *state, int32_t index, double defaultValue) {
    const vlVmValue *v = VmApiValue(state, index);
    // Only an absent argument takes the default. With a default of 5, leaving the argument out
    // gives 5, while passing nil gives 0.
    if (v == nullptr) return defaultValue;
    double n;
    if (!NumberOf(v, &n)) ArgError(state, index, ERR_NUMEXPECTED);
    return n;
}

int32_t GetArgInteger(vlVmState *state, int32_t index) { return VmArgToInt32(GetArgNumber(state, index)); }

int32_t GetArgIntegerOpt(vlVmState *state, int32_t index, int32_t defaultValue) {
    // Absence must be tested first, because GetArgInteger raises an error for it.
    if (VmApiValue(state, index) == nullptr) return defaultValue;
    return GetArgInteger(state, index);
}

// A number is rewritten as a string in its own slot. CheckArgType with VM_TNUMBER therefore fails
// on that index afterwards, though GetArgNumber still reads the text as a number.
const char *GetArgString(vlVmState *state, int32_t index, size_t *length) {
    const vlVmString *s = StringOf(state, VmApiValue(state, index));
    if (s == nullptr) ArgError(state, index, ERR_STREXPECTED);
    return Result(state, s, length);
}

const char *GetArgStringOpt(vlVmState *state, int32_t index, const char *defaultValue, size_t *length) {
    if (VmApiValue(state, index) == nullptr) {
        // A null default is allowed and reports length 0. The default's own pointer is returned,
        // so it must outlive the caller's use of the result.
        if (length != nullptr) *length = defaultValue != nullptr ? std::strlen(defaultValue) : 0;
        return defaultValue;
    }
    return GetArgString(state, index, length);
}

// Full userdata gives the address of its payload, light userdata the stored pointer itself, which
// may be null. Nil is rejected here, unlike in the number and string readers.
void *GetArgUserdata(vlVmState *state, int32_t index) {
    const vlVmValue *v = VmApiValue(state, index);
    if (v != nullptr) {
        if (v->type == VM_TUSERDATA) return VmUserdataPayload(VmUserdataOf(v));
        if (v->type == VM_TLIGHTUSERDATA) return v->value.pointer;
    }
    ArgError(state, index, ERR_UDEXPECTED);
}

void CheckArgTable(vlVmState *state, int32_t index) {
    const vlVmValue *v = VmApiValue(state, index);
    if (v == nullptr || v->type != VM_TTABLE) ArgError(state, index, ERR_TABEXPECTED);
}

void CheckArgFunction(vlVmState *state, int32_t index) {
    const vlVmValue *v = VmApiValue(state, index);
    if (v == nullptr || v->type != VM_TFUNCTION) ArgError(state, index, ERR_FUNCEXPECTED);
}

// Compares the exact type with no conversion: the string "12" fails for VM_TNUMBER although
// GetArgNumber accepts it.
void CheckArgType(vlVmState *state, int32_t index, int32_t type) {
    const vlVmValue *v = VmApiValue(state, index);
    if ((v == nullptr ? VM_TNONE : v->type) == type) return;
    // The cases need no break, since ArgError never returns. Every type not listed reports
    // ERR_UDEXPECTED.
    switch (type) {
        case VM_TNUMBER: ArgError(state, index, ERR_NUMEXPECTED);
        case VM_TSTRING: ArgError(state, index, ERR_STREXPECTED);
        case VM_TTABLE: ArgError(state, index, ERR_TABEXPECTED);
        case VM_TFUNCTION: ArgError(state, index, ERR_FUNCEXPECTED);
        default: ArgError(state, index, ERR_UDEXPECTED);
    }
}

// The caller has already placed the field's value at index; the field name serves only the error
// report.
double CheckFieldNumber(vlVmState *state, int32_t index, const char *field) {
    double n;
    if (!NumberOf(VmApiValue(state, index), &n)) FieldError(state, field, ERR_NUMTABLEARG);
    return n;
}

int32_t CheckFieldInteger(vlVmState *state, int32_t index, const char *field) {
    return VmArgToInt32(CheckFieldNumber(state, index, field));
}

const char *CheckFieldString(vlVmState *state, int32_t index, size_t *length, const char *field) {
    const vlVmString *s = StringOf(state, VmApiValue(state, index));
    if (s == nullptr) FieldError(state, field, ERR_STRTABLEARG);
    return Result(state, s, length);
}

// Nothing is raised for a wrong type: the failure goes to *error. A returned 0 may also be a real
// 0 or nil, so only *error tells them apart.
double GetCallbackNumber(vlVmState *state, int32_t index, int32_t *error) {
    double n;
    if (!NumberOf(VmApiValue(state, index), &n)) {
        if (error != nullptr) *error = ERR_NUMCALLBACK;
        return 0;
    }
    // Cleared on success too, so a code left in the variable from before is not mistaken for this
    // result.
    if (error != nullptr) *error = 0;
    return n;
}

const char *GetCallbackString(vlVmState *state, int32_t index, size_t *length, int32_t *error) {
    const vlVmString *s = StringOf(state, VmApiValue(state, index));
    if (s == nullptr) {
        if (error != nullptr) *error = ERR_STRCALLBACK;
        // Keeps the length consistent with the null text, so a caller that ignores the error sees
        // an empty range.
        if (length != nullptr) *length = 0;
        return nullptr;
    }
    if (error != nullptr) *error = 0;
    return Result(state, s, length);
}
