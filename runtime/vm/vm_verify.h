// The code verifier: every function of a loaded chunk must pass it before it
// can run, so that the interpreter never reads a register, constant, upvalue,
// nested function or instruction outside the function. The same symbolic
// pass finds the instruction that last set a register (for variable names in
// error messages and traces).
#pragma once

#include <cstdint>

#include "runtime/vm/vm_function.h"
#include "runtime/vm/vm_opcodes.h"

// Largest array part a VM_OP_NEWTABLE may ask for (its packed size B).
constexpr uint64_t VM_VERIFY_MAX_TABLE_SIZE = uint64_t(1) << 24;

// 1 when the prototype's code is valid, 0 otherwise. Checks only this
// prototype (the nested ones are verified when they are read).
int32_t VmVerifyCode(const vlVmPrototype *p);

// Scans the code up to (not including) instruction index `lastPc` and
// returns the instruction that last set register `reg` before it (reg < 0:
// no register is tracked; lastPc = codeCount checks the whole function and
// returns the last instruction). 0 when a check fails; when no instruction
// set the register, the final instruction scanned (a RETURN when the whole
// function was scanned).
vlVmInstruction VmSymbolicExecute(const vlVmPrototype *p, int32_t lastPc, int32_t reg);
