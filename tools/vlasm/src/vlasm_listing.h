// The test assembler's in-memory description of an assembled listing.
//
// A listing holds one instruction or directive per line (";" starts a
// comment). ".function NAME" ... ".end" delimit a prototype and nest for inner
// functions; lines outside any ".function" belong to the main function, and a
// listing that consists of exactly one top-level ".function" makes that
// function the main one. VlasmParse turns the text into this description
// without touching the virtual machine; VlasmBuildPrototype (vlasm_build.h)
// then turns it into VM prototypes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum vlAsmConstantKind : int32_t { VLASM_K_NIL = 0, VLASM_K_NUMBER = 3, VLASM_K_STRING = 4 };

struct vlAsmConstant {
  vlAsmConstantKind kind = VLASM_K_NIL;
  double number = 0;
  std::string text;  // the bytes of a string constant (may hold NULs)
};

struct vlAsmLocal {
  std::string name;
  int32_t start = 0;  // first instruction index where the variable is active
  int32_t end = 0;    // first instruction index where it no longer is
};

struct vlAsmFunction {
  std::string name;          // the NAME of ".function" ("main" for the implicit main function)
  std::string source;        // ".source"; empty with hasSource false: the enclosing function's
  bool hasSource = false;
  int32_t lineDefined = 0;   // 0 for the main function
  int32_t listingLine = 0;   // listing line of ".function" (0 for the implicit main)
  uint8_t params = 0;
  uint8_t vararg = 0;
  uint8_t maxStack = 0;      // ".maxstack", or computed from the registers used
  uint8_t upvalues = 0;
  std::vector<uint32_t> code;
  std::vector<int32_t> lines;  // one per instruction, or empty when the function has no ".line"
  std::vector<vlAsmConstant> constants;
  std::vector<vlAsmLocal> locals;
  std::vector<std::string> upvalueNames;
  std::vector<std::unique_ptr<vlAsmFunction>> nested;
};

// Parses a listing. Returns the main function, or nullptr with *error set to
// "line N: message" (N the listing's line, counted from 1).
std::unique_ptr<vlAsmFunction> VlasmParse(const std::string& text, std::string* error);

// Appends a readable dump of every encoded word of the function and its
// nested functions (depth first) to *out.
void VlasmDisassemble(const vlAsmFunction& function, std::string* out);

// Renders one instruction word in listing syntax (operands as encoded, RK
// constants as "K<n>").
std::string VlasmFormatInstruction(uint32_t word);
