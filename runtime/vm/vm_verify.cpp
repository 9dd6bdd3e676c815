// The code verifier and the symbolic execution that finds the instruction
// that last set a register.
//
// Beyond the operand rules of the mode table, the checks cover everything the
// interpreter trusts without looking: every jump target (plain jumps, numeric
// and generic loop jumps) lies inside the code, every register a loop or a
// call touches lies inside the frame, every instruction that consumes the
// next one has it, undefined opcodes never run and a table constructor never
// asks for more than 2^24 slots.
#include "runtime/vm/vm_verify.h"

namespace {

bool CheckRK(const vlVmPrototype *p, uint32_t operand) {
    if (VmIsConstantRK(operand)) return int64_t(operand - VM_RK_CONSTANT) < p->constantCount;
    return operand < p->maxStackSize;
}

// A register r (computed in 64 bits) lies inside the frame.
bool InFrame(const vlVmPrototype *p, int64_t r) { return r >= 0 && r < p->maxStackSize; }

// A jump from instruction pc by `offset` lands inside the code.
bool JumpTarget(const vlVmPrototype *p, int32_t pc, int64_t offset, int64_t *target) {
    *target = int64_t(pc) + 1 + offset;
    return *target >= 0 && *target < p->codeCount;
}

bool PrototypeChecks(const vlVmPrototype *p) {
    if (p->maxStackSize > VM_MAXSTACK) return false;
    if (p->lineInfoCount != 0 && p->lineInfoCount != p->codeCount) return false;
    if (p->codeCount <= 0 || p->code == nullptr) return false;
    return VmGetOpcode(p->code[p->codeCount - 1]) == VM_OP_RETURN;
}

}  // namespace

int32_t VmSymbolicExecute(const vlVmPrototype *p, int32_t lastPc, int32_t reg, vlVmInstruction *setter) {
    if (!PrototypeChecks(p)) return 0;
    if (lastPc > p->codeCount) lastPc = p->codeCount;
    int32_t last = p->codeCount - 1;  // stands for "no setter found"
    for (int32_t pc = 0; pc < lastPc; pc++) {
        const vlVmInstruction i = p->code[pc];
        const uint32_t op = VmGetOpcode(i);
        // Undefined opcodes never run (and the mode table has no entry).
        if (op >= uint32_t(VM_OP_COUNT)) return 0;
        const uint8_t mode = kVmOpModes[op];
        const int64_t a = VmGetA(i);
        const uint32_t b = VmGetB(i);
        const uint32_t c = VmGetC(i);
        if (op != VM_OP_JMP && !InFrame(p, a)) return 0;
        switch (mode & VM_MODE_FORMAT) {
            case VM_FORMAT_ABC:
                if ((mode & VM_MODE_B_REG) && b >= p->maxStackSize) return 0;
                if ((mode & VM_MODE_B_RK) && !CheckRK(p, b)) return 0;
                if ((mode & VM_MODE_C_RK) && !CheckRK(p, c)) return 0;
                break;
            case VM_FORMAT_ABX:
                if ((mode & VM_MODE_BX_K) && int64_t(VmGetBx(i)) >= p->constantCount) return 0;
                break;
            default: break;
        }
        if (mode & VM_MODE_TEST) {
            // The jump that the test takes or skips, and something after it.
            if (pc + 2 >= p->codeCount) return 0;
            if (VmGetOpcode(p->code[pc + 1]) != VM_OP_JMP) return 0;
        }
        if ((mode & VM_MODE_SETS_A) && a == reg) last = pc;
        int64_t target;
        switch (op) {
            case VM_OP_LOADBOOL:
                if (c != 0 && pc + 2 >= p->codeCount) return 0;
                break;
            case VM_OP_LOADNIL:
                if (a <= reg && reg <= int64_t(b)) last = pc;
                break;
            case VM_OP_GETUPVAL:
            case VM_OP_SETUPVAL:
                if (b >= p->upvalueCount) return 0;
                break;
            case VM_OP_GETGLOBAL:
            case VM_OP_SETGLOBAL:
                if (p->constants[VmGetBx(i)].type != VM_TSTRING) return 0;
                break;
            case VM_OP_NEWTABLE:
                if (VmUnpackTableSize(b) > VM_VERIFY_MAX_TABLE_SIZE) return 0;
                break;
            case VM_OP_SELF:
                if (!InFrame(p, a + 1)) return 0;
                if (reg == a + 1) last = pc;
                break;
            case VM_OP_CONCAT:
                if (c > VM_MAXSTACK - 1 || b >= c) return 0;
                break;
            case VM_OP_JMP:
                if (!JumpTarget(p, pc, VmGetJumpOffset(i), &target)) return 0;
                // Following a forward jump skips code that cannot have set
                // the register on this path.
                if (reg >= 0 && target > pc + 1 && target <= lastPc) pc = static_cast<int32_t>(target) - 1;
                break;
            case VM_OP_CALL:
            case VM_OP_TAILCALL:
                if (b != 0 && !InFrame(p, a + b - 1)) return 0;
                if (c == 0) {
                    // All results: the next instruction takes them up to the top.
                    if (pc + 1 >= p->codeCount) return 0;
                    const vlVmInstruction next = p->code[pc + 1];
                    const uint32_t nop = VmGetOpcode(next);
                    const bool open = nop == VM_OP_CALL || nop == VM_OP_TAILCALL || nop == VM_OP_RETURN;
                    if (!(open && VmGetB(next) == 0) && nop != VM_OP_SETLISTO) return 0;
                } else if (c > 1 && !InFrame(p, a + c - 2)) {
                    return 0;
                }
                if (reg >= a) last = pc;
                break;
            case VM_OP_RETURN:
                // C = 0 returns values, C = 1 returns from a Gosub; nothing else.
                if (c > 1) return 0;
                if (c == 0 && b >= 2 && !InFrame(p, a + b - 2)) return 0;
                break;
            case VM_OP_FORLOOP:
                // Index, limit and step.
                if (!InFrame(p, a + 2)) return 0;
                if (!JumpTarget(p, pc, VmGetSBx(i), &target)) return 0;
                break;
            case VM_OP_TFORPREP:
                if (!InFrame(p, a + 1)) return 0;
                if (!JumpTarget(p, pc, VmGetSBx(i), &target)) return 0;
                break;
            case VM_OP_TFORLOOP:
                // The iterator, its state and control value are copied to
                // R(A+C+3) .. R(A+C+5) for the call.
                if (!InFrame(p, a + int64_t(c) + 5)) return 0;
                break;
            case VM_OP_SETLIST:
                if (!InFrame(p, a + int64_t(VmGetBx(i) & 31u) + 1)) return 0;
                break;
            case VM_OP_CLOSURE: {
                const uint32_t bx = VmGetBx(i);
                if (int64_t(bx) >= p->nestedCount || p->nested[bx] == nullptr) return 0;
                const int32_t nup = p->nested[bx]->upvalueCount;
                if (int64_t(pc) + nup >= p->codeCount) return 0;
                // The pseudo-instructions that say where each upvalue comes
                // from; their operands are checked in their own turn.
                for (int32_t j = 1; j <= nup; j++) {
                    const uint32_t pop = VmGetOpcode(p->code[pc + j]);
                    if (pop != VM_OP_GETUPVAL && pop != VM_OP_MOVE) return 0;
                }
                break;
            }
            default: break;
        }
    }
    if (setter != nullptr) *setter = p->code[last];
    return 1;
}

int32_t VmVerifyCode(const vlVmPrototype *p) { return VmSymbolicExecute(p, p->codeCount, -1, nullptr); }
