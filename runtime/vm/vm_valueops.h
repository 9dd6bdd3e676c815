// Value operations of the interpreter: the truth test, arithmetic and bit
// operations with their conversions, equality, ordering, concatenation, and
// table reads and writes with their tag-method fallbacks.
//
// The script's rules: nil, false, 0 and the empty string are false; nil
// counts as 0 in arithmetic and in comparisons with numbers and as the empty
// string in concatenation; a number compared with a string raises
// ERR_NUMSTRCMP. Errors are raised through RaiseError / RaiseVariableError and
// unwind to the innermost protected call. Main thread only.
//
// Pointers to stack slots passed to these routines may be invalidated by the
// tag-method calls they make (the stack can be reallocated); every routine
// that calls out takes that into account, and so must its callers.
#pragma once

#include <cstdint>

#include "runtime/vm/vm_state.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_tagmethods.h"
#include "runtime/vm/vm_value.h"

// Steps that a chain of "__index" or "__newindex" values may take.
constexpr int32_t VM_MAX_TAG_CHAIN = 100;

// The truth test: nil, false, the number 0 and the empty string (first byte
// NUL) are false; everything else is true.
inline bool VmIsFalse(const vlVmValue* v) {
  switch (v->type) {
    case VM_TNIL:
      return true;
    case VM_TBOOLEAN:
      return v->value.boolean == 0;
    case VM_TNUMBER:
      return v->value.number == 0;
    case VM_TSTRING:
      return VmStringBytes(VmStringOf(v))[0] == '\0';
    default:
      return false;
  }
}

// int32(x): x truncated toward zero; values outside the 32-bit range and NaN
// give INT32_MIN (what the x86 conversion yields), never a trap.
int32_t VmToInt32(double x);
// bits(x): the 32-bit pattern of x (x >= 0: the low 32 bits of the 64-bit
// truncation; x < 0: int32(x)).
uint32_t VmToBits(double x);

// Arithmetic or bit operation `event` (VM_TM_ADD .. VM_TM_POW) on two numbers, stored into *result.
// Raises ERR_ZERODIVISION for DIV, DIVINT and MOD by zero.
void VmArithNumbers(vlVmState* state, vlVmValue* result, double b, double c, int32_t event);

// The arithmetic and bit operations when not both operands are numbers: nil
// and convertible strings are converted; otherwise the event's tag method of
// b, else of c, is called with (b, c) and its result stored; without one
// ERR_WRONGOP. `result` must be a stack slot.
void VmArith(vlVmState* state, vlVmValue* result, const vlVmValue* b, const vlVmValue* c, int32_t event);

// Calls the event's tag method of `operand` (else of `second`) with (operand,
// second) and stores its result into *result (a stack slot). Returns 1 when a
// tag method was called, 0 when neither operand has a function for it.
int32_t VmUnaryTagMethod(vlVmState* state, const vlVmValue* operand, const vlVmValue* second, vlVmValue* result,
                         int32_t event);

// Unary minus and bitwise complement with the conversions and tag methods.
void VmNegate(vlVmState* state, vlVmValue* result, const vlVmValue* operand);
void VmComplement(vlVmState* state, vlVmValue* result, const vlVmValue* operand);

// Equality with the nil rules and "__eq"; raises ERR_NUMSTRCMP / ERR_WRONGOP
// for mixed types.
int32_t VmEqualValues(vlVmState* state, const vlVmValue* a, const vlVmValue* b);
// Byte-wise comparison (across embedded NULs; a prefix sorts first).
int32_t VmCompareStrings(const vlVmString* a, const vlVmString* b);
// Ordering (VM_OP_LT and VM_OP_LE).
int32_t VmLessThan(vlVmState* state, const vlVmValue* a, const vlVmValue* b);
int32_t VmLessEqual(vlVmState* state, const vlVmValue* a, const vlVmValue* b);

// Concatenates `count` (>= 2) registers ending with register `last` of the
// running frame; the result is left in register last - count + 1.
void VmConcatValues(vlVmState* state, int32_t count, int32_t last);

// The repeating read t[key] with "__index" (at most 100 steps, counted from
// `steps`): 1 with the value copied to *out, or 0 when the key is absent
// (no entry and no "__index"; *out untouched).
int32_t VmGetTableValue(vlVmState* state, const vlVmValue* t, const vlVmValue* key, int32_t steps, vlVmValue* out);
// The "__index" fallback of a table whose raw entry for key is nil; the same
// results.
int32_t VmIndexFallback(vlVmState* state, vlVmTable* table, const vlVmValue* key, int32_t steps, vlVmValue* out);
// The write t[key] = value with "__newindex" (at most 100 steps). Returns the
// error code of a native "__newindex" function, 0 otherwise.
int32_t VmSetTableValue(vlVmState* state, const vlVmValue* t, const vlVmValue* key, const vlVmValue* value);

// Calls a tag method with two arguments and leaves one result on the top.
void VmCallTagMethod(vlVmState* state, const vlVmValue* tm, const vlVmValue* a, const vlVmValue* b);
// The order tag method of a and b for the event: 1 or 0 from its result, -1
// when the two operands have no common tag method.
int32_t VmCallOrderTagMethod(vlVmState* state, const vlVmValue* a, const vlVmValue* b, int32_t event);

// Puts the text of a table key into gErrorArgString for ERR_FIELDINIT: a
// string in double quotes, a number by "%g".
void VmSetFieldErrorKey(const vlVmValue* key);
