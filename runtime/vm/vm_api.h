// The public stack interface of the virtual machine: how native code (the
// command libraries, the start-up code and plug-ins) reads arguments,
// pushes results, builds and reads tables, calls script functions and loads
// compiled chunks. The operations are listed in a fixed order; the plug-in
// VM table maps its slots onto them.
//
// Indices: 1..n count from the frame's base, -1..-9999 from the top,
// VM_REGISTRY_INDEX names the registry, VM_GLOBALS_INDEX the globals table,
// VmUpvalueIndex(n) upvalue n of the running native closure. Readers accept
// any index (a missing one reads as "none"); writers and movers need a valid
// one. Pushes do not grow the stack: a native has VM_NATIVE_FREE_SLOTS free
// slots and asks VmCheckStack before it pushes more (checked builds stop a
// push past the frame's limit). Errors raised here unwind to the innermost
// protected call. Main thread only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vm/vm_function.h"
#include "runtime/vm/vm_value.h"

struct vlVmState;
struct vlVmString;
struct vlVmClosure;

// Pseudo-indices.
constexpr int32_t VM_REGISTRY_INDEX = -10000;
constexpr int32_t VM_GLOBALS_INDEX = -10001;
// The pseudo-index of upvalue n (from 1) of the running native closure.
constexpr int32_t VmUpvalueIndex(int32_t n) { return VM_GLOBALS_INDEX - n; }

// Most values one frame may hold (VmCheckStack refuses more).
constexpr int32_t VM_MAX_FRAME_VALUES = 2048;

// The chunk reader of VmLoad: called with a null state, its data and a
// pointer to a size; returns the next block of bytes and stores its size. A
// NULL result or a size of 0 ends the input.
typedef const char *(*vlVmChunkReader)(vlVmState *state, void *data, size_t *size);

// ---- Stack manipulation ---------------------------------------------------
// Values in the frame (for a command: its argument count).
int32_t VmGetTop(vlVmState *state);
// index >= 0: the top becomes base + index (new slots nil); negative: the top
// moves to that index (-1 keeps it, -2 pops one).
void VmSetTop(vlVmState *state, int32_t index);
// Pushes a copy of the value at the index.
void VmPushCopy(vlVmState *state, int32_t index);
// Removes the value at a stack index; the values above move down.
void VmRemove(vlVmState *state, int32_t index);
// Moves the top value into the index; the values from there move up.
void VmInsert(vlVmState *state, int32_t index);
// Pops the top value into the index (VM_GLOBALS_INDEX: sets the globals).
void VmReplace(vlVmState *state, int32_t index);
// 0 when the frame would exceed VM_MAX_FRAME_VALUES with n more values;
// otherwise grows the stack, raises the frame's limit to top + n, returns 1.
int32_t VmCheckStack(vlVmState *state, int32_t n);
// Pushes a copy of the value, growing the stack by one slot when it is full.
void VmPushValue(vlVmState *state, const vlVmValue *value);

// ---- Type tests and readers (never raise an error) -------------------------
// The type code (VM_TNIL .. VM_TTHREAD); VM_TNONE (-1) for none.
int32_t VmType(vlVmState *state, int32_t index);
// 1 for a number, nil, or a string that converts to a number; else 0.
int32_t VmIsNumber(vlVmState *state, int32_t index);
// 1 for a string or a number; else 0.
int32_t VmIsString(vlVmState *state, int32_t index);
// 1 for a native function; else 0.
int32_t VmIsNativeFunction(vlVmState *state, int32_t index);
// 1 for a full or light userdata; else 0.
int32_t VmIsUserdata(vlVmState *state, int32_t index);
// The number; a convertible string its value; nil and anything else 0. The
// slot is not changed.
double VmToNumber(vlVmState *state, int32_t index);
// 0 for nil and false, 1 otherwise.
int32_t VmToBoolean(vlVmState *state, int32_t index);
// The string's characters; a number ("%.14g") or nil (empty string) is
// converted in place first, followed by a GC step; other types NULL.
const char *VmToString(vlVmState *state, int32_t index);
// Byte length of the string (numbers and nil converted as by VmToString);
// 0 for other types.
size_t VmStringLength(vlVmState *state, int32_t index);
// The C function of a native function; NULL otherwise.
vlVmNativeFunction VmToNativeFunction(vlVmState *state, int32_t index);
// The payload of a full userdata or the pointer of a light one; NULL otherwise.
void *VmToUserdata(vlVmState *state, int32_t index);
// The state of a thread value; NULL otherwise.
vlVmState *VmToThread(vlVmState *state, int32_t index);
// An identity pointer for tables, functions, threads and userdata; NULL
// for other types.
const void *VmToPointer(vlVmState *state, int32_t index);

// ---- Comparisons ---------------------------------------------------------
// 1 for the same type and value (no metamethods); 0 when either is none.
int32_t VmRawEqual(vlVmState *state, int32_t index1, int32_t index2);
// The machine's equality for equal types (with "__eq"); 0 for none or
// different types, never an error.
int32_t VmEqual(vlVmState *state, int32_t index1, int32_t index2);
// The machine's "less than"; strings by bytes when caseSensitive is
// non-zero, else without regard to Latin-1 case. 0 when either is none.
// Raises ERR_NUMSTRCMP (number against string) and ERR_WRONGOP.
int32_t VmLessThan(vlVmState *state, int32_t index1, int32_t index2, int32_t caseSensitive);

// ---- Pushing values -------------------------------------------------------
void VmPushNil(vlVmState *state);
void VmPushNumber(vlVmState *state, double number);
void VmPushLightUserdata(vlVmState *state, void *pointer);
// GC step; pushes exactly `length` bytes (NULs allowed) as a string.
vlVmString *VmPushBytes(vlVmState *state, const char *bytes, size_t length);
// NULL pushes nil; otherwise GC step and pushes the text up to its NUL.
void VmPushString(vlVmState *state, const char *text);
// Pushes the text (not NULL) without a GC step.
void VmPushStringNoGc(vlVmState *state, const char *text);
// GC step; pops n values and pushes a native closure holding them as
// upvalues 1..n (the deepest is upvalue 1).
vlVmClosure *VmPushNativeClosure(vlVmState *state, vlVmNativeFunction function, int32_t n);
// GC step; n >= 2 replaces the n top values by their concatenation; 1 does
// nothing; 0 pushes the empty string. Raises ERR_CONCAT.
void VmConcat(vlVmState *state, int32_t n);
// GC step; pushes a new full userdata of `size` payload bytes; its payload.
void *VmNewUserdata(vlVmState *state, size_t size);

// ---- Tables ----------------------------------------------------------------
// GC step; pushes a new empty table.
void VmNewTable(vlVmState *state);
// The same without the GC step.
void VmNewTableNoGc(vlVmState *state);
// As VmNewTable, with room for `arraySize` entries from index 1 and at
// least `fields` other keys, so that filling it needs no rehash.
void VmNewTableSized(vlVmState *state, int32_t arraySize, int32_t fields);
// The room of the table at the index: its array slots and the other keys
// its hash part holds before it grows, so that a copy can be made with the
// same room (VmNewTableSized).
void VmGetTableRoom(vlVmState *state, int32_t index, int32_t *arraySize, int32_t *fields);
// Replaces the key on the top by t[key] (with "__index").
void VmGetTable(vlVmState *state, int32_t index);
// Replaces the key on the top by t[key], raw; t must be a table.
void VmRawGet(vlVmState *state, int32_t index);
// Pushes t[n], raw.
void VmRawGetIndex(vlVmState *state, int32_t index, int32_t n);
// t[key] = value (key below the value on the top), with "__newindex"; pops
// both.
void VmSetTable(vlVmState *state, int32_t index);
// The same, raw.
void VmRawSet(vlVmState *state, int32_t index);
// t[n] = top value, raw; pops it.
void VmRawSetIndex(vlVmState *state, int32_t index, int32_t n);
// Pops a key (nil to start) and pushes the next key and its value: non-zero;
// at the end pushes nothing and returns 0. ERR_INVNEXTKEY for a stranger key.
int32_t VmNext(vlVmState *state, int32_t index);

// ---- Metatables, environments and upvalues ----------------------------------
// Pushes the metatable of a table or full userdata and returns 1 when it is
// set and is not the default metatable; otherwise 0 and nothing pushed.
int32_t VmGetMetatable(vlVmState *state, int32_t index);
// Pops a table (nil: the default metatable) and makes it the metatable of
// the table or full userdata at the index: 1; other types: popped, 0.
int32_t VmSetMetatable(vlVmState *state, int32_t index);
// Pushes the environment of a script function; for anything else the globals.
void VmGetFunctionEnv(vlVmState *state, int32_t index);
// Pops a table; for a script function it becomes its environment: 1; else 0.
int32_t VmSetFunctionEnv(vlVmState *state, int32_t index);
// Pushes every upvalue of the running native closure (growing the stack
// when needed); their count.
int32_t VmPushUpvalues(vlVmState *state);
// Pushes upvalue n of the function at the index. Native closure: "";
// script closure: the upvalue's name (NULL and nothing pushed without one).
// NULL for a non-function or an n out of range.
const char *VmGetUpvalue(vlVmState *state, int32_t functionIndex, int32_t n);
// As VmGetUpvalue; when the result is not NULL pops the top into upvalue n.
const char *VmSetUpvalue(vlVmState *state, int32_t functionIndex, int32_t n);

// ---- Calls and loading -------------------------------------------------------
// Calls the function below the `argumentCount` top values, unprotected;
// they are replaced by `resultCount` results (-1: all). Returns the call
// machinery's result (0, or a command's error code).
int32_t VmCall(vlVmState *state, int32_t argumentCount, int32_t resultCount);
// The same in a protected call: 0 or the error code it failed with.
// errorHandlerIndex 0: none (what the player always passes).
int32_t VmPCall(vlVmState *state, int32_t argumentCount, int32_t resultCount, int32_t errorHandlerIndex);
// Reads a compiled chunk through the reader in a protected call and pushes
// its main function (environment: the globals table): 0. Otherwise the error
// code, nothing pushed. chunkName NULL stands for "?".
int32_t VmLoad(vlVmState *state, vlVmChunkReader reader, void *readerData, const char *chunkName);

// ---- Collector control ------------------------------------------------------
// The collection threshold in kilobytes (rounded down).
uint32_t VmGetGcThreshold(vlVmState *state);
// The bytes in use in kilobytes (rounded down).
uint32_t VmGetGcCount(vlVmState *state);
// threshold = kilobytes x 1024 (0x400000 and more: 0xFFFFFFFF bytes); a full
// collection runs at once when the bytes in use have reached it.
void VmSetGcThreshold(vlVmState *state, uint32_t kilobytes);
