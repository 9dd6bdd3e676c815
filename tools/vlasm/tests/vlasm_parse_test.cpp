// The listing parser: encodings, constants, jumps, nesting and error lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "runtime/vm/vm_opcodes.h"
#include "tools/vlasm/src/vlasm_listing.h"

namespace {

// Checks what VlasmParse produces from short listings: instruction words bit by bit, the constant
// pool, line tables, nested functions and stack sizes, then the wording and line number of its
// errors. Listings meant to assemble mostly go through this helper, which prints the parser's
// message when the result is null; the tests of refused input call VlasmParse directly. The tests
// share no state, so they can run in any order.
std::unique_ptr<vlAsmFunction> Parse(const std::string& text) {
  std::string error;
  std::unique_ptr<vlAsmFunction> fn = VlasmParse(text, &error);
  // EXPECT rather than ASSERT, because ASSERT_TRUE returns without a value and does not compile in
  // a function that returns a pointer. The null result therefore reaches the caller, which has to
  // assert on it before dereferencing.
  EXPECT_TRUE(fn) << error;
  return fn;
}

// The opcode sits in the low six bits, C from bit 6, B from bit 15 and A from bit 24. An operand
// that may name a constant stores 250 plus the constant's index, and constants are numbered by
// first appearance: 1.5 is 0, 2 is 1 and "x" is 2.
TEST(VlasmParse, EncodesEveryFormat) {
  auto fn = Parse(
      "MOVE 1 2\n"
      "LOADK 3 #1.5\n"
      "ADD 4 5 #2\n"         // C is constant 1 -> 251
      "EQ 1 \"x\" 7\n"      // B is constant 2 -> 252
      "JMP @end\n"
      "FORLOOP 2 @top\n"
      "top:\n"
      "TFORPREP 0 @top\n"
      "JMP @top gosub\n"
      "end:\n"
      "RETURN 0 1\n");
  ASSERT_TRUE(fn);
  // Nine words from eleven lines: the two labels emit no code.
  ASSERT_EQ(fn->code.size(), 9u);
  EXPECT_EQ(fn->code[0], (2u << 15) | (1u << 24) | VM_OP_MOVE);
  EXPECT_EQ(fn->code[1], (0u << 6) | (3u << 24) | VM_OP_LOADK);
  EXPECT_EQ(fn->code[2], (251u << 6) | (5u << 15) | (4u << 24) | VM_OP_ADD);
  EXPECT_EQ(fn->code[3], (7u << 6) | (252u << 15) | (1u << 24) | VM_OP_EQ);
  // JMP at 4 to 8: offset 3, biased by 8388607.
  EXPECT_EQ(fn->code[4], ((3u + 8388607u) << 6) | VM_OP_JMP);
  // FORLOOP at 5 to 6: offset 0.
  EXPECT_EQ(fn->code[5], (131071u << 6) | (2u << 24) | VM_OP_FORLOOP);
  // Offsets count from the instruction after the jump: TFORPREP at 6 aiming at 6 gives 6 - 7 = -1,
  // and the JMP at 7 aiming at 6 gives 6 - 8 = -2.
  EXPECT_EQ(VmGetSBx(fn->code[6]), -1);
  EXPECT_EQ(VmGetJumpOffset(fn->code[7]), -2);
  EXPECT_EQ(VmGetJumpKind(fn->code[7]), VM_JUMP_GOSUB);
  EXPECT_EQ(VmGetJumpKind(fn->code[4]), 0u);
  ASSERT_EQ(fn->constants.size(), 3u);
  EXPECT_EQ(fn->constants[0].number, 1.5);
  EXPECT_EQ(fn->constants[1].number, 2.0);
  EXPECT_EQ(fn->constants[2].text, "x");
  EXPECT_TRUE(fn->lines.empty());
}

// Equal constants share one slot whatever their spelling, so #0x10 and #16 both load constant 0
// and the second nil reuses slot 3. Negative zero and zero compare equal as numbers yet must stay
// two constants.
TEST(VlasmParse, ConstantsAreNumberedOnceAndKeepTheirBytes) {
  auto fn = Parse(
      "LOADK 0 #0x10\nLOADK 1 #16\nLOADK 2 #-0\nLOADK 3 #0\nLOADK 4 nil\nLOADK 5 #1e3\n"
      "LOADK 6 \"a\\0b\\n\\x41\\101\\\"\"\nLOADK 7 nil\nRETURN 0 1\n");
  ASSERT_TRUE(fn);
  ASSERT_EQ(fn->constants.size(), 6u);  // 16, -0, 0, nil, 1000, the string
  EXPECT_EQ(VmGetBx(fn->code[0]), 0u);
  EXPECT_EQ(VmGetBx(fn->code[1]), 0u);
  EXPECT_EQ(VmGetBx(fn->code[2]), 1u);
  // signbit is needed here because an equality check would accept 0 for -0.
  EXPECT_TRUE(std::signbit(fn->constants[1].number));
  EXPECT_EQ(VmGetBx(fn->code[3]), 2u);
  EXPECT_EQ(fn->constants[3].kind, VLASM_K_NIL);
  EXPECT_EQ(VmGetBx(fn->code[7]), 3u);
  EXPECT_EQ(fn->constants[4].number, 1000.0);
  // The explicit length 7 keeps the bytes after the embedded zero; without it the expected string
  // would stop at "a".
  EXPECT_EQ(fn->constants[5].text, std::string("a\0b\nAA\"", 7));
}

// The array size is packed into the nine-bit B operand, so large sizes are rounded. Rounding may
// only go up, or the table would start smaller than asked.
TEST(VlasmParse, NewTablePacksTheArraySize) {
  for (uint32_t size : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 100u, 1000u, 1000000u}) {
    auto fn = Parse("NEWTABLE 0 " + std::to_string(size) + " 3\nRETURN 0 1\n");
    ASSERT_TRUE(fn);
    uint32_t b = VmGetB(fn->code[0]);
    uint64_t unpacked = VmUnpackTableSize(b);
    EXPECT_GE(unpacked, size);
    // Sizes below 8 must come back exactly. Above that some slack is allowed: 9 may unpack to at
    // most 12, since the limit is 9 + 2 + 2 = 13.
    EXPECT_LT(unpacked, size < 8 ? size + 1 : size + size / 4 + 2) << size;
    EXPECT_EQ(VmGetC(fn->code[0]), 3u);
  }
}

// A .line holds for the instructions after it until the next one, which gives main 10, 10, 11, 11.
// CLOSURE picks a nested function by its position, and the one .upvalname in inner sets its
// upvalue count without an .upvalues directive.
TEST(VlasmParse, NestedFunctionsLinesLocalsAndUpvalues) {
  auto fn = Parse(
      ".function main\n"
      ".source \"=test\"\n"
      ".line 10\n"
      "CLOSURE 0 0\n"
      "GETUPVAL 0 0\n"
      ".line 11\n"
      "CLOSURE 1 1\n"
      "RETURN 0 1\n"
      ".function inner\n"
      ".params 2\n"
      ".vararg\n"
      ".upvalname u\n"
      ".local a 0 1\n"
      "RETURN 0 1\n"
      ".end\n"
      ".function other\n"
      ".maxstack 7\n"
      "RETURN 0 1\n"
      ".end\n"
      ".end\n");
  ASSERT_TRUE(fn);
  EXPECT_EQ(fn->lineDefined, 0);
  EXPECT_EQ(fn->source, "=test");
  EXPECT_EQ(fn->lines, (std::vector<int32_t>{10, 10, 11, 11}));
  ASSERT_EQ(fn->nested.size(), 2u);
  const vlAsmFunction& inner = *fn->nested[0];
  EXPECT_EQ(inner.params, 2);
  EXPECT_EQ(inner.vararg, 1);
  EXPECT_EQ(inner.upvalues, 1);
  EXPECT_GE(inner.maxStack, 3);
  EXPECT_GT(inner.lineDefined, 0);
  ASSERT_EQ(inner.locals.size(), 1u);
  EXPECT_EQ(inner.locals[0].end, 1);
  EXPECT_EQ(fn->nested[1]->maxStack, 7);
  std::string dump;
  VlasmDisassemble(*fn, &dump);
  EXPECT_NE(dump.find("CLOSURE 1 1"), std::string::npos) << dump;
  EXPECT_NE(dump.find("main/0:inner"), std::string::npos) << dump;
}

// CALL 3 4 2 spans registers 3 to 6, so seven slots are needed; LOADK 4 alone would need five.
TEST(VlasmParse, ComputesTheStackSize) {
  auto fn = Parse("LOADK 4 #1\nCALL 3 4 2\nRETURN 0 1\n");
  ASSERT_TRUE(fn);
  EXPECT_EQ(fn->maxStack, 7);
}

// One refused listing, the one-based line the error must name and a fragment of its message.
struct BadListing {
  const char* text;
  int line;
  const char* message;
};

class VlasmParseErrors : public ::testing::TestWithParam<BadListing> {};

TEST_P(VlasmParseErrors, ReportTheLine) {
  std::string error;
  EXPECT_FALSE(VlasmParse(GetParam().text, &error));
  // rfind with position 0 matches only at the start, so the message must begin with the line
  // prefix.
  EXPECT_EQ(error.rfind("line " + std::to_string(GetParam().line) + ": ", 0), 0u) << error;
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// The reported line depends on the kind of error. An undefined label is reported at the jump that
// uses it and a missing .end at its .function, while a bad CLOSURE index or upvalue count is found
// only once the function is complete and is reported at its last line.
INSTANTIATE_TEST_SUITE_P(
    Table, VlasmParseErrors,
    ::testing::Values(BadListing{"MOVE 0 1\nFROB 1\nRETURN 0 1\n", 2, "unknown instruction"},
                      BadListing{"\nMOVE 250 1\nRETURN 0 1\n", 2, "out of range"},
                      BadListing{"LOADK 0 5\nRETURN 0 1\n", 1, "constant expected"},
                      BadListing{"; c\nJMP @nowhere\nRETURN 0 1\n", 2, "undefined label"},
                      BadListing{"LOADK 0 \"abc\nRETURN 0 1\n", 1, "unterminated"},
                      BadListing{"x:\nx:\nRETURN 0 1\n", 2, "defined twice"},
                      BadListing{"GETGLOBAL 0 #1\nRETURN 0 1\n", 1, "string constant"},
                      BadListing{"ADD 0 1\nRETURN 0 1\n", 1, "takes 3"},
                      BadListing{".function f\nRETURN 0 1\n", 1, "no .end"},
                      BadListing{".end\n", 1, ".end without"},
                      BadListing{"MOVE 0 1\n", 1, "does not end with RETURN"},
                      BadListing{"CLOSURE 0 0\nRETURN 0 1\n", 2, "names no nested"},
                      BadListing{".upvalues 2\n.upvalname a\nRETURN 0 1\n", 3, "upvalue names"},
                      BadListing{"LOADK 0 #12x\nRETURN 0 1\n", 1, "bad number"},
                      BadListing{".bogus\n", 1, "unknown directive"},
                      BadListing{"; x\n.source \"x\"\n.function main\nRETURN 0 1\n.end\n", 2,
                                 ".source stands before .function"},
                      BadListing{"JMP @a sometimes\na:\nRETURN 0 1\n", 1, "gosub"}));

TEST(VlasmParse, RKConstantBeyondTheOperandRangeIsRefused) {
  std::string text;
  for (int i = 0; i < 262; i++) text += "LOADK 0 #" + std::to_string(i) + "\n";
  std::string ok = text + "ADD 0 0 #261\nRETURN 0 1\n";
  std::string error;
  EXPECT_TRUE(VlasmParse(ok, &error)) << error;
  std::string bad = text + "ADD 0 0 #262\nRETURN 0 1\n";
  EXPECT_FALSE(VlasmParse(bad, &error));
  EXPECT_NE(error.find("line 263"), std::string::npos) << error;
}

}  // namespace

namespace {

TEST(VlasmParse, NestingIsLimited) {
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; i++) s += ".function f\n";
        for (int i = 0; i < depth; i++) s += "RETURN 0 1\n.end\n";
        return s + "RETURN 0 1\n";
    };
    std::string error;
    EXPECT_TRUE(VlasmParse(nested(200), &error)) << error;
    EXPECT_FALSE(VlasmParse(nested(201), &error));
    EXPECT_NE(error.find("line 201: functions nested"), std::string::npos) << error;
}

}  // namespace
