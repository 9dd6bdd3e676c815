// Damaged and hostile chunks: each case is a few bytes made here, mapped to
// the code the loader must give. After every load the collector must bring
// the machine back to the bytes it had before (nothing leaks, the half-read
// prototypes are collectable).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "runtime/vm/tests/chunk_test_util.h"
#include "runtime/vm/vm_gc.h"

namespace {

using namespace chunktest;

// Builds small chunks in memory and checks the loader's result code for each, then compares the
// machine's byte count with a baseline. Base gives a chunk that loads; the helpers below it alter
// one aspect, such as a header byte, a stored count or the code, and Cases pairs the resulting
// bytes with an expected code. GivesItsCode runs once per case on a fresh machine and feeds the
// bytes in three block sizes. EveryOffsetOfAValidChunk needs no table: it loads each proper prefix
// of one valid chunk. The baseline must be taken before the first load.
constexpr uint32_t R(uint32_t op, uint32_t a, uint32_t b, uint32_t c) { return VmEncodeABC(op, a, b, c); }
constexpr uint32_t Rx(uint32_t op, uint32_t a, uint32_t bx) { return VmEncodeABx(op, a, bx); }
constexpr uint32_t Rs(uint32_t op, uint32_t a, int32_t sbx) { return VmEncodeAsBx(op, a, sbx); }
// The offset counts from the instruction after the jump: in the cases below, offset 1 at index 0
// leads to index 2, and offset -2 at index 0 leads to -1, before the code.
constexpr uint32_t Jump(int32_t offset, uint32_t kind = 0) { return VmEncodeJump(offset, kind); }
// B is the number of values plus one, so 1 returns nothing. Code lists here end in a return unless
// the missing return is itself the case, because the verifier refuses code that ends in anything
// else.
constexpr uint32_t kReturn = R(VM_OP_RETURN, 0, 1, 0);
// Valid registers are 0 to 5. The operand cases are written relative to this value, so that they
// stay exactly at or one past the limit if it changes.
constexpr uint8_t kMaxStack = 6;

// A nested function with `ups` upvalues and their names.
RawFunction Nested(uint8_t ups) {
    RawFunction f;
    f.lineDefined = 7;
    f.upvalues = ups;
    f.params = 1;
    f.maxStack = 3;
    for (uint8_t i = 0; i < ups; i++) f.upvalueNames.push_back("u" + std::to_string(i));
    // GETUPVAL would be refused in a function without upvalues, so with none the parameter is
    // moved instead. Both forms fill register 1, which the return then hands back as a single
    // value (B is 2).
    f.code = {ups > 0 ? R(VM_OP_GETUPVAL, 1, 0, 0) : R(VM_OP_MOVE, 1, 0, 0), R(VM_OP_RETURN, 1, 2, 0)};
    f.lines = {8, 9};
    // The range covers both instructions, from index 0 up to the code size of 2.
    f.locals = {{"p", 0, 2}};
    return f;
}

// The valid chunk every case starts from: a main function with a line table,
// a local, the three kinds of constants and a closure over one register.
RawFunction Base() {
    RawFunction m;
    m.source = "@base.vl";
    m.maxStack = kMaxStack;
    // The order matters: SETGLOBAL below names its global through constant 0, which must be a
    // string, and LOADK takes the number at index 1. Cases also use 1 and 2 as names that must be
    // refused, and 3 as the first index out of range.
    m.constants = {StringConstant("x"), NumberConstant(1.5), NilConstant()};
    m.nested = {Nested(1)};
    // The MOVE after CLOSURE is a pseudo-instruction that tells which register the closure
    // captures, here 1. One is needed per upvalue of the nested function, so a change to Nested(1)
    // needs a change here too.
    m.code = {Rx(VM_OP_CLOSURE, 0, 0), R(VM_OP_MOVE, 0, 1, 0), Rx(VM_OP_SETGLOBAL, 0, 0), Rx(VM_OP_LOADK, 1, 1),
              kReturn};
    // One entry per instruction: a table of another length is refused, except an empty one.
    m.lines = {1, 1, 2, 3, 4};
    m.locals = {{"a", 0, 5}};
    return m;
}

// The base main function running other code (no line table).
RawFunction WithCode(std::vector<uint32_t> code) {
    // The constants, the nested function and the local stay. The local still ends at 5 even when
    // the new code is shorter; LimitReturnValues has a single instruction and is expected to load
    // all the same.
    RawFunction m = Base();
    m.code = std::move(code);
    // The five entries of the base would not match code of another length, and the case would then
    // fail for its line table instead of its operand.
    m.lines.clear();
    return m;
}

// Takes the bytes by value, so the caller's string is unchanged. The offset must lie inside the
// string, as operator[] does not check it.
std::string Patched(std::string bytes, size_t offset, uint8_t value) {
    bytes[offset] = static_cast<char>(value);
    return bytes;
}

// Does by hand what Chunk does, since Chunk offers no way to pick the header's test number. The
// cases show that the fraction is ignored but the integer part and sign count: 31415926.0 loads,
// 31415927.0 and -31415926.5 do not.
std::string WithTestNumber(double d) {
    Encoder e;
    e.Header(d);
    e.Function(Base());
    return e.Bytes();
}

// Functions nested `depth` levels below the main one.
RawFunction Nesting(int32_t depth) {
    RawFunction inner = Nested(0);
    // Starts at 1 because the innermost function is already one level: a depth of 3 wraps it
    // twice. A depth of 0 gives one level as well.
    for (int32_t i = 1; i < depth; i++) {
        RawFunction outer = Nested(0);
        outer.nested = {inner};
        inner = outer;
    }
    RawFunction m = Base();
    // The deep chain sits at index 0 and is loaded without being used by the code. CLOSURE takes
    // index 1, whose single upvalue matches the one MOVE after it.
    m.nested = {inner, Nested(1)};
    m.code = {Rx(VM_OP_CLOSURE, 0, 1), R(VM_OP_MOVE, 0, 1, 0), kReturn};
    m.lines.clear();
    return m;
}

// The bytes are a function rather than a string, so a chunk is encoded when its test runs and not
// while the table is built. The name becomes part of the test's name, so it must be unique and
// hold just letters, digits or underscores. An expected code of 0 means the chunk loads.
struct Case {
    const char *name;
    std::function<std::string()> bytes;
    vlErrorCode expected;
};

// Gives each case its own altered copy of the base. Setting one of the optional counts changes the
// number written but not the elements after it, so the loader goes on to read whatever bytes
// follow.
RawFunction Changed(const std::function<void(RawFunction &)> &change) {
    RawFunction m = Base();
    change(m);
    return m;
}

const std::vector<Case> &Cases() {
    // A local static is built on first use, which suits the call from the suite's registration
    // below, made during static initialisation.
    static const std::vector<Case> cases = [] {
        const int32_t huge = std::numeric_limits<int32_t>::max();
        std::vector<Case> c = {
            {"Valid", [] { return Chunk(Base()); }, 0},
            {"Empty", [] { return std::string(); }, ERR_UNEXPECTEDEOF},
            {"HeaderOnly", [] { return Chunk(Base()).substr(0, VM_CHUNK_HEADER_SIZE); }, ERR_UNEXPECTEDEOF},
            {"SignatureFirstByte", [] { return Patched(Chunk(Base()), 0, 0x1C); }, ERR_BADSIGNATURE},
            {"SignatureLastByte", [] { return Patched(Chunk(Base()), 3, 'C'); }, ERR_BADSIGNATURE},
            {"TextInsteadOfChunk", [] { return std::string("print(1)\n"); }, ERR_BADSIGNATURE},
            {"EightByteInstructions", [] { return Patched(Chunk(Base()), 7, 8); }, ERR_VMMISMATCH},
            {"TestNumberPi", [] { return WithTestNumber(3.14159); }, ERR_UNKNUMFMT},
            {"TestNumberNaN", [] { return WithTestNumber(std::nan("")); }, ERR_UNKNUMFMT},
            {"TestNumberNextInteger", [] { return WithTestNumber(31415927.0); }, ERR_UNKNUMFMT},
            {"TestNumberNegative", [] { return WithTestNumber(-31415926.5); }, ERR_UNKNUMFMT},
            {"TestNumberTruncates", [] { return WithTestNumber(31415926.0); }, 0},
            // Negative ints where counts, the line defined or local ranges are read.
            {"NegativeLineDefined", [] { return Chunk(Changed([](RawFunction &m) { m.lineDefined = -1; })); },
             ERR_BADINTEGER},
            {"NegativeLineCount", [] { return Chunk(Changed([](RawFunction &m) { m.lineCount = -1; })); },
             ERR_BADINTEGER},
            {"NegativeLocalCount", [] { return Chunk(Changed([](RawFunction &m) { m.localCount = -5; })); },
             ERR_BADINTEGER},
            {"NegativeLocalStart", [] { return Chunk(Changed([](RawFunction &m) { m.locals[0].start = -1; })); },
             ERR_BADINTEGER},
            {"NegativeLocalEnd", [] { return Chunk(Changed([](RawFunction &m) { m.locals[0].end = -1; })); },
             ERR_BADINTEGER},
            {"NegativeUpvalueNameCount",
             [] { return Chunk(Changed([](RawFunction &m) { m.upvalueNameCount = -1; })); }, ERR_BADINTEGER},
            {"NegativeConstantCount",
             [] { return Chunk(Changed([](RawFunction &m) { m.constantCount = INT32_MIN; })); }, ERR_BADINTEGER},
            {"NegativeNestedCount", [] { return Chunk(Changed([](RawFunction &m) { m.nestedCount = -1; })); },
             ERR_BADINTEGER},
            {"NegativeCodeCount", [] { return Chunk(Changed([](RawFunction &m) { m.codeCount = -1; })); },
             ERR_BADINTEGER},
            // Counts far beyond the input end in the end of the input, not in
            // an allocation of their size (which would fail with ERR_MEM).
            {"HugeLineCount", [=] { return Chunk(Changed([=](RawFunction &m) { m.lineCount = huge; })); },
             ERR_UNEXPECTEDEOF},
            {"HugeLocalCount", [=] { return Chunk(Changed([=](RawFunction &m) { m.localCount = huge; })); },
             ERR_UNEXPECTEDEOF},
            // Bytes after the constants would be read as constants: the input
            // ends after 3000 nil constants here.
            {"HugeConstantCount",
             [=] {
                 RawFunction m = Base();
                 // A nil constant is a lone type byte without payload, so these take 3000 bytes.
                 m.constants.assign(3000, NilConstant());
                 m.constantCount = huge;
                 m.nested.clear();
                 m.code.clear();
                 std::string b = Chunk(m);
                 // With no nested functions and no code, the chunk ends in their two 4-byte
                 // counts. Dropping those 8 bytes leaves the last nil constant as the end of the
                 // input.
                 return b.substr(0, b.size() - 8);
             },
             ERR_UNEXPECTEDEOF},
            {"HugeConstantCountThenMoreBytes",
             [=] { return Chunk(Changed([=](RawFunction &m) { m.constantCount = huge; })); }, ERR_BADCONSTANT},
            {"HugeNestedCount", [=] { return Chunk(Changed([=](RawFunction &m) { m.nestedCount = huge; })); },
             ERR_UNEXPECTEDEOF},
            {"HugeCodeCount", [=] { return Chunk(Changed([=](RawFunction &m) { m.codeCount = huge; })); },
             ERR_UNEXPECTEDEOF},
            {"HugeStringSize",
             [] {
                 std::string b = Chunk(Base());
                 // The first field after the header is the size of the source name. Four bytes of
                 // 0xff make it 4294967295 in either byte order.
                 for (int i = 0; i < 4; i++) b[VM_CHUNK_HEADER_SIZE + i] = '\xff';
                 return b;
             },
             ERR_UNEXPECTEDEOF},
            {"ConstantTypeBoolean",
             [] { return Chunk(Changed([](RawFunction &m) { m.constants[2] = RawConstant{1, ""}; })); },
             ERR_BADCONSTANT},
            {"ConstantTypeTable",
             [] { return Chunk(Changed([](RawFunction &m) { m.constants[2] = RawConstant{5, ""}; })); },
             ERR_BADCONSTANT},
            {"ConstantType255",
             [] { return Chunk(Changed([](RawFunction &m) { m.constants[2] = RawConstant{255, ""}; })); },
             ERR_BADCONSTANT},
            {"StringConstantOfSizeZero",
             [] {
                 return Chunk(Changed([](RawFunction &m) {
                     // A stored size includes the closing zero byte, so even an empty string has
                     // size 1. Size 0 stands for no string, which a function's source may use but
                     // a constant may not.
                     m.constants[0] = RawConstant{VM_CHUNK_CONST_STRING, std::string(4, '\0')};
                 }));
             },
             ERR_BADCONSTANT},
            {"TwoUpvaluesOneName",
             [] {
                 return Chunk(Changed([](RawFunction &m) {
                     m.nested[0] = Nested(2);
                     m.nested[0].upvalueNames.pop_back();
                     // The second upvalue needs its own pseudo-instruction straight after the
                     // first, hence index 2. With this and the matching line entry added, the
                     // missing name is the one thing wrong.
                     m.code.insert(m.code.begin() + 2, R(VM_OP_MOVE, 0, 2, 0));
                     m.lines.insert(m.lines.begin() + 2, 1);
                 }));
             },
             ERR_BADUPVALUES},
            {"TwoUpvaluesNoNames",
             [] {
                 return Chunk(Changed([](RawFunction &m) {
                     m.nested[0] = Nested(2);
                     // Names may be left out altogether: a count of 0 loads, while the count of 1
                     // in the case before does not match the 2 upvalues.
                     m.nested[0].upvalueNames.clear();
                     m.code.insert(m.code.begin() + 2, R(VM_OP_MOVE, 0, 2, 0));
                     m.lines.insert(m.lines.begin() + 2, 1);
                 }));
             },
             0},
            {"MainWithUpvalues",
             [] {
                 return Chunk(Changed([](RawFunction &m) {
                     m.upvalues = 1;
                     // Count and names agree here, so the refusal comes from the main function
                     // having an upvalue at all.
                     m.upvalueNames = {"u"};
                 }));
             },
             ERR_BADUPVALUES},
            {"Nesting200", [] { return Chunk(Nesting(200)); }, 0},
            {"Nesting201", [] { return Chunk(Nesting(201)); }, ERR_BADBYTECODE},
            // The verifier: prototype checks.
            {"MaxStack251", [] { return Chunk(Changed([](RawFunction &m) { m.maxStack = 251; })); },
             ERR_BADBYTECODE},
            {"LineTableShort", [] { return Chunk(Changed([](RawFunction &m) { m.lines.pop_back(); })); },
             ERR_BADBYTECODE},
            {"NoInstructions", [] { return Chunk(WithCode({})); }, ERR_BADBYTECODE},
            {"LastNotReturn", [] { return Chunk(WithCode({Rx(VM_OP_LOADK, 0, 1)})); }, ERR_BADBYTECODE},
            {"NestedFailsVerification",
             [] { return Chunk(Changed([](RawFunction &m) { m.nested[0].code.pop_back(); m.nested[0].lines.pop_back(); })); },
             ERR_BADBYTECODE},
        };
        // Each illegal operand, in a main function of kMaxStack registers and
        // three constants (a string, a number, nil).
        const struct {
            const char *name;
            // Targets and register ranges are worked out from the operands. FORLOOP with offset 1
            // at index 0 leads to index 2 of a two-instruction function, one too far. RETURN with
            // B of 8 wants 7 values from register 0, but there are 6 registers. NEWTABLE's B is a
            // shift above three low bits: 7 shifted by 22 is 29360128, more than 16777216.
            std::vector<uint32_t> code;
        } operands[] = {
            {"UndefinedOpcode43", {43, kReturn}},
            {"UndefinedOpcode63", {63u | (1u << 24), kReturn}},
            {"RegisterA", {R(VM_OP_MOVE, kMaxStack, 0, 0), kReturn}},
            {"RegisterB", {R(VM_OP_MOVE, 0, kMaxStack, 0), kReturn}},
            {"ConstantRK", {R(VM_OP_ADD, 0, VM_RK_CONSTANT + 3, 0), kReturn}},
            {"RegisterRK", {R(VM_OP_ADD, 0, 1, kMaxStack), kReturn}},
            {"ConstantBx", {Rx(VM_OP_LOADK, 0, 3), kReturn}},
            {"TestWithoutJump", {R(VM_OP_EQ, 1, 0, 1), Rx(VM_OP_LOADK, 0, 1), kReturn}},
            {"TestLastBeforeReturn", {R(VM_OP_EQ, 1, 0, 1), kReturn}},
            {"TForLoopWithoutJump", {R(VM_OP_TFORLOOP, 0, 0, 0), R(VM_OP_MOVE, 0, 0, 0), kReturn}},
            {"LoadBoolSkipsPastEnd", {R(VM_OP_LOADBOOL, 0, 1, 1), kReturn}},
            {"GetUpvalueInMain", {R(VM_OP_GETUPVAL, 0, 0, 0), kReturn}},
            {"SetUpvalueInMain", {R(VM_OP_SETUPVAL, 0, 0, 0), kReturn}},
            {"GetGlobalNumberName", {Rx(VM_OP_GETGLOBAL, 0, 1), kReturn}},
            {"SetGlobalNilName", {Rx(VM_OP_SETGLOBAL, 0, 2), kReturn}},
            {"SelfSecondRegister", {R(VM_OP_SELF, kMaxStack - 1, 0, VM_RK_CONSTANT), kReturn}},
            {"ConcatAbove249", {R(VM_OP_CONCAT, 0, 0, 250), kReturn}},
            {"ConcatBNotBelowC", {R(VM_OP_CONCAT, 0, 2, 2), kReturn}},
            {"JumpBeforeFirst", {Jump(-2), kReturn}},
            {"JumpPastEnd", {Jump(1), kReturn}},
            {"GosubPastEnd", {Jump(5, VM_JUMP_GOSUB), kReturn}},
            {"CallArguments", {R(VM_OP_CALL, 0, kMaxStack + 1, 1), kReturn}},
            {"CallAllResultsThenLoadK", {R(VM_OP_CALL, 0, 1, 0), Rx(VM_OP_LOADK, 0, 1), kReturn}},
            {"CallAllResultsThenCallWithArgs", {R(VM_OP_CALL, 0, 1, 0), R(VM_OP_CALL, 0, 2, 1), kReturn}},
            {"CallResults", {R(VM_OP_CALL, 0, 1, kMaxStack + 2), kReturn}},
            {"TailCallArguments", {R(VM_OP_TAILCALL, 2, kMaxStack, 0), R(VM_OP_RETURN, 2, 0, 0)}},
            {"ReturnC2", {R(VM_OP_RETURN, 0, 1, 2)}},
            {"ReturnValuesOfLast", {R(VM_OP_RETURN, 0, kMaxStack + 2, 0)}},
            {"ReturnValuesBeforeLast", {R(VM_OP_RETURN, 1, kMaxStack + 1, 0), kReturn}},
            {"ForLoopPastEnd", {Rs(VM_OP_FORLOOP, 0, 1), kReturn}},
            {"ForLoopBeforeFirst", {kReturn, Rs(VM_OP_FORLOOP, 0, -3), kReturn}},
            {"ForLoopRegisters", {Rs(VM_OP_FORLOOP, kMaxStack - 2, -1), kReturn}},
            {"TForPrepPastEnd", {Rs(VM_OP_TFORPREP, 0, 2), kReturn}},
            {"TForPrepRegisters", {Rs(VM_OP_TFORPREP, kMaxStack - 1, 0), kReturn}},
            {"TForLoopRegisters", {R(VM_OP_TFORLOOP, 0, 0, kMaxStack - 5), Jump(-2), kReturn}},
            {"SetListItems", {Rx(VM_OP_SETLIST, 0, kMaxStack - 1), kReturn}},
            {"NewTableAbove2To24", {R(VM_OP_NEWTABLE, 0, (22u << 3) | 7u, 0), kReturn}},
            {"NewTableShiftOf63", {R(VM_OP_NEWTABLE, 0, VM_MAXARG_B, 0), kReturn}},
            {"ClosureNoSuchNested", {Rx(VM_OP_CLOSURE, 0, 1), R(VM_OP_MOVE, 0, 0, 0), kReturn}},
            {"ClosureWrongPseudo", {Rx(VM_OP_CLOSURE, 0, 0), Rx(VM_OP_LOADK, 0, 1), kReturn}},
            {"ClosurePseudoMissing", {Rx(VM_OP_CLOSURE, 0, 0), kReturn}},
            {"ClosurePseudoRegister", {Rx(VM_OP_CLOSURE, 0, 0), R(VM_OP_MOVE, 0, kMaxStack, 0), kReturn}},
        };
        for (const auto &o : operands) {
            // The lambda captures a copy because the array is gone once the table is built, while
            // the bytes are made later. The name can stay a pointer, as string literals live as
            // long as the program.
            std::vector<uint32_t> code = o.code;
            c.push_back({o.name, [code] { return Chunk(WithCode(code)); }, ERR_BADBYTECODE});
        }
        // Operands at their limits load.
        const struct {
            const char *name;
            // Counterparts of the refused operands, so a check that is one too strict shows up
            // too. CALL with B of 6 and C of 7 uses the function and 5 arguments, then 6 results,
            // both filling registers 0 to 5. SETLIST with Bx of 36 loads although 5 is refused:
            // the multiple of 32 does not count towards the registers.
            std::vector<uint32_t> code;
        } limits[] = {
            {"LimitRegisters", {R(VM_OP_MOVE, kMaxStack - 1, kMaxStack - 1, 0), kReturn}},
            {"LimitConstants", {R(VM_OP_ADD, 0, VM_RK_CONSTANT + 2, kMaxStack - 1), Rx(VM_OP_LOADK, 0, 2), kReturn}},
            {"LimitTest", {R(VM_OP_EQ, 1, 0, 1), Jump(0), kReturn}},
            {"LimitLoadBool", {R(VM_OP_LOADBOOL, 0, 1, 1), Rx(VM_OP_LOADK, 0, 1), kReturn}},
            {"LimitJumps", {Jump(1), kReturn, Jump(-3), kReturn}},
            {"LimitCallAllResults", {R(VM_OP_CALL, 0, 1, 0), R(VM_OP_CALL, 0, 0, 1), R(VM_OP_CALL, 0, 1, 0),
                                     Rx(VM_OP_SETLISTO, 0, 0), R(VM_OP_CALL, 0, 1, 0), R(VM_OP_RETURN, 0, 0, 0)}},
            {"LimitCallOperands", {R(VM_OP_CALL, 0, kMaxStack, kMaxStack + 1), kReturn}},
            {"LimitGosubReturn", {Jump(1, VM_JUMP_GOSUB), kReturn, R(VM_OP_RETURN, 0, 1, 1)}},
            {"LimitReturnValues", {R(VM_OP_RETURN, 0, kMaxStack + 1, 0)}},
            {"LimitForLoop", {Rs(VM_OP_FORLOOP, kMaxStack - 3, -1), kReturn}},
            {"LimitTForPrep", {Rs(VM_OP_TFORPREP, kMaxStack - 2, 0), kReturn}},
            {"LimitTForLoop", {R(VM_OP_TFORLOOP, 0, 0, kMaxStack - 6), Jump(-2), kReturn}},
            {"LimitSetList", {Rx(VM_OP_SETLIST, 0, 32 + kMaxStack - 2), kReturn}},
            {"LimitNewTable2To24", {R(VM_OP_NEWTABLE, 0, (24u << 3) | 1u, 24), kReturn}},
            {"LimitConcat", {R(VM_OP_CONCAT, 0, 0, kMaxStack - 1), kReturn}},
        };
        for (const auto &o : limits) {
            std::vector<uint32_t> code = o.code;
            c.push_back({o.name, [code] { return Chunk(WithCode(code)); }, 0});
        }
        return c;
    }();
    return cases;
}

// Not a test fixture itself, so it can be combined with both the parameterised and the plain gtest
// base without inheriting the test class twice.
class FreshMachine {
  protected:
    // A void method rather than a constructor, because ASSERT_NE returns from the function it
    // stands in.
    void Open() {
        state = VmOpen();
        ASSERT_NE(state, nullptr);
        // Garbage left from opening must not enter the baseline, or the collection after a load
        // could end below it.
        VmCollectGarbage(state);
        baseline = state->global->bytesInUse;
    }
    vlVmState *state = nullptr;
    uint32_t baseline = 0;
};

class ChunkMalformed : public ::testing::TestWithParam<Case>, public FreshMachine {
  protected:
    void SetUp() override { Open(); }
    void TearDown() override { VmClose(state); }
};

TEST_P(ChunkMalformed, GivesItsCode) {
    const std::string bytes = GetParam().bytes();
    // Size 0 hands over everything at once, 1 splits each multi-byte field across reads, and 5
    // lets fields straddle block borders. The three loads share one machine, so an earlier failure
    // must leave it able to load again.
    for (size_t block : {size_t(0), size_t(1), size_t(5)}) {
        // No prototype is asked for, so even a successful load leaves nothing anchored and the
        // collection below can free it.
        EXPECT_EQ(LoadBytes(state, bytes, nullptr, block), GetParam().expected) << "block size " << block;
        VmCollectGarbage(state);
        EXPECT_EQ(state->global->bytesInUse, baseline) << "block size " << block;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChunkMalformed, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

class ChunkCut : public ::testing::Test, public FreshMachine {
  protected:
    void SetUp() override { Open(); }
    void TearDown() override { VmClose(state); }
};

// A valid chunk cut after any number of bytes ends in ERR_UNEXPECTEDEOF.
TEST_F(ChunkCut, EveryOffsetOfAValidChunk) {
    const std::string full = Chunk(Base());
    // Shows first that the whole chunk loads; otherwise the errors below might not come from the
    // cut.
    ASSERT_EQ(LoadBytes(state, full), 0);
    // Runs from the empty input to one byte short of the full size, which is left out because it
    // loads.
    for (size_t n = 0; n < full.size(); n++) {
        EXPECT_EQ(LoadBytes(state, full.substr(0, n), nullptr, 3), ERR_UNEXPECTEDEOF) << "cut at " << n;
    }
    // One collection after the last cut is enough: bytes leaked by an earlier load would still be
    // counted here, though the failure would not tell which cut leaked them.
    VmCollectGarbage(state);
    EXPECT_EQ(state->global->bytesInUse, baseline);
}

}  // namespace
