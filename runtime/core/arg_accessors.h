// Readers of command arguments and of named table fields, writers of named
// table fields, constant references ("#NAME") and file names that may name
// data linked into the applet. The basic readers (GetArgNumber,
// CheckFieldString ...) are the auxiliary library's (runtime/vm/vm_aux.h).
//
// Readers raise their errors at once (RaiseError), whatever exit-on-error
// says: the argument index is the error's number argument, or the field
// name its string argument. LookupConstantRef returns its error instead.
// Table indices are absolute stack indices. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error_codes.h"
#include "runtime/core/object_registry.h"

struct vlVmState;

// min and max 0: any argument raises ERR_TOOMANYARGS. Otherwise fewer than
// min raise ERR_MISSINGPARAMTR, and more than max (when max > 0) raise
// ERR_TOOMANYARGS. Returns the state.
vlVmState *CheckArgCount(vlVmState *state, int32_t min, int32_t max);

// {0, pointer} for a light userdata, else {the integer of GetArgNumber, NULL}
// (nil gives id 0).
vlObjectRef GetArgObjectRef(vlVmState *state, int32_t index);
// The integer of GetArgNumber (truncated toward zero); *isNil 1 when the
// argument is an explicit nil (the value is then 0), else 0.
int32_t GetArgNumberOrNil(vlVmState *state, int32_t index, int32_t *isNil);
// Nil or number: GetArgNumber. A string: its leading number; followed by
// "%" (0 to 100, above 100 with allowOver100) it is number * base / 100, or
// with base 0 number / 100 and *percent = 1. ERR_PERCENTFORMAT for a string
// without a number or a percentage out of range; ERR_STRORNUM for other
// types.
double GetArgNumberOrPercent(vlVmState *state, int32_t index, double base, int32_t allowOver100,
                             int32_t *percent);
// GetArgString, then the linked-file mapping: *mapped (when given) 1 when the
// name became the ":::chunk" name of a file linked into the applet.
const char *GetArgFileName(vlVmState *state, int32_t index, int32_t fontMode, int32_t *mapped);

// 1 when the field of the table at the index is present and not nil.
int32_t HasTableField(vlVmState *state, int32_t table, const char *field);
// Table-field readers: a nil or missing field returns 0 and writes nothing;
// a present one is converted, *found (when given) becomes 1 and the result
// is 1. Conversion errors name the field.
int32_t GetTableFieldFloat(vlVmState *state, int32_t table, const char *field, double *out, int32_t *found);
int32_t GetTableFieldNumber(vlVmState *state, int32_t table, const char *field, int32_t *out, int32_t *found);
// Values up to 4294967295 keep their 32-bit pattern.
int32_t GetTableFieldInteger(vlVmState *state, int32_t table, const char *field, int32_t *out, int32_t *found);
// Copies the string into `buffer` of `size` bytes, cut to size - 1 characters.
int32_t GetTableFieldString(vlVmState *state, int32_t table, const char *field, char *buffer, size_t size,
                            int32_t *found);
int32_t GetTableFieldObjectRef(vlVmState *state, int32_t table, const char *field, vlObjectRef *out,
                               int32_t *found);
// A string "NN%" is stored negated (-NN; 0 to 100, above with
// allowOver100); a string "NN" as NN; ERR_PERCENTFORMATSTR otherwise. Other
// types: the integer of CheckFieldNumber.
int32_t GetTableFieldIntOrPercent(vlVmState *state, int32_t table, const char *field, int32_t allowOver100,
                                  int32_t *out, int32_t *found);
// As GetArgNumberOrPercent (its errors name argument -1).
int32_t GetTableFieldNumberOrPercent(vlVmState *state, int32_t table, const char *field, double base,
                                     int32_t allowOver100, double *out, int32_t *percent, int32_t *found);
// CheckFieldString; with font mode or `mapped` given, the linked-file
// mapping (*mapped 1 when it mapped). The result is a new allocation
// (FreeMemory) in *text, its length in *length (when given). When the
// allocation fails the result is 0 and nothing is written.
int32_t GetTableFieldFileName(vlVmState *state, int32_t table, const char *field, int32_t fontMode,
                              int32_t *mapped, char **text, size_t *length, int32_t *found);
// The field must be a table (ERR_TABEXPECTED) whose entries 0 to 3 are all
// present (ERR_MISSINGPARAMTR) and numbers (ERR_NUMTABLEARG); they are
// returned in that order.
int32_t GetTableFieldMatrix(vlVmState *state, int32_t table, const char *field, double out[4],
                            int32_t *found);

// Table-field writers: table[name] = value for the table on the top.
void SetFieldNumber(vlVmState *state, const char *name, int32_t value);
void SetFieldUnsigned(vlVmState *state, const char *name, uint32_t value);
void SetFieldFloat(vlVmState *state, const char *name, double value);
void SetFieldString(vlVmState *state, const char *name, const char *value);  // NULL stores nil
// The handle as light userdata when set, else the id as a number.
void SetFieldObjectRef(vlVmState *state, const char *name, const vlObjectRef *value);

// A constant reference at the start of `text`: "#", a letter or "_", then
// letters, digits, "_", "!" and "$" (at most 64 characters). Looked up in
// "constants", then "userconstants": 0 with *stringOut (a string constant,
// else NULL) or *numberOut, and *length the characters read with the "#".
// ERR_WRONGUSAGE (no "#"), ERR_SYNTAXERROR (no letter or "_" after it),
// ERR_FINDCST (no such constant).
vlErrorCode LookupConstantRef(vlVmState *state, const char *text, int32_t *length, const char **stringOut,
                              double *numberOut);
