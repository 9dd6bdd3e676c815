// The instruction set as a table of listings with the globals or the error
// code they produce, plus the cases that need a closer look: the Gosub
// stack, tail calls, upvalues, the stop flag, hooks and undefined opcodes.
#include "runtime/vm/tests/interp_test_util.h"
#include "runtime/vm/vm_debug.h"
#include "runtime/vm/vm_opcodes.h"

namespace {

using interptest::InterpTest;

// Runs assembler listings through the interpreter and checks the error code of the run and the
// globals it leaves behind. Each entry of kCases becomes a test of its own, whose body runs the
// listing and compares every expected global as text. The separate tests look at state that
// globals cannot show, such as the gosub depth, the number of call records or the events a hook
// receives. The hook tests share counters at file level, so these are reset and the hook fields of
// the state are set before Run.
struct ExecCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores only.
    const char *name;
    const char *listing;
    vlErrorCode code;      // 0: the run ends normally
    // Strings are written with their quotes, so 3 and "3" differ; an unset global reads nil. An
    // empty text checks no globals. A value must not contain a semicolon, which ends the item.
    const char *globals;   // "name=text;name=text" expected after the run
};

// The test library finds this through the type's namespace and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const ExecCase &c, std::ostream *os) { *os << c.name; }

// Operands B and C of CALL are counts plus one: CALL 0 2 1 passes one argument and keeps no
// result, while 0 means up to the stack top. RETURN with a third operand of 1 ends a gosub, not
// the function. FORLOOP steps before it tests, so ForLoopDown starts at 11 and runs its body for
// 9, 7, 5, 3 and 1, giving n=5. SETLIST 0 33 stores two values at keys 32 and 33: 33 is 32 + 1,
// the batch start plus the last offset.
const ExecCase kCases[] = {
    {"MoveAndLoadK", "LOADK 0 #1.5\nMOVE 1 0\nSETGLOBAL 1 \"a\"\nRETURN 0 1\n", 0, "a=1.5"},
    {"LoadBoolIsANumberAndSkips",
     "LOADBOOL 0 1 1\nLOADK 0 #7\nSETGLOBAL 0 \"a\"\nLOADBOOL 1 0 0\nSETGLOBAL 1 \"b\"\nRETURN 0 1\n", 0, "a=1;b=0"},
    {"LoadNilRange", "LOADK 0 #1\nLOADK 1 #2\nLOADK 2 #3\nLOADNIL 0 1\nSETGLOBAL 0 \"a\"\nSETGLOBAL 1 \"b\"\n"
                     "SETGLOBAL 2 \"c\"\nRETURN 0 1\n", 0, "a=nil;b=nil;c=3"},
    {"Globals", "LOADK 0 \"v\"\nSETGLOBAL 0 \"g\"\nGETGLOBAL 1 \"g\"\nSETGLOBAL 1 \"h\"\nRETURN 0 1\n", 0,
     "g=\"v\";h=\"v\""},
    {"TableReadWrite", "NEWTABLE 0 4 2\nSETTABLE 0 #1 \"one\"\nSETTABLE 0 \"k\" #9\nLOADK 1 \"k\"\n"
                       "GETTABLE 2 0 1\nGETTABLE 3 0 #1\nSETGLOBAL 2 \"a\"\nSETGLOBAL 3 \"b\"\nRETURN 0 1\n", 0,
     "a=9;b=\"one\""},
    {"HugeNewTableFails", "NEWTABLE 0 2000000000 0\nRETURN 0 1\n", ERR_MEM, ""},
    {"NewTableHashTooLarge", "NEWTABLE 0 0 25\nRETURN 0 1\n", ERR_TABLEOVERFLOW, ""},
    // Tests and the "take the next jump" rule: the jump's own kind is never used.
    {"TestFalseWithCOneSkips", "LOADK 0 \"\"\nTEST 1 0 1\nJMP @t\nLOADK 2 \"skipped\"\nSETGLOBAL 2 \"a\"\n"
                               "RETURN 0 1\nt:\nLOADK 2 \"jumped\"\nSETGLOBAL 2 \"a\"\nRETURN 0 1\n", 0,
     "a=\"skipped\""},
    {"TestTrueCopiesAndJumps", "LOADK 0 \"x\"\nLOADK 1 #5\nTEST 1 0 1\nJMP @t\nLOADK 2 \"skipped\"\nSETGLOBAL 2 \"a\"\n"
                               "RETURN 0 1\nt:\nSETGLOBAL 1 \"b\"\nLOADK 2 \"jumped\"\nSETGLOBAL 2 \"a\"\nRETURN 0 1\n",
     0, "a=\"jumped\";b=\"x\""},
    {"TestJumpKindIgnored", "LOADK 0 #1\nLT 1 0 #2\nJMP @t gosub\nRETURN 0 1\nt:\nLOADK 1 #1\nSETGLOBAL 1 \"a\"\n"
                            "RETURN 0 0 1\n", ERR_RETWOGOSUB, "a=1"},
    {"LeTakesJump", "LE 1 #2 #2\nJMP @t\nRETURN 0 1\nt:\nLOADK 0 \"le\"\nSETGLOBAL 0 \"a\"\nRETURN 0 1\n", 0,
     "a=\"le\""},
    // Numeric loops.
    {"ForLoopSums", "LOADK 0 #0\nLOADK 1 #0\nLOADK 2 #100\nLOADK 3 #1\nJMP @t\nb:\nADD 0 0 1\nt:\nFORLOOP 1 @b\n"
                    "SETGLOBAL 0 \"sum\"\nSETGLOBAL 1 \"last\"\nRETURN 0 1\n", 0, "sum=5050;last=100"},
    {"ForLoopDown", "LOADK 0 #0\nLOADK 1 #11\nLOADK 2 #1\nLOADK 3 #-2\nJMP @t\nb:\nADD 0 0 #1\nt:\nFORLOOP 1 @b\n"
                    "SETGLOBAL 0 \"n\"\nRETURN 0 1\n", 0, "n=5"},
    {"ForLoopNilStepIsZero",
     "LOADK 1 #5\nLOADK 2 #0\nLOADNIL 3 3\nLOADK 5 #0\nJMP @t\nb:\nADD 5 5 #1\nMOVE 2 5\nt:\nFORLOOP 1 @b\n"
     "SETGLOBAL 5 \"n\"\nSETGLOBAL 3 \"step\"\nRETURN 0 1\n", 0, "n=6;step=0"},
    {"ForLoopStringLimit", "LOADK 0 #0\nLOADK 1 #0\nLOADK 2 \"3\"\nLOADK 3 #1\nJMP @t\nb:\nADD 0 0 1\nt:\n"
                           "FORLOOP 1 @b\nSETGLOBAL 0 \"sum\"\nSETGLOBAL 2 \"limit\"\nRETURN 0 1\n", 0,
     "sum=6;limit=3"},
    {"ForLoopStringIndex", "LOADK 1 \"1\"\nLOADK 2 #3\nLOADK 3 #1\nFORLOOP 1 @e\ne:\nRETURN 0 1\n",
     ERR_VALUEEXPECTED, ""},
    {"ForLoopBadLimit", "LOADK 1 #1\nLOADK 2 \"x\"\nLOADK 3 #1\nFORLOOP 1 @e\ne:\nRETURN 0 1\n", ERR_VALUEEXPECTED,
     ""},
    {"ForLoopTableStep", "LOADK 1 #1\nLOADK 2 #3\nNEWTABLE 3 0 0\nFORLOOP 1 @e\ne:\nRETURN 0 1\n", ERR_VALUEEXPECTED,
     ""},
    // Generic loops over a table constructed from key 0.
    {"GenericLoop",
     "NEWTABLE 0 3 0\nLOADK 1 #10\nLOADK 2 #20\nLOADK 3 #30\nSETLIST 0 2\nGETTABLE 9 0 #0\nSETGLOBAL 9 \"first\"\n"
     "LOADNIL 1 3\nLOADK 10 #0\nLOADK 11 #0\nTFORPREP 0 @t\nb:\nADD 10 10 3\nADD 11 11 2\nt:\nTFORLOOP 0 1\n"
     "JMP @b\nSETGLOBAL 10 \"vals\"\nSETGLOBAL 11 \"keys\"\nRETURN 0 1\n",
     0, "first=10;vals=60;keys=3"},
    {"GenericLoopIteratorError",
     "GETGLOBAL 0 \"failiter\"\nLOADNIL 1 2\nt:\nTFORLOOP 0 0\nJMP @t\nLOADK 5 \"after\"\nSETGLOBAL 5 \"a\"\n"
     "RETURN 0 1\n", 1101, "a=nil"},
    {"TForPrepWithoutNext",
     "LOADNIL 5 5\nSETGLOBAL 5 \"next\"\nNEWTABLE 0 0 0\nTFORPREP 0 @e\ne:\nSETGLOBAL 0 \"it\"\nSETGLOBAL 1 \"st\"\n"
     "RETURN 0 1\n", 0, "it=nil;st=table"},
    // Table constructors.
    {"SetListFromKeyZero", "NEWTABLE 0 3 0\nLOADK 1 \"a\"\nLOADK 2 \"b\"\nLOADK 3 \"c\"\nSETLIST 0 2\n"
                           "GETTABLE 4 0 #0\nGETTABLE 5 0 #2\nSETGLOBAL 4 \"k0\"\nSETGLOBAL 5 \"k2\"\nRETURN 0 1\n",
     0, "k0=\"a\";k2=\"c\""},
    {"SetListSecondBatch", "NEWTABLE 0 0 0\nLOADK 1 \"x\"\nLOADK 2 \"y\"\nSETLIST 0 33\nGETTABLE 4 0 #32\n"
                           "GETTABLE 5 0 #33\nSETGLOBAL 4 \"a\"\nSETGLOBAL 5 \"b\"\nRETURN 0 1\n", 0,
     "a=\"x\";b=\"y\""},
    {"SetListOFromOpenCall", "NEWTABLE 0 0 0\nGETGLOBAL 1 \"ret3\"\nCALL 1 1 0\nSETLISTO 0 0\nGETTABLE 4 0 #0\n"
                             "GETTABLE 5 0 #2\nSETGLOBAL 4 \"a\"\nSETGLOBAL 5 \"b\"\nRETURN 0 1\n", 0, "a=1;b=3"},
    {"SetListOnNonTable", "LOADK 0 #1\nLOADK 1 #2\nSETLIST 0 0\nRETURN 0 1\n", ERR_BADBYTECODE, ""},
    {"SetListOOnNonTable", "LOADK 0 #1\nGETGLOBAL 1 \"ret3\"\nCALL 1 1 0\nSETLISTO 0 0\nRETURN 0 1\n",
     ERR_BADBYTECODE, ""},
    // Calls.
    {"CallOpenArgumentsAndResults",
     "CLOSURE 0 0\nGETGLOBAL 1 \"ret3\"\nCALL 1 1 0\nCALL 0 0 2\nSETGLOBAL 0 \"r\"\nRETURN 0 1\n"
     ".function sum3\n.params 3\nADD 3 0 1\nADD 3 3 2\nRETURN 3 2\n.end\n", 0, "r=6"},
    {"CallFillsMissingResults", "GETGLOBAL 0 \"ret3\"\nCALL 0 1 5\nSETGLOBAL 2 \"c\"\nSETGLOBAL 3 \"d\"\nRETURN 0 1\n",
     0, "c=3;d=nil"},
    {"ScriptReturnsAll",
     "NEWTABLE 0 0 0\nCLOSURE 1 0\nCALL 1 1 0\nSETLISTO 0 0\nGETTABLE 2 0 #1\nSETGLOBAL 2 \"b\"\nRETURN 0 1\n"
     ".function f\nLOADK 0 #1\nLOADK 1 #2\nRETURN 0 3\n.end\n",
     0, "b=2"},
    {"CallNonFunction", "LOADK 0 #1\nCALL 0 1 1\nRETURN 0 1\n", ERR_FUNCDECLA, ""},
    // Script-to-script calls: deep recursion that grows the stack and the
    // call records, the record limit, result adjustment and fresh registers.
    {"DeepRecursionGrowsStackAndRecords",
     "CLOSURE 0 0\nSETGLOBAL 0 \"f\"\nLOADK 1 #2000\nCALL 0 2 2\nSETGLOBAL 0 \"r\"\nRETURN 0 1\n"
     ".function f\n.params 1\n.maxstack 200\nLT 0 0 #1\nJMP @more\nRETURN 0 2\nmore:\nGETGLOBAL 1 \"f\"\n"
     "SUB 2 0 #1\nCALL 1 2 2\nADD 1 1 0\nRETURN 1 2\n.end\n",
     0, "r=2001000"},
    {"RecursionPastTheRecordLimit",
     "CLOSURE 0 0\nSETGLOBAL 0 \"f\"\nCALL 0 1 1\nRETURN 0 1\n"
     ".function f\nGETGLOBAL 0 \"f\"\nCALL 0 1 1\nRETURN 0 1\n.end\n",
     ERR_STACK, ""},
    {"ScriptCallFillsMissingResults",
     "CLOSURE 0 0\nCALL 0 1 4\nSETGLOBAL 0 \"a\"\nSETGLOBAL 1 \"b\"\nSETGLOBAL 2 \"c\"\nRETURN 0 1\n"
     ".function one\nLOADK 0 #1\nRETURN 0 2\n.end\n",
     0, "a=1;b=nil;c=nil"},
    {"ScriptCallTakesTheFirstResults",
     "CLOSURE 0 0\nCALL 0 1 3\nSETGLOBAL 0 \"a\"\nSETGLOBAL 1 \"b\"\nRETURN 0 1\n"
     ".function three\nLOADK 0 #1\nLOADK 1 #2\nLOADK 2 #3\nRETURN 0 4\n.end\n",
     0, "a=1;b=2"},
    {"ScriptResultsIntoOpenCall",
     "CLOSURE 0 0\nCLOSURE 1 1\nCALL 1 1 0\nCALL 0 0 2\nSETGLOBAL 0 \"r\"\nRETURN 0 1\n"
     ".function sum3\n.params 3\nADD 3 0 1\nADD 3 3 2\nRETURN 3 2\n.end\n"
     ".function three\nLOADK 0 #1\nLOADK 1 #2\nLOADK 2 #3\nRETURN 0 4\n.end\n",
     0, "r=6"},
    {"CalleeRegistersStartNil",
     "CLOSURE 0 0\nLOADK 1 #5\nLOADK 2 \"left\"\nLOADK 3 \"over\"\nCALL 0 2 2\nSETGLOBAL 0 \"r\"\nRETURN 0 1\n"
     ".function f\n.params 1\n.maxstack 4\nMOVE 0 2\nRETURN 0 2\n.end\n",
     0, "r=nil"},
    {"CommandErrorEndsRun", "GETGLOBAL 0 \"fail\"\nCALL 0 1 1\nLOADK 1 #1\nSETGLOBAL 1 \"after\"\nRETURN 0 1\n", 1100,
     "after=nil"},
    {"SelfCallsMethod",
     "NEWTABLE 0 0 1\nCLOSURE 1 0\nSETTABLE 0 \"twice\" 1\nSELF 2 0 \"twice\"\nLOADK 4 #21\nCALL 2 3 2\n"
     "SETGLOBAL 2 \"r\"\nRETURN 0 1\n.function twice\n.params 2\nADD 2 1 1\nRETURN 2 2\n.end\n", 0, "r=42"},
    {"SelfMissingMethodIsNil", "NEWTABLE 0 0 0\nSELF 2 0 \"m\"\nSETGLOBAL 2 \"r\"\nSETGLOBAL 3 \"s\"\nRETURN 0 1\n", 0,
     "r=nil;s=table"},
    {"SelfNonStringKey", "NEWTABLE 0 0 0\nSELF 2 0 #1\nRETURN 0 1\n", ERR_BADBYTECODE, ""},
    {"SelfOnNumber", "LOADK 0 #1\nSELF 2 0 \"m\"\nRETURN 0 1\n", ERR_TABLEDECLA, ""},
    // Closures and upvalues.
    {"ClosuresShareAnUpvalue",
     "CLOSURE 0 0\nCALL 0 1 3\nSETGLOBAL 0 \"set\"\nSETGLOBAL 1 \"get\"\nGETGLOBAL 2 \"set\"\nLOADK 3 #5\n"
     "CALL 2 2 1\nGETGLOBAL 2 \"get\"\nCALL 2 1 2\nSETGLOBAL 2 \"r\"\nRETURN 0 1\n"
     ".function make\n"
     "  LOADK 0 #1\n  CLOSURE 1 0\n  MOVE 0 0\n  CLOSURE 2 1\n  MOVE 0 0\n  RETURN 1 3\n"
     "  .function set\n  .params 1\n  .upvalues 1\n  SETUPVAL 0 0\n  RETURN 0 1\n  .end\n"
     "  .function get\n  .upvalues 1\n  GETUPVAL 0 0\n  RETURN 0 2\n  .end\n"
     ".end\n",
     0, "r=5"},
    {"UpvalueSeenBeforeTheFrameReturns",
     "LOADK 0 #1\nCLOSURE 1 0\nMOVE 0 0\nCALL 1 1 1\nSETGLOBAL 0 \"r\"\nRETURN 0 1\n"
     ".function inc\n.upvalues 1\nGETUPVAL 0 0\nADD 0 0 #1\nSETUPVAL 0 0\nRETURN 0 1\n.end\n",
     0, "r=2"},
    {"NestedClosureSharesOuterUpvalue",
     "LOADK 0 #10\nCLOSURE 1 0\nMOVE 0 0\nCALL 1 1 2\nCALL 1 1 2\nSETGLOBAL 1 \"r\"\nRETURN 0 1\n"
     ".function outer\n.upvalues 1\n  CLOSURE 0 0\n  GETUPVAL 0 0\n  RETURN 0 2\n"
     "  .function inner\n  .upvalues 1\n  GETUPVAL 0 0\n  RETURN 0 2\n  .end\n"
     ".end\n",
     0, "r=10"},
    {"CloseKeepsTheLastValue",
     "LOADK 0 #1\nCLOSURE 1 0\nMOVE 0 0\nLOADK 0 #2\nCLOSE 0\nLOADK 0 #3\nCALL 1 1 2\nSETGLOBAL 1 \"r\"\n"
     "RETURN 0 1\n.function get\n.upvalues 1\nGETUPVAL 0 0\nRETURN 0 2\n.end\n",
     0, "r=2"},
    // Gosub.
    {"GosubAndReturn", "LOADK 0 #0\nJMP @sub gosub\nADD 0 0 #10\nSETGLOBAL 0 \"r\"\nRETURN 0 1\nsub:\nADD 0 0 #1\n"
                       "RETURN 0 0 1\n", 0, "r=11"},
    {"NestedGosubs", "LOADK 0 \"\"\nJMP @a gosub\nSETGLOBAL 0 \"r\"\nRETURN 0 1\na:\nLOADK 1 \"a\"\nCONCAT 0 0 1\n"
                     "JMP @b gosub\nLOADK 1 \"A\"\nCONCAT 0 0 1\nRETURN 0 0 1\nb:\nLOADK 1 \"b\"\nCONCAT 0 0 1\n"
                     "RETURN 0 0 1\n", 0, "r=\"abA\""},
    {"ReturnWithoutGosub", "LOADK 0 #1\nSETGLOBAL 0 \"a\"\nRETURN 0 0 1\n", ERR_RETWOGOSUB, "a=1"},
    {"GosubStackFull", "sub:\nJMP @sub gosub\nRETURN 0 1\n", ERR_INTERNAL, ""},
    {"ReturnOfAnotherFunctionsGosub",
     "CLOSURE 0 0\nJMP @sub gosub\nRETURN 0 1\nsub:\nCALL 0 1 1\nRETURN 0 0 1\n"
     ".function f\nRETURN 0 0 1\n.end\n", ERR_RETWOGOSUB, ""},
    {"GosubRequestAfterTheCall",
     "LOADK 5 #0\nGETGLOBAL 0 \"gosub\"\nLOADK 1 #7\nCALL 0 2 1\nADD 5 5 #100\nSETGLOBAL 5 \"r\"\nRETURN 0 1\n"
     "ADD 5 5 #1\nRETURN 0 0 1\n", 0, "r=101"},
    {"GosubRequestBeforeTheCall",
     "LOADK 5 #0\nGETGLOBAL 0 \"gosubagain\"\nLOADK 1 #7\nCALL 0 2 1\nADD 5 5 #100\nSETGLOBAL 5 \"r\"\nRETURN 0 1\n"
     "ADD 5 5 #1\nRETURN 0 0 1\n", 0, "r=101"},
    {"GosubRequestInsideAFunction",
     "CLOSURE 0 0\nCALL 0 1 1\nRETURN 0 1\n.function f\nGETGLOBAL 0 \"gosub\"\nLOADK 1 #0\nCALL 0 2 1\n"
     "RETURN 0 1\n.end\n", ERR_INTERNAL, ""},
    {"GosubRequestOutsideTheCode",
     "GETGLOBAL 0 \"gosub\"\nLOADK 1 #99\nCALL 0 2 1\nRETURN 0 1\n", ERR_INTERNAL, ""},
};

// Joins the interpreter fixture with the case as parameter. The test library builds a new fixture
// object for each case.
class InterpExec : public InterpTest, public ::testing::WithParamInterface<ExecCase> {};

// Splits the expected text at semicolons and each item at its first equals sign. For "a=1;b=0" the
// first item ends at 3 and pos moves to 4; the second finds no semicolon, ends at 7, and pos
// becomes 8, which stops the loop.
TEST_P(InterpExec, Table) {
    const ExecCase &c = GetParam();
    // Stops here on a wrong code, since the globals of a run that went another way would only add
    // noise. Cases that expect an error go on and check what was stored before it.
    ASSERT_EQ(Run(c.listing), c.code) << c.listing;
    std::string expected = c.globals;
    size_t pos = 0;
    while (pos < expected.size()) {
        size_t end = expected.find(';', pos);
        // The last item has no semicolon after it and reaches to the end of the text.
        if (end == std::string::npos) end = expected.size();
        std::string item = expected.substr(pos, end - pos);
        size_t eq = item.find('=');
        // Without an equals sign eq + 1 would wrap round to 0 and the whole item would be compared
        // as the value.
        ASSERT_NE(eq, std::string::npos) << item;
        // The text form also shows the type: ForLoopStringLimit expects limit=3 without quotes,
        // because the loop has turned the string limit into a number.
        EXPECT_EQ(Global(item.substr(0, eq).c_str()), item.substr(eq + 1)) << item;
        pos = end + 1;
    }
}

// Names each test after its case, so that a single listing can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Cases, InterpExec, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExecCase> &info) { return std::string(info.param.name); });

// The jump targets itself and never returns, so each pass puts one more return position on the
// gosub stack until there is no room.
TEST_F(InterpTest, GosubStackHoldsExactly4096) {
    ASSERT_EQ(Run("sub:\nJMP @sub gosub\nRETURN 0 1\n"), ERR_INTERNAL);
    // The jump that fails is not counted: the depth stays at the size of the stack.
    EXPECT_EQ(gGosubDepth, VM_GOSUB_STACK_SIZE);
    // The jump is instruction 0, so its return position is 1, the RETURN after it.
    EXPECT_EQ(gGosubStack[0].pc, 1);
}

// The #7 is an instruction index: the ADD 5 5 #1 after main's own RETURN, where the subroutine
// starts. Its gosub return leads back to the CALL itself instead of the instruction after it, so
// the native runs a second time.
TEST_F(InterpTest, GosubRequestBeforeTheCallRunsTheCallAgain) {
    ASSERT_EQ(Run("LOADK 5 #0\nGETGLOBAL 0 \"gosubagain\"\nLOADK 1 #7\nCALL 0 2 1\nADD 5 5 #100\n"
                  "SETGLOBAL 5 \"r\"\nRETURN 0 1\nADD 5 5 #1\nRETURN 0 0 1\n"),
              0);
    // The count is what tells this apart from a request that returns after the call: r is 101 in
    // both cases.
    EXPECT_EQ(interptest::gNativeCalls, 2);
    // The subroutine's return took its entry off again, so nothing is left over.
    EXPECT_EQ(gGosubDepth, 0);
}

// A tail call reuses the caller's record. With ordinary calls the same countdown would need a
// record per step, and RecursionPastTheRecordLimit shows that those run out.
TEST_F(InterpTest, TailCallsRunInConstantRecords) {
    // A countdown of 100000 tail calls; the record array never grows past
    // what a few frames need.
    ASSERT_EQ(Run("CLOSURE 0 0\nSETGLOBAL 0 \"down\"\nLOADK 1 #100000\nCALL 0 2 2\nSETGLOBAL 0 \"r\"\nRETURN 0 1\n"
                  ".function down\n.params 1\nEQ 1 0 #0\nJMP @done\nGETGLOBAL 1 \"down\"\nSUB 2 0 #1\n"
                  "TAILCALL 1 2 0\nRETURN 1 0\ndone:\nLOADK 1 \"done\"\nRETURN 1 2\n.end\n"),
              0);
    // The text passes through the open RETURN 1 0 after the TAILCALL and still arrives as the
    // single result main asked for.
    EXPECT_EQ(Global("r"), "\"done\"");
    // This is the size of the record array, not the current depth, so it would still show growth
    // in the middle of the run.
    EXPECT_LE(state->callRecordCount, 16);
}

TEST_F(InterpTest, TailCallsAddUpInOneRecord) {
    // main calls f; f tail-calls g; g tail-calls h; h asks for its record's count.
    ASSERT_EQ(Run("CLOSURE 0 0\nCLOSURE 1 1\nCLOSURE 2 2\nSETGLOBAL 1 \"g\"\nSETGLOBAL 2 \"h\"\nCALL 0 1 2\n"
                  "SETGLOBAL 0 \"r\"\nRETURN 0 1\n"
                  ".function f\nGETGLOBAL 0 \"g\"\nTAILCALL 0 1 0\nRETURN 0 0\n.end\n"
                  ".function g\nGETGLOBAL 0 \"h\"\nTAILCALL 0 1 0\nRETURN 0 0\n.end\n"
                  ".function h\nGETGLOBAL 0 \"tailcalls\"\nCALL 0 1 2\nRETURN 0 2\n.end\n"),
              0);
    // One for f to g and one for g to h. A count that started again with each tail call would give
    // 1. h uses a plain CALL to ask, which leaves its own record in place.
    EXPECT_EQ(Global("r"), "2");
}

// A stop is not an error: the run returns 0, yet nothing after the CALL of the native is executed.
TEST_F(InterpTest, StopFlagEndsTheScriptAtTheNextInstruction) {
    ASSERT_EQ(Run("LOADK 0 #1\nSETGLOBAL 0 \"before\"\nGETGLOBAL 0 \"stop\"\nCALL 0 1 1\nLOADK 0 #2\n"
                  "SETGLOBAL 0 \"after\"\nRETURN 0 1\n"),
              0);
    EXPECT_EQ(Global("before"), "1");
    EXPECT_EQ(Global("after"), "nil");
    // Back at the first record, so no frame of the stopped script is left behind.
    EXPECT_EQ(state->currentCall, state->callRecords);
}

// The flag is raised while f runs inside main. Ending only f would let main go on and set "after",
// so both frames have to go.
TEST_F(InterpTest, StopFlagEndsNestedScriptFrames) {
    ASSERT_EQ(Run("CLOSURE 0 0\nCALL 0 1 1\nLOADK 0 #2\nSETGLOBAL 0 \"after\"\nRETURN 0 1\n"
                  ".function f\nGETGLOBAL 0 \"stop\"\nCALL 0 1 1\nLOADK 0 #1\nSETGLOBAL 0 \"inner\"\nRETURN 0 1\n"
                  ".end\n"),
              0);
    EXPECT_EQ(Global("inner"), "nil");
    EXPECT_EQ(Global("after"), "nil");
    EXPECT_EQ(state->currentCall, state->callRecords);
}

// Puts each opcode number from VM_OP_COUNT to 63 into a working listing as a raw instruction word.
TEST_F(InterpTest, UndefinedOpcodesRaise) {
    for (uint32_t op = VM_OP_COUNT; op < 64; op++) {
        std::string error;
        // Parsed anew in each round because the insertion below changes the code.
        std::unique_ptr<vlAsmFunction> main = VlasmParse("LOADK 0 #1\nSETGLOBAL 0 \"a\"\nRETURN 0 1\n", &error);
        ASSERT_TRUE(main) << error;
        // Position 2 lies between SETGLOBAL and RETURN, so "a" is stored before the bad word is
        // reached: the error comes from executing it, not from a check of the code beforehand.
        main->code.insert(main->code.begin() + 2, op);
        // All rounds share one machine, so each error must leave it fit to run the next listing.
        EXPECT_EQ(VlasmRun(state, *main, "=undefined"), ERR_BADBYTECODE) << op;
        EXPECT_EQ(Global("a"), "1");
    }
}

// The line hook: calls recorded by a hook that counts them per line.
int32_t gHookLines[8];
// The line at which LineHook asks for an abort; -1 matches no line of the scripts here.
int32_t gHookAbortAt = -1;
// The hook answers through errorCode: 0 lets the script go on, another value ends the run with
// that code.
void LineHook(vlVmState *, vlVmActivation *activation, int32_t *errorCode, vlVmValue *) {
    *errorCode = 0;
    // Other events must not be counted, as gHookLines holds line events only.
    if (activation->event != VM_HOOK_EVENT_LINE) return;
    // Lines outside 0 to 7 are left out, which keeps the index inside the array.
    if (activation->currentLine >= 0 && activation->currentLine < 8) gHookLines[activation->currentLine]++;
    if (activation->currentLine == gHookAbortAt) *errorCode = ERR_USERABORT;
}

TEST_F(InterpTest, LineHookRunsOncePerLineAndPerLoopIteration) {
    // The counters are globals and keep the values of an earlier test unless they are cleared
    // here.
    std::fill(std::begin(gHookLines), std::end(gHookLines), 0);
    gHookAbortAt = -1;
    state->hook = LineHook;
    state->hookMask = VM_HOOK_LINE;
    // With 0 the hook state is set up by the first instruction of the run, which is why that
    // instruction makes no line event.
    state->hooksInitialised = 0;
    ASSERT_EQ(Run(".line 1\nLOADK 0 #0\nLOADK 1 #0\n.line 2\nLOADK 2 #5\nLOADK 3 #1\nJMP @t\n.line 3\nb:\n"
                  "ADD 0 0 1\nt:\nFORLOOP 1 @b\n.line 4\nSETGLOBAL 0 \"sum\"\nRETURN 0 1\n"),
              0);
    // The body sees the index 1 to 5, and 1 + 2 + 3 + 4 + 5 = 15: the hook calls between
    // instructions leave the registers alone.
    EXPECT_EQ(Global("sum"), "15");
    // Line 1: its first instruction initialises the hooks, its second is not
    // a new line. Line 3: entered once and jumped back into five times.
    EXPECT_EQ(gHookLines[1], 0);
    EXPECT_EQ(gHookLines[2], 1);
    EXPECT_EQ(gHookLines[3], 6);
    EXPECT_EQ(gHookLines[4], 1);
}

TEST_F(InterpTest, HookErrorEndsTheScriptAtThatLine) {
    std::fill(std::begin(gHookLines), std::end(gHookLines), 0);
    gHookAbortAt = 2;
    state->hook = LineHook;
    state->hookMask = VM_HOOK_LINE;
    state->hooksInitialised = 0;
    // The hook's own code comes back as the result of the run.
    EXPECT_EQ(Run(".line 1\nLOADK 0 #1\nLOADK 0 #1\n.line 2\nSETGLOBAL 0 \"a\"\nRETURN 0 1\n"), ERR_USERABORT);
    EXPECT_EQ(Global("a"), "nil");
}

}  // namespace

namespace {

int32_t gCountEvents = 0;
int32_t gCallEvents = 0;
// Serves both kinds of event at once and tells them apart by the event field. It always reports 0,
// so the script runs to its end.
void CountingHook(vlVmState *, vlVmActivation *activation, int32_t *errorCode, vlVmValue *) {
    *errorCode = 0;
    if (activation->event == VM_HOOK_EVENT_COUNT) gCountEvents++;
    if (activation->event == VM_HOOK_EVENT_CALL) gCallEvents++;
}

TEST_F(InterpTest, CountHookEveryNInstructionsAndCallHookAtEntries) {
    gCountEvents = 0;
    gCallEvents = 0;
    state->hook = CountingHook;
    state->hookMask = VM_HOOK_COUNT | VM_HOOK_CALL;
    // The interval between count events. hookCount below is the countdown itself and starts at the
    // full interval, so the first event falls on the third instruction.
    state->baseHookCount = 3;
    state->hookCount = 3;
    // Nine instructions in main, three in f: four count events; main, f
    // and the native count() each make one call event.
    ASSERT_EQ(Run("CLOSURE 0 0\nCALL 0 1 1\nLOADK 1 #1\nLOADK 1 #2\nLOADK 1 #3\nGETGLOBAL 2 \"count\"\n"
                  "CALL 2 1 1\nSETGLOBAL 1 \"a\"\nRETURN 0 1\n"
                  ".function f\nLOADK 0 #1\nLOADK 0 #2\nRETURN 0 1\n.end\n"),
              0);
    // Shows that the events did not disturb the script: register 1 still holds the last value
    // loaded.
    EXPECT_EQ(Global("a"), "3");
    // One countdown runs across both functions. The third instruction is the first LOADK of f, the
    // sixth is main's first LOADK after the call, the ninth its GETGLOBAL and the twelfth its
    // RETURN.
    EXPECT_EQ(gCountEvents, 4);
    // Natives make a call event but add nothing to the instruction count, as they execute no
    // instructions.
    EXPECT_EQ(gCallEvents, 3);
}

}  // namespace
