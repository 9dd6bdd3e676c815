// Value operations as scripts see them: the nil/0/"" rules, comparisons,
// integer and bit operations, concatenation, and table reads and writes with
// their tag-method fallbacks. Each case runs a listing and checks the global
// r or the error code (and the error argument where the message has one).
#include <cmath>

#include "runtime/vm/tests/interp_test_util.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_valueops.h"

namespace {

using interptest::InterpTest;

// One row of the table run by InterpValueOps. Rows are brace-initialised, so the member order here
// is the order of the values in Cases(). The listing is a std::string because many rows are glued
// together from helpers and literals, while the other texts are literals that outlive the rows.
struct OpCase {
    // Becomes the last part of the test's name, so it has to be unique among the rows and made of
    // letters, digits and underscores, as googletest demands.
    const char *name;
    std::string listing;
    vlErrorCode code;     // 0: the run ends normally
    // Must not be null when code is 0, because the test then compares a std::string with it. A
    // string value is written with its quotes, so "\"7\"" and "7" tell a string from a number.
    const char *r;        // expected text of the global r (when code is 0)
    // A string key is expected in quotes and a number key without them, as in "\"x\"" and "2.5".
    const char *argText;  // expected gErrorArgString (when not null)
};

// r = 1 when "OP 1 B C" takes its jump, else 0. Registers 1 and 2 hold two
// distinct tables.
std::string Cmp(const char *op, const char *b, const char *c) {
    // Operands are assembler text: "nil" and "#5" are constants, while a bare "1" or "2" names a
    // register and so one of the two tables. The instruction's first operand, 1, is the outcome
    // that lets the following JMP run; with the other outcome the JMP is skipped and r becomes 0.
    // For example, Cmp("LT", "nil", "#1") treats nil as 0, 0 < 1 holds, the jump to yes is taken
    // and r is 1.
    return std::string("NEWTABLE 1 0 0\nNEWTABLE 2 0 0\n") + op + " 1 " + b + " " + c +
           "\nJMP @yes\nLOADK 0 #0\nJMP @end\nyes:\nLOADK 0 #1\nend:\nSETGLOBAL 0 \"r\"\nRETURN 0 1\n";
}
// r = B op C for a binary arithmetic or bit instruction.
std::string Bin(const char *op, const char *b, const char *c) {
    // Register 1 holds a table before the operation, so a bare "1" as operand means that table and
    // "#1" the number: Bin("ADD", "1", "#1") adds 1 to a table and is expected to fail with
    // ERR_WRONGOP.
    return std::string("NEWTABLE 1 0 0\n") + op + " 0 " + b + " " + c + "\nSETGLOBAL 0 \"r\"\nRETURN 0 1\n";
}
// r = op R(1) with R(1) loaded from a constant ("table" loads a table).
std::string Un(const char *op, const char *operand) {
    // The operand is wrapped in a std::string because == on two const char pointers would compare
    // addresses instead of text.
    std::string load = std::string(operand) == "table" ? "NEWTABLE 1 0 0\n" : std::string("LOADK 1 ") + operand + "\n";
    return load + op + " 0 1\nSETGLOBAL 0 \"r\"\nRETURN 0 1\n";
}

// Metatable set-up shared by the tag-method cases: t (register 0) gets the
// metatable m (register 1) through the native setmeta.
const char *kWithMeta =
    "NEWTABLE 0 0 0\n"
    "NEWTABLE 1 0 1\n"
    "GETGLOBAL 2 \"setmeta\"\n"
    "MOVE 3 0\n"
    "MOVE 4 1\n"
    "CALL 2 3 1\n";

// Builds the rows, grouped by kind of operation. Register numbers inside a listing matter: rows
// that start with the shared set-up find t in register 0 and m in register 1, and take registers
// from 5 up for closures and further tables. The ".function" blocks after the main code are the
// tag methods, and "CLOSURE 5 0" makes a closure of the first one. Two CLOSURE instructions on the
// same function give two distinct values, which is how the DifferentLt and DifferentEq rows get
// handlers that are not shared.
std::vector<OpCase> Cases() {
    // A std::string copy, so that rows can append literals with +. ExistingFieldBypassesNewIndex
    // instead uses kWithMeta + 15, which skips the 15 characters of "NEWTABLE 0 0 0\n" because
    // that row has already made t and stored k in it; a change to the first line of kWithMeta must
    // change that number too. The IndexLoop and NewIndexLoop rows call setmeta a second time
    // without loading it again, so they rely on register 2 still holding it after the first CALL.
    const std::string meta = kWithMeta;
    // Some expected values need working out. Shift counts use their low five bits: 33 acts as 1,
    // so 1 becomes 2, and -1 acts as 31, so 1 becomes 2147483648. Integer division truncates both
    // operands first, so a divisor of 0.5 is 0 and raises ERR_ZERODIVISION; 7 by -2 gives -3 with
    // remainder 1. Bit results read as unsigned, hence 4294967040 for the complement of 255. In
    // LeFallsBackToSwappedLt the handler answers 0 to "u < t", so "t <= u" holds and r is 1.
    return {
        // Equality with nil, 0 and "".
        {"NilEqualsFive", Cmp("EQ", "nil", "#5"), 0, "0", nullptr},
        {"NilEqualsZero", Cmp("EQ", "nil", "#0"), 0, "1", nullptr},
        {"NilEqualsEmpty", Cmp("EQ", "nil", "\"\""), 0, "1", nullptr},
        {"EmptyEqualsNil", Cmp("EQ", "\"\"", "nil"), 0, "1", nullptr},
        {"NilEqualsNil", Cmp("EQ", "nil", "nil"), 0, "1", nullptr},
        {"NilEqualsTable", Cmp("EQ", "nil", "1"), 0, "0", nullptr},
        {"NumberEqualsString", Cmp("EQ", "#1", "\"1\""), ERR_NUMSTRCMP, nullptr, nullptr},
        {"TableEqualsNumber", Cmp("EQ", "1", "#1"), ERR_WRONGOP, nullptr, nullptr},
        {"TableEqualsItself", Cmp("EQ", "1", "1"), 0, "1", nullptr},
        {"TwoTablesDiffer", Cmp("EQ", "1", "2"), 0, "0", nullptr},
        {"StringsByContent", Cmp("EQ", "\"abc\"", "\"abc\""), 0, "1", nullptr},
        {"EqualWithExpectedZero", std::string("EQ 0 #1 #2\nJMP @y\nLOADK 0 #0\nJMP @e\ny:\nLOADK 0 #1\ne:\n"
                                              "SETGLOBAL 0 \"r\"\nRETURN 0 1\n"), 0, "1", nullptr},
        // Ordering.
        {"NilLessThanOne", Cmp("LT", "nil", "#1"), 0, "1", nullptr},
        {"NilLessThanMinusOne", Cmp("LT", "nil", "#-1"), 0, "0", nullptr},
        {"MinusOneLessThanNil", Cmp("LT", "#-1", "nil"), 0, "1", nullptr},
        {"NilLessEqualNil", Cmp("LE", "nil", "nil"), 0, "1", nullptr},
        {"NilLessThanNil", Cmp("LT", "nil", "nil"), 0, "0", nullptr},
        {"NilLessThanString", Cmp("LT", "nil", "\"a\""), 0, "0", nullptr},
        {"StringLessThanNil", Cmp("LT", "\"a\"", "nil"), 0, "0", nullptr},
        {"NilLessEqualString", Cmp("LE", "nil", "\"a\""), 0, "0", nullptr},
        {"StringLessEqualNil", Cmp("LE", "\"a\"", "nil"), 0, "0", nullptr},
        {"NumberLessThanString", Cmp("LT", "#1", "\"2\""), ERR_NUMSTRCMP, nullptr, nullptr},
        {"StringLessEqualNumber", Cmp("LE", "\"2\"", "#1"), ERR_NUMSTRCMP, nullptr, nullptr},
        {"StringsByBytes", Cmp("LT", "\"ABD\"", "\"abc\""), 0, "1", nullptr},
        {"PrefixSortsFirst", Cmp("LT", "\"ab\"", "\"abc\""), 0, "1", nullptr},
        {"EmbeddedNulCompared", Cmp("LT", "\"a\\0b\"", "\"a\\0c\""), 0, "1", nullptr},
        {"StringLessEqualItself", Cmp("LE", "\"abc\"", "\"abc\""), 0, "1", nullptr},
        {"TableLessThanNumber", Cmp("LT", "1", "#1"), ERR_WRONGOP, nullptr, nullptr},
        {"NilLessThanTable", Cmp("LT", "nil", "1"), ERR_WRONGOP, nullptr, nullptr},
        {"TablesWithoutLt", Cmp("LT", "1", "2"), ERR_WRONGOP, nullptr, nullptr},
        // The logical not.
        {"NotZero", Un("NOT", "#0"), 0, "1", nullptr},
        {"NotEmpty", Un("NOT", "\"\""), 0, "1", nullptr},
        {"NotStringZero", Un("NOT", "\"0\""), 0, "0", nullptr},
        {"NotNil", Un("NOT", "nil"), 0, "1", nullptr},
        {"NotTable", Un("NOT", "table"), 0, "0", nullptr},
        // Arithmetic and the conversions.
        {"NilPlusOne", Bin("ADD", "nil", "#1"), 0, "1", nullptr},
        {"StringPlusOne", Bin("ADD", "\"10\"", "#1"), 0, "11", nullptr},
        {"HexStringPlusOne", Bin("ADD", "\"0x10\"", "#1"), 0, "17", nullptr},
        {"WordPlusOne", Bin("ADD", "\"ten\"", "#1"), ERR_WRONGOP, nullptr, nullptr},
        {"TablePlusOne", Bin("ADD", "1", "#1"), ERR_WRONGOP, nullptr, nullptr},
        {"Sub", Bin("SUB", "#5", "#7"), 0, "-2", nullptr},
        {"Mul", Bin("MUL", "#2.5", "#4"), 0, "10", nullptr},
        {"Div", Bin("DIV", "#1", "#0.5"), 0, "2", nullptr},
        {"DivByZero", Bin("DIV", "#1", "#0"), ERR_ZERODIVISION, nullptr, nullptr},
        {"DivByNil", Bin("DIV", "#1", "nil"), ERR_ZERODIVISION, nullptr, nullptr},
        {"Pow", Bin("POW", "#2", "#10"), 0, "1024", nullptr},
        {"DivIntNegativeDivisor", Bin("DIVINT", "#7", "#-2"), 0, "-3", nullptr},
        {"ModNegativeDivisor", Bin("MOD", "#7", "#-2"), 0, "1", nullptr},
        {"DivIntNegativeDividend", Bin("DIVINT", "#-7", "#2"), 0, "-3", nullptr},
        {"ModNegativeDividend", Bin("MOD", "#-7", "#2"), 0, "-1", nullptr},
        {"DivIntByHalf", Bin("DIVINT", "#1", "#0.5"), ERR_ZERODIVISION, nullptr, nullptr},
        {"ModByHalf", Bin("MOD", "#1", "#0.5"), ERR_ZERODIVISION, nullptr, nullptr},
        {"DivIntMinByMinusOne", Bin("DIVINT", "#-2147483648", "#-1"), 0, "2147483648", nullptr},
        {"ModMinByMinusOne", Bin("MOD", "#-2147483648", "#-1"), 0, "0", nullptr},
        {"DivIntOutOfRange", Bin("DIVINT", "#1e20", "#1"), 0, "-2147483648", nullptr},
        {"DivIntNaN", Bin("DIVINT", "#nan", "#1"), 0, "-2147483648", nullptr},
        // Bit operations.
        {"AndMinusOne", Bin("BAND", "#-1", "#255"), 0, "255", nullptr},
        {"OrBits", Bin("BOR", "#-2147483648", "#1"), 0, "2147483649", nullptr},
        {"XorBits", Bin("BXOR", "#5", "#3"), 0, "6", nullptr},
        {"BitsOfLargeNumber", Bin("BAND", "#4294967297", "#-1"), 0, "1", nullptr},
        {"ShiftLeftBy33", Bin("SHL", "#1", "#33"), 0, "2", nullptr},
        {"ShiftLeftByMinusOne", Bin("SHL", "#1", "#-1"), 0, "2147483648", nullptr},
        {"ShiftLeftBy32", Bin("SHL", "#1", "#32"), 0, "1", nullptr},
        {"ShiftRightFillsZeros", Bin("SHR", "#-1", "#28"), 0, "15", nullptr},
        {"ShiftNilByNil", Bin("SHL", "nil", "nil"), 0, "0", nullptr},
        {"ComplementZero", Un("BNOT", "#0"), 0, "4294967295", nullptr},
        {"ComplementNil", Un("BNOT", "nil"), 0, "4294967295", nullptr},
        {"ComplementString", Un("BNOT", "\"255\""), 0, "4294967040", nullptr},
        {"ComplementTable", Un("BNOT", "table"), ERR_WRONGOP, nullptr, nullptr},
        // Unary minus.
        {"NegateNil", Un("UNM", "nil"), 0, "-0", nullptr},
        {"NegateString", Un("UNM", "\"5\""), 0, "-5", nullptr},
        {"NegateWord", Un("UNM", "\"five\""), ERR_WRONGOP, nullptr, nullptr},
        {"NegateTable", Un("UNM", "table"), ERR_WRONGOP, nullptr, nullptr},
        // Concatenation.
        {"NilConcatString", "LOADNIL 0 0\nLOADK 1 \"ab\"\nCONCAT 2 0 1\nSETGLOBAL 2 \"r\"\nRETURN 0 1\n", 0,
         "\"ab\"", nullptr},
        {"NilConcatNil", "LOADNIL 0 1\nCONCAT 2 0 1\nSETGLOBAL 2 \"r\"\nRETURN 0 1\n", 0, "\"\"", nullptr},
        {"NumbersConvert",
         "LOADK 0 \"a\"\nLOADK 1 #2\nLOADK 2 #0.1\nLOADK 3 \"c\"\nCONCAT 4 0 3\nSETGLOBAL 4 \"r\"\n"
         "SETGLOBAL 1 \"kept\"\nRETURN 0 1\n",
         0, "\"a20.1c\"", nullptr},
        {"EmptyRightSide", "LOADK 0 \"x\"\nLOADK 1 \"\"\nCONCAT 2 0 1\nSETGLOBAL 2 \"r\"\nRETURN 0 1\n", 0, "\"x\"",
         nullptr},
        {"BigNumberText", "LOADK 0 #1e15\nLOADK 1 \"\"\nLOADK 2 \"!\"\nCONCAT 3 0 2\nSETGLOBAL 3 \"r\"\nRETURN 0 1\n", 0,
         "\"1e+15!\"", nullptr},
        {"TableConcat", "NEWTABLE 0 0 0\nLOADK 1 \"x\"\nCONCAT 2 0 1\nSETGLOBAL 2 \"r\"\nRETURN 0 1\n", ERR_CONCAT,
         nullptr, nullptr},
        // Table reads.
        {"MissingField", "NEWTABLE 0 0 0\nGETTABLE 1 0 \"x\"\nSETGLOBAL 1 \"r\"\nRETURN 0 1\n", ERR_FIELDINIT, nullptr,
         "\"x\""},
        {"MissingNumberField", "NEWTABLE 0 0 0\nGETTABLE 1 0 #2.5\nRETURN 0 1\n", ERR_FIELDINIT, nullptr, "2.5"},
        {"MissingGlobalIsNil", "GETGLOBAL 0 \"nowhere\"\nSETGLOBAL 0 \"r\"\nRETURN 0 1\n", 0, "nil", nullptr},
        {"NilKeyIsKeyZero",
         "NEWTABLE 0 0 0\nSETTABLE 0 nil #5\nGETTABLE 1 0 #0\nSETGLOBAL 1 \"r\"\nRETURN 0 1\n", 0, "5", nullptr},
        {"NaNKeyStore", "NEWTABLE 0 0 0\nSETTABLE 0 #nan #5\nRETURN 0 1\n", ERR_TABLEINDEX, nullptr, nullptr},
        {"IndexNumber", "LOADK 0 #5\nGETTABLE 1 0 \"x\"\nRETURN 0 1\n", ERR_TABLEDECLA, nullptr, nullptr},
        {"StoreIntoNumber", "LOADK 0 #5\nSETTABLE 0 \"x\" #1\nRETURN 0 1\n", ERR_TABLEDECLA, nullptr, nullptr},
        {"IndexFunctionReturnsNil",
         meta + "CLOSURE 5 0\nSETTABLE 1 \"__index\" 5\nGETTABLE 6 0 \"x\"\nSETGLOBAL 6 \"r\"\nRETURN 0 1\n"
                ".function idx\n.params 2\nLOADNIL 2 2\nRETURN 2 2\n.end\n",
         0, "nil", nullptr},
        {"IndexFunctionGetsTableAndKey",
         meta + "CLOSURE 5 0\nSETTABLE 1 \"__index\" 5\nGETTABLE 6 0 \"xy\"\nSETGLOBAL 6 \"r\"\nRETURN 0 1\n"
                ".function idx\n.params 2\nEQ 0 1 \"xy\"\nJMP @bad\nMOVE 2 1\nMOVE 3 1\nCONCAT 2 2 3\nRETURN 2 2\n"
                "bad:\nRETURN 0 1\n.end\n",
         0, "\"xyxy\"", nullptr},
        {"IndexTableChain",
         meta + "NEWTABLE 5 0 1\nSETTABLE 5 \"x\" #42\nSETTABLE 1 \"__index\" 5\nGETTABLE 6 0 \"x\"\n"
                "SETGLOBAL 6 \"r\"\nRETURN 0 1\n",
         0, "42", nullptr},
        {"IndexChainEndsAbsent",
         meta + "NEWTABLE 5 0 1\nSETTABLE 1 \"__index\" 5\nGETTABLE 6 0 \"y\"\nRETURN 0 1\n", ERR_FIELDINIT, nullptr,
         "\"y\""},
        {"IndexLoop",
         meta + "SETTABLE 1 \"__index\" 1\nMOVE 3 1\nMOVE 4 1\nCALL 2 3 1\nGETTABLE 6 0 \"x\"\nRETURN 0 1\n",
         ERR_INTERNAL1, nullptr, "#1"},
        {"IndexLoopThroughGlobal",
         meta + "SETTABLE 1 \"__index\" 1\nMOVE 3 1\nMOVE 4 1\nCALL 2 3 1\nSETGLOBAL 0 \"t\"\nGETGLOBAL 6 \"t\"\n"
                "SELF 6 6 \"m\"\nSETGLOBAL 6 \"r\"\nRETURN 0 1\n",
         ERR_INTERNAL1, nullptr, "#1"},
        {"NewIndexLoop",
         meta + "SETTABLE 1 \"__newindex\" 1\nMOVE 3 1\nMOVE 4 1\nCALL 2 3 1\nSETTABLE 0 \"x\" #1\nRETURN 0 1\n",
         ERR_INTERNAL1, nullptr, "#2"},
        {"NewIndexFunction",
         meta + "CLOSURE 5 0\nSETTABLE 1 \"__newindex\" 5\nSETTABLE 0 \"k\" #7\nGETTABLE 6 0 \"k\"\nRETURN 0 1\n"
                ".function ni\n.params 3\nSETGLOBAL 2 \"r\"\nRETURN 0 1\n.end\n",
         ERR_FIELDINIT, nullptr, "\"k\""},
        {"NewIndexFunctionSeesValue",
         meta + "CLOSURE 5 0\nSETTABLE 1 \"__newindex\" 5\nSETTABLE 0 \"k\" #7\nRETURN 0 1\n"
                ".function ni\n.params 3\nSETGLOBAL 2 \"r\"\nRETURN 0 1\n.end\n",
         0, "7", nullptr},
        {"ExistingFieldBypassesNewIndex",
         "NEWTABLE 0 0 0\nSETTABLE 0 \"k\" #1\n" + std::string(kWithMeta + 15) +
             "CLOSURE 5 0\nSETTABLE 1 \"__newindex\" 5\nSETTABLE 0 \"k\" #8\nGETTABLE 6 0 \"k\"\nSETGLOBAL 6 \"r\"\n"
             "RETURN 0 1\n.function ni\n.params 3\nLOADK 0 \"called\"\nSETGLOBAL 0 \"r\"\nRETURN 0 1\n.end\n",
         0, "8", nullptr},
        // Arithmetic, comparison and concatenation tag methods.
        {"AddTagMethodOfSecondOperand",
         meta + "CLOSURE 5 0\nSETTABLE 1 \"__add\" 5\nADD 6 #1 0\nSETGLOBAL 6 \"r\"\nRETURN 0 1\n"
                ".function add\n.params 2\nLOADK 2 \"added\"\nRETURN 2 2\n.end\n",
         0, "\"added\"", nullptr},
        {"UnmTagMethod",
         meta + "CLOSURE 5 0\nSETTABLE 1 \"__unm\" 5\nUNM 6 0\nSETGLOBAL 6 \"r\"\nRETURN 0 1\n"
                ".function unm\n.params 2\nLOADK 2 \"neg\"\nRETURN 2 2\n.end\n",
         0, "\"neg\"", nullptr},
        {"ConcatTagMethod",
         meta + "CLOSURE 5 0\nSETTABLE 1 \"__concat\" 5\nLOADK 6 \"a\"\nMOVE 7 0\nCONCAT 8 6 7\n"
                "SETGLOBAL 8 \"r\"\nRETURN 0 1\n.function cat\n.params 2\nLOADK 2 \"joined\"\nRETURN 2 2\n.end\n",
         0, "\"joined\"", nullptr},
        {"SharedLtIsCalled",
         meta + "CLOSURE 5 0\nSETTABLE 1 \"__lt\" 5\nNEWTABLE 6 0 0\nGETGLOBAL 2 \"setmeta\"\nMOVE 3 6\nMOVE 4 1\n"
                "CALL 2 3 1\nLT 1 0 6\nJMP @yes\nLOADK 7 #0\nJMP @end\nyes:\nLOADK 7 #1\nend:\nSETGLOBAL 7 \"r\"\n"
                "RETURN 0 1\n.function lt\n.params 2\nLOADK 2 \"yes\"\nRETURN 2 2\n.end\n",
         0, "1", nullptr},
        {"LeFallsBackToSwappedLt",
         meta + "CLOSURE 5 0\nSETTABLE 1 \"__lt\" 5\nNEWTABLE 6 0 0\nGETGLOBAL 2 \"setmeta\"\nMOVE 3 6\nMOVE 4 1\n"
                "CALL 2 3 1\nLE 1 0 6\nJMP @yes\nLOADK 7 #0\nJMP @end\nyes:\nLOADK 7 #1\nend:\nSETGLOBAL 7 \"r\"\n"
                "RETURN 0 1\n.function lt\n.params 2\nLOADK 2 #0\nRETURN 2 2\n.end\n",
         0, "1", nullptr},
        {"DifferentLtRaises",
         meta + "CLOSURE 5 0\nSETTABLE 1 \"__lt\" 5\nNEWTABLE 6 0 0\nNEWTABLE 7 0 1\nCLOSURE 8 0\n"
                "SETTABLE 7 \"__lt\" 8\nGETGLOBAL 2 \"setmeta\"\nMOVE 3 6\nMOVE 4 7\nCALL 2 3 1\nLT 1 0 6\nJMP @e\n"
                "e:\nRETURN 0 1\n.function lt\n.params 2\nLOADK 2 #1\nRETURN 2 2\n.end\n",
         ERR_WRONGOP, nullptr, nullptr},
        {"SharedEqFalseOnlyForNilOrZero",
         meta + "CLOSURE 5 0\nSETTABLE 1 \"__eq\" 5\nNEWTABLE 6 0 0\nGETGLOBAL 2 \"setmeta\"\nMOVE 3 6\nMOVE 4 1\n"
                "CALL 2 3 1\nEQ 1 0 6\nJMP @yes\nLOADK 7 #0\nJMP @end\nyes:\nLOADK 7 #1\nend:\nSETGLOBAL 7 \"r\"\n"
                "RETURN 0 1\n.function eq\n.params 2\nLOADK 2 \"\"\nRETURN 2 2\n.end\n",
         0, "1", nullptr},
        {"DifferentEqGiveFalseWithoutCalls",
         meta + "CLOSURE 5 0\nSETTABLE 1 \"__eq\" 5\nNEWTABLE 6 0 0\nNEWTABLE 7 0 1\nCLOSURE 8 0\n"
                "SETTABLE 7 \"__eq\" 8\nGETGLOBAL 2 \"setmeta\"\nMOVE 3 6\nMOVE 4 7\nCALL 2 3 1\nEQ 1 0 6\n"
                "JMP @yes\nLOADK 9 #0\nJMP @end\nyes:\nLOADK 9 #1\nend:\nSETGLOBAL 9 \"r\"\nRETURN 0 1\n"
                ".function eq\n.params 2\nGETGLOBAL 2 \"count\"\nCALL 2 1 1\nLOADK 2 #1\nRETURN 2 2\n.end\n",
         0, "0", nullptr},
    };
}

// Googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of OpCase. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const OpCase &c, std::ostream *os) { *os << c.name; }

// Adds the row as a parameter to the common fixture. SetUp and TearDown run around each row, so a
// global r or an error text left by one row can't satisfy the next.
class InterpValueOps : public InterpTest, public ::testing::WithParamInterface<OpCase> {};

TEST_P(InterpValueOps, Table) {
    const OpCase &c = GetParam();
    vlErrorCode code = Run(c.listing);
    // An assertion that ends the test on a mismatch, since after an unexpected code the checks of
    // r and of the error text would mean little.
    ASSERT_EQ(code, c.code) << c.listing;
    if (c.code == 0) {
        EXPECT_EQ(Global("r"), c.r) << c.listing;
    }
    // SetUp empties gErrorArgString, so the text compared here was written during this run. Rows
    // with a null argText leave the text unchecked, even when they expect an error.
    if (c.argText) {
        EXPECT_STREQ(gErrorArgString, c.argText);
    }
    // SetUp zeroes the counter, and among the rows just the handler of
    // DifferentEqGiveFalseWithoutCalls calls the counting native. That row compares two tables
    // whose "__eq" functions differ: r must be 0 and the handler must not have run. A new row that
    // calls count, gosub or gosubagain would fail here.
    EXPECT_EQ(interptest::gNativeCalls, 0) << "a tag method that must not run was called";
}

// Each row becomes a test of its own that can be filtered by name. ValuesIn copies the rows out of
// the vector, so the temporary returned by Cases() need not live on.
INSTANTIATE_TEST_SUITE_P(Cases, InterpValueOps, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<OpCase> &info) { return std::string(info.param.name); });

// A native "__index" handler that ignores the table and key. It leaves its result in the slot at
// the old top and reports one result, which is the slot the test below overwrites.
int32_t IndexSeven(vlVmState *s) {
    VmSetNumber(s->top++, 7);
    return 1;
}

// An "__index" function's result comes back as a value of its own: the
// slot it was returned in lies above the top and the next push reuses it.
TEST_F(InterpTest, IndexFunctionResultOutlivesTheNextPush) {
    // Registered here because SetUp doesn't provide it; this has to come before the run whose
    // GETGLOBAL reads it.
    ASSERT_EQ(VlasmSetGlobalFunction(state, "seven", IndexSeven), 0);
    // The script part only builds t with the native as its "__index". Storing t in a global is
    // what hands it to the C++ code below, since the read is then made directly and not by an
    // instruction.
    ASSERT_EQ(Run("NEWTABLE 0 0 0\nNEWTABLE 1 0 1\nGETGLOBAL 2 \"seven\"\nSETTABLE 1 \"__index\" 2\n"
                  "GETGLOBAL 2 \"setmeta\"\nMOVE 3 0\nMOVE 4 1\nCALL 2 3 1\nSETGLOBAL 0 \"t\"\nRETURN 0 1\n"),
              0);
    // Carries the result in and out of the protected call, which takes a plain function and a void
    // pointer; Body is static for that reason and reaches the fields through data.
    struct Read {
        vlVmValue got;
        int32_t found;
        static void Body(vlVmState *s, void *data) {
            Read *r = static_cast<Read *>(data);
            // Copies the value out of the globals table, so the lookup below works on a local and
            // not on a slot inside that table.
            vlVmValue t = *VmTableGetStr(VmTableOf(&s->globals), VmInternText(s, "t"));
            vlVmValue key;
            VmSetString(&key, VmInternText(s, "x"));
            // The key "x" isn't in t, so the value has to come from the handler. It is received in
            // r->got, storage outside the machine's stack.
            r->found = VmGetTableValue(s, &t, &key, 0, &r->got);
            // Writes to the top slot without moving the top, as a push would before advancing it.
            // If got still depended on the handler's result slot, the check below would see 999 in
            // place of 7.
            VmSetNumber(s->top, 999);  // what the next push writes
        }
    } read{};
    // The lookup may raise an error, so it runs under VmRunProtected, which reports it as a code;
    // 0 means Body ran to its end and read is filled in.
    ASSERT_EQ(VmRunProtected(state, Read::Body, &read), 0);
    EXPECT_EQ(read.found, 1);
    // The type is asserted first because value.number has a meaning only for a number.
    ASSERT_EQ(read.got.type, VM_TNUMBER);
    EXPECT_EQ(read.got.value.number, 7);
}

// CONCAT writes the converted text back into its operand registers. The operands here are "a", 2,
// nil and "c" in registers 0 to 3; storing registers 1 and 2 after the CONCAT shows what it left
// there.
TEST_F(InterpTest, ConcatKeepsConvertedOperands) {
    ASSERT_EQ(Run("LOADK 0 \"a\"\nLOADK 1 #2\nLOADNIL 2 2\nLOADK 3 \"c\"\nCONCAT 4 0 3\nSETGLOBAL 1 \"two\"\n"
                  "SETGLOBAL 2 \"empty\"\nSETGLOBAL 4 \"r\"\nRETURN 0 1\n"),
              0);
    EXPECT_EQ(Global("r"), "\"a2c\"");
    // The quotes prove the change of type: register 1 was loaded with the number 2 and would read
    // as 2 if it were untouched. Register 2 likewise went from nil to the empty string.
    EXPECT_EQ(Global("two"), "\"2\"");
    EXPECT_EQ(Global("empty"), "\"\"");
}

// A concatenation of many operands (strings, numbers, empty strings) gives
// the interned string of the joined text: EQ against the constant, which is
// identity for strings, holds.
TEST_F(InterpTest, ConcatOfManyOperandsIsTheInternedString) {
    std::string listing, expected;
    const int count = 120;
    // Fills registers 0 to 119 and builds the joined text alongside. Multiples of 3 load a number,
    // other multiples of 7 an empty string that adds nothing to expected, and the rest a run of
    // one letter. The start is 0, "bb", "ccc", 3, "eeeee", "f", 6, "", so expected begins with
    // 0bbccc3eeeeef6.
    for (int i = 0; i < count; i++) {
        if (i % 3 == 0) {
            listing += "LOADK " + std::to_string(i) + " #" + std::to_string(i) + "\n";
            expected += std::to_string(i);
        } else if (i % 7 == 0) {
            listing += "LOADK " + std::to_string(i) + " \"\"\n";
        } else {
            // The length runs from 1 to 5 and the letter follows i: for i = 4 the piece is 4 + 1 =
            // 5 times 'e'.
            std::string piece(static_cast<size_t>(i % 5) + 1, static_cast<char>('a' + i % 26));
            listing += "LOADK " + std::to_string(i) + " \"" + piece + "\"\n";
            expected += piece;
        }
    }
    // The registers 119 to 122 are written out and follow from count = 120, so they must change
    // with it. EQ has 0 as its expected outcome: if the strings differ, the JMP is taken and
    // register 122 keeps the 0 loaded before; if they are equal, the JMP is skipped and the second
    // LOADBOOL makes it 1.
    listing += "CONCAT 120 0 119\nLOADK 121 \"" + expected + "\"\nLOADBOOL 122 0 0\nEQ 0 120 121\nJMP @done\n"
               "LOADBOOL 122 1 0\ndone:\nSETGLOBAL 122 \"same\"\nSETGLOBAL 120 \"r\"\nRETURN 0 1\n";
    // The listing uses registers up to 122, so the stack size given must be at least 123; 130
    // leaves some room.
    ASSERT_EQ(Run(".maxstack 130\n" + listing), 0);
    EXPECT_EQ(Global("same"), "1");
    // Compares the text itself as well, independently of how EQ decides that two strings are
    // equal.
    EXPECT_EQ(Global("r"), "\"" + expected + "\"");
}

// In C++ a plain cast of a NaN or an out-of-range double to an integer is undefined, so these
// checks pin down results that such a cast would not guarantee.
TEST_F(InterpTest, IntegerConversionsNeverTrap) {
    // The range is judged after dropping the fraction: 2147483647.9 and -2147483648.9 both lie
    // outside the int32 limits, yet truncate to values that fit.
    EXPECT_EQ(VmToInt32(2147483647.9), 2147483647);
    EXPECT_EQ(VmToInt32(-2147483648.9), INT32_MIN);
    EXPECT_EQ(VmToInt32(-2.7), -2);
    // Values out of range on either side give INT32_MIN, so a large positive number turns negative
    // and isn't clamped to the maximum.
    EXPECT_EQ(VmToInt32(1e300), INT32_MIN);
    EXPECT_EQ(VmToInt32(-INFINITY), INT32_MIN);
    EXPECT_EQ(VmToBits(4294967295.0), 4294967295u);
    // Bits wrap modulo 2^32: 4294967303 leaves 7, and -1 gives all 32 bits set.
    EXPECT_EQ(VmToBits(4294967296.0 + 7), 7u);
    EXPECT_EQ(VmToBits(-1.0), 0xFFFFFFFFu);
    // As a double, 1e30 is a multiple of 2^47, so its low 32 bits are zero. NaN differs from it
    // and gives just the top bit.
    EXPECT_EQ(VmToBits(1e30), 0u);
    EXPECT_EQ(VmToBits(NAN), 0x80000000u);
}

}  // namespace

namespace {

// Tables t0..tn in registers 0..n; each of t0..t(n-1) is its own metatable
// with `event` = the next table. Then `tail` runs.
std::string Chain(int n, const char *event, const std::string &tail) {
    // For n = 2, t0 leads to t1 and t1 to t2, which has no metatable and ends the chain. Being its
    // own metatable lets each table hold its own link, with no separate metatables needed.
    // Registers 200 to 202 are scratch for the setmeta calls and the tails use 203 for a result,
    // so n must stay below 200.
    std::string s;
    for (int i = 0; i <= n; i++) s += "NEWTABLE " + std::to_string(i) + " 0 1\n";
    for (int i = 0; i < n; i++) {
        s += "SETTABLE " + std::to_string(i) + " \"" + event + "\" " + std::to_string(i + 1) + "\n";
        s += "GETGLOBAL 200 \"setmeta\"\nMOVE 201 " + std::to_string(i) + "\nMOVE 202 " + std::to_string(i) +
             "\nCALL 200 3 1\n";
    }
    return s + tail;
}

// With 99 links the lookup passes through 100 tables, t0 to t99, and finds x in the last one. One
// more link makes 101 tables and raises the error.
TEST_F(InterpTest, IndexChainOfOneHundredStepsIsTheLimit) {
    ASSERT_EQ(Run(Chain(99, "__index", "SETTABLE 99 \"x\" #1\nGETTABLE 203 0 \"x\"\nSETGLOBAL 203 \"r\"\nRETURN 0 1\n")), 0);
    EXPECT_EQ(Global("r"), "1");
    // The field does exist in t100, so the failure comes from the length of the chain; a chain
    // that ended without the field would give ERR_FIELDINIT.
    ASSERT_EQ(Run(Chain(100, "__index", "SETTABLE 100 \"x\" #1\nGETTABLE 203 0 \"x\"\nRETURN 0 1\n")), ERR_INTERNAL1);
    EXPECT_STREQ(gErrorArgString, "#1");
}

// The write counterpart: a store into t0 is passed from table to table until t99, which has no
// metatable and takes the value.
TEST_F(InterpTest, NewIndexChainOfOneHundredStepsIsTheLimit) {
    // The value is read back from register 99, the last table, and not through t0: "__newindex"
    // redirects stores but not reads, so reading y from t0 would raise ERR_FIELDINIT.
    ASSERT_EQ(Run(Chain(99, "__newindex", "SETTABLE 0 \"y\" #5\nGETTABLE 203 99 \"y\"\nSETGLOBAL 203 \"r\"\n"
                                          "RETURN 0 1\n")),
              0);
    EXPECT_EQ(Global("r"), "5");
    ASSERT_EQ(Run(Chain(100, "__newindex", "SETTABLE 0 \"y\" #5\nRETURN 0 1\n")), ERR_INTERNAL1);
    // A store loop is reported as "#2" and a read loop as "#1", which is what tells the two apart
    // under the same error code.
    EXPECT_STREQ(gErrorArgString, "#2");
}

}  // namespace
