// The auxiliary library: what every command library uses on top of the
// stack interface (vm_api.h). Validating readers of command arguments and
// table fields, readers of callback results, registration of command and
// constant tables, named metatables, references into a table (usually the
// registry), registry accessors, the label look-up of Gosub and a string
// builder that assembles long results on the VM stack.
//
// The argument readers raise their errors through RaiseError after storing
// the argument index (SetErrorArgNumber) or the field name
// (SetErrorArgString); they never return then. They allocate nothing except
// the in-place conversion of a number to a string. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vm/vm_api.h"

// ---- Registry keys used by the run-time system ------------------------------
constexpr const char *VM_REG_CONSTANTS = "constants";          // named constants of the libraries
constexpr const char *VM_REG_USERCONSTANTS = "userconstants";  // constants of the applet
constexpr const char *VM_REG_LABELS = "labels";                // label name -> program counter
constexpr const char *VM_REG_APPLET = "applet";                // light userdata: the vlAppletRecord
constexpr const char *VM_REG_CLARGS = "clargs";                // light userdata: the vlRunSettings
constexpr const char *VM_REG_SCRIPT = "script";                // the running script's name
constexpr const char *VM_REG_BEGINLINE = "beginline";          // a number

// Reference numbers: -1 for nil, 1 heads the free list, 2 is the count
// table, references start at 3.
constexpr int32_t VM_REF_NIL = -1;
constexpr int32_t VM_REF_FREELIST = 1;
constexpr int32_t VM_REF_COUNTTABLE = 2;
constexpr int32_t VM_REF_FIRST = 3;

// Names of commands, constants and labels are lower-cased in a buffer of
// this size; longer names are cut to 127 characters.
constexpr int32_t VM_NAME_BUFFER_SIZE = 128;

// A constants row: a string constant when `string` is not NULL, else a
// number. A table of rows ends with a NULL name.
struct vlVmConstant {
    const char *name;
    const char *string;
    double number;
};

// A command row; a table of rows ends with a NULL name.
struct vlVmCommand {
    const char *name;
    vlVmNativeFunction function;
};

// ---- Argument readers (raise their errors) ----------------------------------
// The number; nil reads 0, a numeric string converts. Absent or another
// type: ERR_NUMEXPECTED.
double GetArgNumber(vlVmState *state, int32_t index);
// The default when the argument is absent; otherwise GetArgNumber.
double GetArgNumberOpt(vlVmState *state, int32_t index, double defaultValue);
// GetArgNumber truncated toward zero to 32 bits: negative values as signed
// integers, 2^31..2^32-1 as their unsigned bit pattern. NaN, infinities and
// values beyond 32 bits never trap (see VmArgToInt32).
int32_t GetArgInteger(vlVmState *state, int32_t index);
// The default when absent; otherwise GetArgInteger.
int32_t GetArgIntegerOpt(vlVmState *state, int32_t index, int32_t defaultValue);
// The string (a number is converted in place, nil reads ""); *length (when
// given) its byte length. Absent or another type: ERR_STREXPECTED.
const char *GetArgString(vlVmState *state, int32_t index, size_t *length);
// When absent: the default and its length (0 for NULL); else GetArgString.
const char *GetArgStringOpt(vlVmState *state, int32_t index, const char *defaultValue, size_t *length);
// The payload of a full userdata or the pointer of a light one; else
// ERR_UDEXPECTED.
void *GetArgUserdata(vlVmState *state, int32_t index);
// Return when the value is a table (ERR_TABEXPECTED), a function
// (ERR_FUNCEXPECTED), or of the wanted type code (3 ERR_NUMEXPECTED, 4
// ERR_STREXPECTED, 5 ERR_TABEXPECTED, 6 ERR_FUNCEXPECTED, else ERR_UDEXPECTED).
void CheckArgTable(vlVmState *state, int32_t index);
void CheckArgFunction(vlVmState *state, int32_t index);
void CheckArgType(vlVmState *state, int32_t index, int32_t type);
// A value taken from a table field: as GetArgNumber / GetArgInteger /
// GetArgString, else ERR_NUMTABLEARG / ERR_STRTABLEARG with the field name.
double CheckFieldNumber(vlVmState *state, int32_t index, const char *field);
int32_t CheckFieldInteger(vlVmState *state, int32_t index, const char *field);
const char *CheckFieldString(vlVmState *state, int32_t index, size_t *length, const char *field);

// The integer rule of the readers (the bit pattern the interpreter's bit
// operations use): truncation toward zero; x < 0 converts to a signed 32-bit
// value, x >= 0 keeps the low 32 bits of its 64-bit truncation. Where the
// processor's conversion would give its "indefinite" value the result is
// that value's low bits instead of a trap: 0x80000000 for NaN, -inf and
// values below -2^31; 0 for +inf and values of 2^63 and more.
int32_t VmArgToInt32(double x);

// ---- Readers of callback results (return their errors) ----------------------
// The number (nil reads 0, numeric strings convert); *error 0, or
// ERR_NUMCALLBACK with result 0.
double GetCallbackNumber(vlVmState *state, int32_t index, int32_t *error);
// The string (numbers and nil convert) and its length; NULL with
// ERR_STRCALLBACK in *error otherwise.
const char *GetCallbackString(vlVmState *state, int32_t index, size_t *length, int32_t *error);

// ---- Registration -------------------------------------------------------------
// With a name: the global of that name (a new table when nil) receives the
// commands; without: the table below the n upvalues. Each row becomes a
// native closure over copies of the n upvalues under its lower-cased name.
// The upvalues are popped; the target table stays on the stack.
void RegisterCommands(vlVmState *state, const char *libraryName, const vlVmCommand *rows, int32_t upvalueCount);
// Stores the rows into registry "userconstants" (user non-zero) or
// "constants", created when missing, under their lower-cased names.
void RegisterConstants(vlVmState *state, const vlVmConstant *rows, int32_t user);
// Looks the lower-cased name up in "constants", then "userconstants". 1 when
// found: a number sets *stringOut NULL and *numberOut; a string sets
// *stringOut; other values write nothing. 0 when not found. Outs may be NULL.
int32_t LookupConstant(vlVmState *state, const char *name, const char **stringOut, double *numberOut);
// The same for one registry table and an already lower-cased name.
int32_t FindConstantInTable(vlVmState *state, const char *tableName, const char *lowerName,
                            const char **stringOut, double *numberOut);
// The program counter of the label (name compared lower-cased) in the
// registry table "labels", truncated; -1 when missing, not a number, or not
// a number a program counter can be (NaN, negative, 2^31 and above).
int32_t FindLabel(vlVmState *state, const char *name);

// ---- Named metatables and metamethods -------------------------------------
// registry[name] already set: leaves it pushed, 0. Otherwise a new table T
// with registry[name] = T and registry[T] = name, left pushed: 1.
int32_t VmNewNamedMetatable(vlVmState *state, const char *name);
// Pushes registry[name] (nil when missing).
void VmGetNamedMetatable(vlVmState *state, const char *name);
// The payload of the userdata at the index when its metatable is registered
// under the name; else NULL. The stack is unchanged.
void *VmCheckUserdataType(vlVmState *state, int32_t index, const char *name);
// Pushes the metatable's field (raw) and returns 1; else 0, nothing pushed.
int32_t VmGetMetaField(vlVmState *state, int32_t index, const char *field);
// Calls that field with the value as argument, one result left pushed: 1;
// else 0.
int32_t VmCallMeta(vlVmState *state, int32_t index, const char *field);
// Position of the first list entry equal to the string, -1 when none. The
// list ends with NULL.
int32_t FindStringIndex(const char *text, const char *const *list);

// ---- References -----------------------------------------------------------------
// Pops the top value into the table and returns its reference (reused from
// the free list, else count + 1 but at least 3). Nil is popped: -1.
int32_t VmRef(vlVmState *state, int32_t tableIndex);
// Puts the reference on the free list. References below 3 (nil's -1 and the
// reserved keys 0, 1, 2) do nothing.
void VmUnref(vlVmState *state, int32_t tableIndex, int32_t reference);
// The table's element count: its field "n" when that reads as a number >= 0,
// else its entry in the count table, else its run of entries from 1.
int32_t VmGetTableCount(vlVmState *state, int32_t tableIndex);
// Writes the count into "n" when "n" reads as a number >= 0, else into the
// count table.
void VmSetTableCount(vlVmState *state, int32_t tableIndex, int32_t count);
// Pushes the count table (registry[2], weak keys, its own metatable),
// created on first use.
void GetCountTable(vlVmState *state);

// ---- Registry accessors (stack left balanced) ------------------------------
void SetRegistryNumber(vlVmState *state, const char *name, double number);
void SetRegistryString(vlVmState *state, const char *name, const char *text);
void SetRegistryUserdata(vlVmState *state, const char *name, void *pointer);
// 0 when missing.
double GetRegistryNumber(vlVmState *state, const char *name);
// The string (kept alive by the registry); "" when missing or of another
// type. A number gives its "%.14g" text in a buffer that the next call
// reuses. Needs no stack slot and never raises an error.
const char *GetRegistryString(vlVmState *state, const char *name);
// The pointer of a light userdata; NULL when missing.
void *GetRegistryUserdata(vlVmState *state, const char *name);

// ---- String builder ---------------------------------------------------------------
constexpr int32_t VM_BUFFER_BLOCK_SIZE = 1024;

// Lives in the caller's memory. Plug-ins use the same layout: after
// VmBufferPrepare they write into `block` and advance `position`.
struct vlVmBuffer {
    char *position;                      // next free byte of block
    int32_t level;                       // pieces kept on the VM stack
    vlVmState *state;                    // the state whose stack holds them
    char block[VM_BUFFER_BLOCK_SIZE];
};

// position = block, level = 0, state set.
void VmBufferInit(vlVmState *state, vlVmBuffer *buffer);
// Pushes the block's bytes as a piece (when there are any); returns the
// block's start, where up to VM_BUFFER_BLOCK_SIZE bytes may be written.
char *VmBufferPrepare(vlVmBuffer *buffer);
// Appends bytes; a full block is pushed as a piece.
void VmBufferAddBytes(vlVmBuffer *buffer, const char *bytes, size_t length);
// Appends a NUL-terminated text.
void VmBufferAddString(vlVmBuffer *buffer, const char *text);
// Appends the string on the top (a number or nil converted in place) and
// pops it, or keeps it as a piece when it does not fit.
void VmBufferAddValue(vlVmBuffer *buffer);
// Concatenates everything into one string on the top; level becomes 1.
void VmBufferPushResult(vlVmBuffer *buffer);
