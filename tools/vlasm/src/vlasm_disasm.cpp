// Readable dump of assembled code: one line per encoded word.
#include <cinttypes>
#include <cstdio>

#include "runtime/vm/vm_opcodes.h"
#include "tools/vlasm/src/vlasm_listing.h"

namespace {

// An RK operand names a register or a constant: VM_RK_CONSTANT + 3 prints as "K3", while a plain 3
// prints as "3".
std::string RKText(uint32_t operand) {
  if (VmIsConstantRK(operand)) return "K" + std::to_string(operand - VM_RK_CONSTANT);
  return std::to_string(operand);
}

std::string ConstantText(const vlAsmConstant& k) {
  char buf[64];
  switch (k.kind) {
    case VLASM_K_NUMBER:
      // Seventeen significant digits are enough to tell any two doubles apart, so 0.1 shows as
      // #0.10000000000000001.
      std::snprintf(buf, sizeof buf, "#%.17g", k.number);
      return buf;
    case VLASM_K_STRING: {
      std::string s = "\"";
      for (unsigned char c : k.text) {
        if (c == '"' || c == '\\') {
          s.push_back('\\');
          s.push_back(static_cast<char>(c));
        } else if (c < 32 || c >= 127) {
          // Always three octal digits, so that a digit following the escape cannot be read as part
          // of it: a newline before "1" gives \0121. The loop variable is unsigned, which keeps
          // bytes from 128 up positive here.
          std::snprintf(buf, sizeof buf, "\\%03o", c);
          s += buf;
        } else {
          s.push_back(static_cast<char>(c));
        }
      }
      return s + "\"";
    }
    default:
      return "nil";
  }
}

// Appends the header, constants and code of fn, then its nested functions depth first. The path
// shows the nesting: the first function inside "main", if named "f", appears as "main/0:f".
void Dump(const vlAsmFunction& fn, const std::string& path, std::string* out) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "function %s: params %u%s, upvalues %u, maxstack %u, %zu constants, %zu instructions\n",
                path.c_str(), fn.params, fn.vararg ? " + vararg" : "", fn.upvalues, fn.maxStack, fn.constants.size(),
                fn.code.size());
  *out += buf;
  for (size_t i = 0; i < fn.constants.size(); i++) {
    *out += "  K" + std::to_string(i) + " = " + ConstantText(fn.constants[i]) + "\n";
  }
  for (size_t pc = 0; pc < fn.code.size(); pc++) {
    std::snprintf(buf, sizeof buf, "  %04zu  0x%08" PRIx32 "  ", pc, fn.code[pc]);
    *out += buf;
    // Line numbers are optional, but when there are any the listing must hold one for every
    // instruction, as pc indexes both arrays.
    if (!fn.lines.empty()) *out += "[" + std::to_string(fn.lines[pc]) + "] ";
    *out += VlasmFormatInstruction(fn.code[pc]) + "\n";
  }
  for (size_t i = 0; i < fn.nested.size(); i++) Dump(*fn.nested[i], path + "/" + std::to_string(i) + ":" + fn.nested[i]->name, out);
}

}  // namespace

std::string VlasmFormatInstruction(uint32_t w) {
  const uint32_t op = VmGetOpcode(w);
  // This test must come before the table lookups, since a word may hold an opcode number beyond
  // the last entry.
  if (op >= static_cast<uint32_t>(VM_OP_COUNT)) return "UNDEFINED(" + std::to_string(op) + ")";
  std::string s = kVmOpNames[op];
  const uint8_t mode = kVmOpModes[op];
  const std::string a = std::to_string(VmGetA(w));
  // The opcode's mode decides which fields are printed. Jumps have no A operand in the text, and
  // constant operands get a K that matches the numbering of Dump's constant list.
  switch (mode & VM_MODE_FORMAT) {
    case VM_FORMAT_JUMP:
      s += " " + std::to_string(VmGetJumpOffset(w));
      if (VmGetJumpKind(w) == VM_JUMP_GOSUB) s += " gosub";
      return s;
    case VM_FORMAT_ASBX:
      return s + " " + a + " " + std::to_string(VmGetSBx(w));
    case VM_FORMAT_ABX:
      if (mode & VM_MODE_BX_K) return s + " " + a + " K" + std::to_string(VmGetBx(w));
      return s + " " + a + " " + std::to_string(VmGetBx(w));
    default: {
      const std::string b = (mode & VM_MODE_B_RK) ? RKText(VmGetB(w)) : std::to_string(VmGetB(w));
      const std::string c = (mode & VM_MODE_C_RK) ? RKText(VmGetC(w)) : std::to_string(VmGetC(w));
      if (op == VM_OP_NEWTABLE) {
        // B holds the table size in packed form, so the unpacked size is printed instead of the
        // raw field.
        return s + " " + a + " " + std::to_string(VmUnpackTableSize(VmGetB(w))) + " " + c;
      }
      return s + " " + a + " " + b + " " + c;
    }
  }
}

void VlasmDisassemble(const vlAsmFunction& function, std::string* out) { Dump(function, function.name, out); }
