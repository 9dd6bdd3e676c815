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

// Scans the code up to (not including) instruction index `lastPc`: 1 when
// every check passed, with the instruction that last set register `reg`
// before that index in *setter (when not NULL); 0 when a check failed,
// *setter untouched. reg < 0 tracks no register; lastPc = codeCount checks
// the whole function. When no instruction set the register, *setter is the
// function's last instruction (its final RETURN). The result and the
// instruction are apart because 0 is also a valid instruction (MOVE 0 0 0).
int32_t VmSymbolicExecute(const vlVmPrototype *p, int32_t lastPc, int32_t reg, vlVmInstruction *setter);
