// Values and heap objects of the virtual machine.
//
// Every script value, stack slot, table key and entry and constant is one
// vlVmValue: a type code and an 8-byte payload. Values of type 4 and above
// point at a heap object that starts with a vlVmGcHeader; the header links
// the object into the collector list that owns it.
//
// Also here: the absent-value sentinel that failed look-ups return, raw
// equality, and the conversions between numbers and strings that the whole
// machine shares. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct vlVmState;
struct vlVmString;
struct vlVmTable;
struct vlVmClosure;
struct vlVmUserdata;
struct vlVmPrototype;
struct vlVmUpvalue;

// Type codes. 4 and above are collectable; 9 and 10 are internal objects
// that never appear as script values. VM_TNONE is what the API reports for an
// index that holds no value; the collector also writes it into the key of a
// weak-table entry whose key was freed (a dead key that equals nothing).
enum : int32_t {
    VM_TNONE = -1,
    VM_TNIL = 0,
    VM_TBOOLEAN = 1,
    VM_TLIGHTUSERDATA = 2,
    VM_TNUMBER = 3,
    VM_TSTRING = 4,
    VM_TTABLE = 5,
    VM_TFUNCTION = 6,
    VM_TUSERDATA = 7,
    VM_TTHREAD = 8,
    VM_TPROTO = 9,
    VM_TUPVALUE = 10,
};

// Names of the type codes 0..8 ("nil", "boolean", "userdata", "number",
// "string", "table", "function", "userdata", "thread").
constexpr int32_t VM_TYPE_NAME_COUNT = 9;
extern const char *const kVmTypeNames[VM_TYPE_NAME_COUNT];

// Bits of vlVmGcHeader::marks.
constexpr uint8_t VM_MARK_MARKED = 0x01;       // marked in the running collection
constexpr uint8_t VM_MARK_OPEN = 0x01;         // upvalue: still open (never swept)
constexpr uint8_t VM_MARK_FINALISE = 0x02;     // full userdata: "__gc" has not run yet
constexpr uint8_t VM_MARK_WEAKKEYS = 0x02;     // table: weak keys seen in its last traversal
constexpr uint8_t VM_MARK_WEAKVALUES = 0x04;   // table: weak values seen in its last traversal
constexpr uint8_t VM_MARK_BUFFERED = 0x02;     // string: a vlVmBufferString, not in the string table
constexpr uint8_t VM_MARK_HASHED = 0x04;       // buffered string: its hash field holds the hash
constexpr uint8_t VM_MARK_FIXED = 0x10;        // never collected

// First fields of every heap object.
struct vlVmGcHeader {
    vlVmGcHeader *next;  // next object of the collector list that holds this one
    uint8_t type;        // VM_TSTRING .. VM_TUPVALUE
    uint8_t marks;       // VM_MARK_* bits
};

union vlVmPayload {
    double number;         // VM_TNUMBER
    int32_t boolean;       // VM_TBOOLEAN: 0 or 1
    void *pointer;         // VM_TLIGHTUSERDATA: a raw pointer, not collected
    vlVmGcHeader *object;  // VM_TSTRING and above
};

struct vlVmValue {
    int32_t type;         // a type code above
    vlVmPayload value;    // no meaning for nil
};

// The one read-only nil that every failed look-up (tables, tag methods)
// returns. Callers that must tell "not there" from "nil" compare addresses.
extern const vlVmValue gVmAbsentValue;
inline bool VmIsAbsent(const vlVmValue *v) { return v == &gVmAbsentValue; }

// ---- Building and reading values ----------------------------------------
inline bool VmIsCollectable(const vlVmValue *v) { return v->type >= VM_TSTRING; }
inline bool VmIsNil(const vlVmValue *v) { return v->type == VM_TNIL; }

inline void VmSetNil(vlVmValue *v) { v->type = VM_TNIL; v->value.pointer = nullptr; }
inline void VmSetNumber(vlVmValue *v, double n) { v->type = VM_TNUMBER; v->value.number = n; }
inline void VmSetBoolean(vlVmValue *v, int32_t b) {
    v->type = VM_TBOOLEAN;
    v->value.pointer = nullptr;
    v->value.boolean = b != 0;
}
inline void VmSetLightUserdata(vlVmValue *v, void *p) { v->type = VM_TLIGHTUSERDATA; v->value.pointer = p; }
inline void VmSetObject(vlVmValue *v, int32_t type, void *object) {
    v->type = type;
    v->value.object = static_cast<vlVmGcHeader *>(object);
}
inline void VmSetString(vlVmValue *v, vlVmString *s) { VmSetObject(v, VM_TSTRING, s); }
inline void VmSetTable(vlVmValue *v, vlVmTable *t) { VmSetObject(v, VM_TTABLE, t); }
inline void VmSetClosure(vlVmValue *v, vlVmClosure *c) { VmSetObject(v, VM_TFUNCTION, c); }
inline void VmSetUserdata(vlVmValue *v, vlVmUserdata *u) { VmSetObject(v, VM_TUSERDATA, u); }
inline void VmSetThread(vlVmValue *v, vlVmState *s) { VmSetObject(v, VM_TTHREAD, s); }

inline vlVmString *VmStringOf(const vlVmValue *v) { return reinterpret_cast<vlVmString *>(v->value.object); }
inline vlVmTable *VmTableOf(const vlVmValue *v) { return reinterpret_cast<vlVmTable *>(v->value.object); }
inline vlVmClosure *VmClosureOf(const vlVmValue *v) { return reinterpret_cast<vlVmClosure *>(v->value.object); }
inline vlVmUserdata *VmUserdataOf(const vlVmValue *v) { return reinterpret_cast<vlVmUserdata *>(v->value.object); }
inline vlVmState *VmThreadOf(const vlVmValue *v) { return reinterpret_cast<vlVmState *>(v->value.object); }

// ---- Comparison and conversion ------------------------------------------
// 1 when a and b have the same type and value: nil equals nil, numbers by
// value (NaN differs from itself), strings by their bytes (VmStringsEqual),
// every other type by payload. 0 otherwise. No tag methods.
int32_t VmRawEqualValues(const vlVmValue *a, const vlVmValue *b);

// The string-to-number rule of the whole system: "0x" + hexadecimal (text of
// at least two characters) or "$" + hexadecimal, read as an unsigned 32-bit
// number that saturates at 4294967295; otherwise decimal (strtod). The
// prefix counts as consumed text, so "0x" and "$" alone give 0. Blanks may
// follow the number; anything else makes it fail. 1 and *out set, or 0.
int32_t VmStringToNumber(const char *text, double *out);

// A number value for arithmetic: a number gives itself; nil gives 0 and a
// convertible string its number, both written to *scratch; anything else
// NULL.
const vlVmValue *VmToNumberValue(const vlVmValue *value, vlVmValue *scratch);

// Text of a number as "%.14g". The buffer needs VM_NUMBER_TEXT_SIZE bytes.
// Returns the length.
constexpr int32_t VM_NUMBER_TEXT_SIZE = 32;
int32_t VmFormatNumber(double number, char *buffer);

// Converts the slot in place: a number becomes its "%.14g" string, nil the
// empty string, a string stays. 1, or 0 (slot unchanged) for other types.
// May raise ERR_MEM.
int32_t VmToStringInPlace(vlVmState *state, vlVmValue *slot);
