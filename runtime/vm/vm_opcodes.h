// Instruction encoding of the virtual machine and its opcode list.
//
// Every instruction is one 32-bit word (little-endian in memory and in
// compiled chunks). The opcode sits in bits 0-5; the rest of the word is laid
// out in one of four formats:
//   ABC   C bits 6-14 (9 bits), B bits 15-23 (9 bits), A bits 24-31 (8 bits)
//   ABx   Bx bits 6-23 (18 bits, unsigned), A bits 24-31
//   AsBx  as ABx, the signed operand is Bx - 131071
//   Jump  offset bits 6-29 (24 bits, signed by subtracting 8388607) and a
//         kind in bits 30-31 (2 = Gosub, anything else a plain jump)
//
// Registers are 0..249; a B or C operand of 250 and above in an RK position
// names constant (operand - 250).
#pragma once

#include <cstdint>

typedef uint32_t vlVmInstruction;

enum vlVmOpcode : uint32_t {
  VM_OP_MOVE = 0,
  VM_OP_LOADK = 1,
  VM_OP_LOADBOOL = 2,
  VM_OP_LOADNIL = 3,
  VM_OP_GETUPVAL = 4,
  VM_OP_GETGLOBAL = 5,
  VM_OP_GETTABLE = 6,
  VM_OP_SETGLOBAL = 7,
  VM_OP_SETUPVAL = 8,
  VM_OP_SETTABLE = 9,
  VM_OP_NEWTABLE = 10,
  VM_OP_ADD = 11,
  VM_OP_SUB = 12,
  VM_OP_MUL = 13,
  VM_OP_DIV = 14,
  VM_OP_DIVINT = 15,
  VM_OP_MOD = 16,
  VM_OP_SHL = 17,
  VM_OP_SHR = 18,
  VM_OP_BOR = 19,
  VM_OP_BAND = 20,
  VM_OP_BXOR = 21,
  VM_OP_POW = 22,
  VM_OP_UNM = 23,
  VM_OP_NOT = 24,
  VM_OP_BNOT = 25,
  VM_OP_CONCAT = 26,
  VM_OP_JMP = 27,
  VM_OP_EQ = 28,
  VM_OP_LT = 29,
  VM_OP_LE = 30,
  VM_OP_TEST = 31,
  VM_OP_CALL = 32,
  VM_OP_TAILCALL = 33,
  VM_OP_RETURN = 34,
  VM_OP_FORLOOP = 35,
  VM_OP_TFORLOOP = 36,
  VM_OP_TFORPREP = 37,
  VM_OP_SETLIST = 38,
  VM_OP_SETLISTO = 39,
  VM_OP_CLOSE = 40,
  VM_OP_CLOSURE = 41,
  VM_OP_SELF = 42,
};

// Number of defined opcodes; 43..63 are undefined.
constexpr int VM_OP_COUNT = 43;

// Field geometry.
constexpr int VM_SIZE_OP = 6;
constexpr int VM_SIZE_A = 8;
constexpr int VM_SIZE_B = 9;
constexpr int VM_SIZE_C = 9;
constexpr int VM_SIZE_BX = 18;
constexpr int VM_SIZE_JUMP = 24;
constexpr int VM_POS_C = 6;
constexpr int VM_POS_B = 15;
constexpr int VM_POS_A = 24;
constexpr int VM_POS_BX = 6;
constexpr int VM_POS_JUMP = 6;
constexpr int VM_POS_KIND = 30;

constexpr uint32_t VM_MAXARG_A = (1u << VM_SIZE_A) - 1;
constexpr uint32_t VM_MAXARG_B = (1u << VM_SIZE_B) - 1;
constexpr uint32_t VM_MAXARG_C = (1u << VM_SIZE_C) - 1;
constexpr uint32_t VM_MAXARG_BX = (1u << VM_SIZE_BX) - 1;
constexpr int32_t VM_BIAS_SBX = 131071;
constexpr int32_t VM_BIAS_JUMP = 8388607;
constexpr uint32_t VM_MAXARG_JUMP = (1u << VM_SIZE_JUMP) - 1;

// Jump kind that makes VM_OP_JMP a Gosub.
constexpr uint32_t VM_JUMP_GOSUB = 2;

// Registers per frame, and the RK operand that names constant 0.
constexpr int VM_MAXSTACK = 250;
constexpr uint32_t VM_RK_CONSTANT = 250;

// Operation modes: bits 0-1 the format, then the operand flags.
enum vlVmOpFormat : uint8_t { VM_FORMAT_ABC = 0, VM_FORMAT_ABX = 1, VM_FORMAT_ASBX = 2, VM_FORMAT_JUMP = 3 };
constexpr uint8_t VM_MODE_FORMAT = 0x03;
constexpr uint8_t VM_MODE_B_REG = 0x04;     // B is a register
constexpr uint8_t VM_MODE_B_RK = 0x08;      // B is a register or a constant
constexpr uint8_t VM_MODE_C_RK = 0x10;      // C is a register or a constant
constexpr uint8_t VM_MODE_SETS_A = 0x20;    // the instruction sets R(A)
constexpr uint8_t VM_MODE_BX_K = 0x40;      // Bx is a constant index
constexpr uint8_t VM_MODE_TEST = 0x80;      // must be followed by a jump

// The mode byte of each opcode (read by the code verifier and the assembler).
inline constexpr uint8_t kVmOpModes[VM_OP_COUNT] = {
    0x24, 0x61, 0x20, 0x24, 0x20, 0x61, 0x34, 0x41, 0x00, 0x18,  // MOVE .. SETTABLE
    0x20, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38,  // NEWTABLE .. BOR
    0x38, 0x38, 0x38, 0x24, 0x24, 0x24, 0x34, 0x03, 0x98, 0x98,  // BAND .. LT
    0x98, 0xa4, 0x00, 0x00, 0x00, 0x02, 0x80, 0x02, 0x01, 0x01,  // LE .. SETLISTO
    0x00, 0x21, 0x34,                                            // CLOSE, CLOSURE, SELF
};

// Mnemonics in opcode order (the listing and disassembly spelling).
inline constexpr const char* kVmOpNames[VM_OP_COUNT] = {
    "MOVE",   "LOADK",   "LOADBOOL", "LOADNIL", "GETUPVAL", "GETGLOBAL", "GETTABLE", "SETGLOBAL",
    "SETUPVAL", "SETTABLE", "NEWTABLE", "ADD",   "SUB",      "MUL",       "DIV",      "DIVINT",
    "MOD",    "SHL",     "SHR",      "BOR",     "BAND",     "BXOR",      "POW",      "UNM",
    "NOT",    "BNOT",    "CONCAT",   "JMP",     "EQ",       "LT",        "LE",       "TEST",
    "CALL",   "TAILCALL", "RETURN",  "FORLOOP", "TFORLOOP", "TFORPREP",  "SETLIST",  "SETLISTO",
    "CLOSE",  "CLOSURE", "SELF",
};

inline constexpr uint32_t VmGetOpcode(vlVmInstruction i) { return i & 0x3Fu; }
inline constexpr uint32_t VmGetA(vlVmInstruction i) { return i >> VM_POS_A; }
inline constexpr uint32_t VmGetB(vlVmInstruction i) { return (i >> VM_POS_B) & VM_MAXARG_B; }
inline constexpr uint32_t VmGetC(vlVmInstruction i) { return (i >> VM_POS_C) & VM_MAXARG_C; }
inline constexpr uint32_t VmGetBx(vlVmInstruction i) { return (i >> VM_POS_BX) & VM_MAXARG_BX; }
inline constexpr int32_t VmGetSBx(vlVmInstruction i) { return static_cast<int32_t>(VmGetBx(i)) - VM_BIAS_SBX; }
inline constexpr int32_t VmGetJumpOffset(vlVmInstruction i) {
  return static_cast<int32_t>((i >> VM_POS_JUMP) & VM_MAXARG_JUMP) - VM_BIAS_JUMP;
}
inline constexpr uint32_t VmGetJumpKind(vlVmInstruction i) { return i >> VM_POS_KIND; }
inline constexpr bool VmIsConstantRK(uint32_t operand) { return operand >= VM_RK_CONSTANT; }

inline constexpr vlVmInstruction VmEncodeABC(uint32_t op, uint32_t a, uint32_t b, uint32_t c) {
  return (op & 0x3Fu) | ((c & VM_MAXARG_C) << VM_POS_C) | ((b & VM_MAXARG_B) << VM_POS_B) |
         ((a & VM_MAXARG_A) << VM_POS_A);
}
inline constexpr vlVmInstruction VmEncodeABx(uint32_t op, uint32_t a, uint32_t bx) {
  return (op & 0x3Fu) | ((bx & VM_MAXARG_BX) << VM_POS_BX) | ((a & VM_MAXARG_A) << VM_POS_A);
}
inline constexpr vlVmInstruction VmEncodeAsBx(uint32_t op, uint32_t a, int32_t sbx) {
  return VmEncodeABx(op, a, static_cast<uint32_t>(sbx + VM_BIAS_SBX));
}
inline constexpr vlVmInstruction VmEncodeJump(int32_t offset, uint32_t kind) {
  return VM_OP_JMP | ((static_cast<uint32_t>(offset + VM_BIAS_JUMP) & VM_MAXARG_JUMP) << VM_POS_JUMP) |
         ((kind & 3u) << VM_POS_KIND);
}

// The packed array size of VM_OP_NEWTABLE: (B & 7) << (B >> 3). B has 9 bits,
// so the shift can reach 63; the result saturates instead of overflowing.
inline constexpr uint64_t VmUnpackTableSize(uint32_t b) {
  return (b >> 3) >= 40 ? UINT64_MAX : static_cast<uint64_t>(b & 7u) << (b >> 3);
}
