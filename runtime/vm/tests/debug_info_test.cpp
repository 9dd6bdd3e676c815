// Activation records: VmGetStack levels (lost tail calls included), VmGetInfo's
// "S", "l", "n", "u" and "f" answers and its ">" form, and VmChunkId.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/vm/tests/interp_test_util.h"
#include "runtime/vm/vm_debug.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_table.h"

namespace {

// Runs small assembled scripts that call back into native functions, and checks what VmGetStack
// and VmGetInfo say about the frames alive at that moment. Probe copies levels 0 to 3 into gSeen
// while the call is still running, since those frames are gone once Run returns; the tests then
// compare the snapshots in call order. InfoOfPushed and InfoOfANumber make their checks or provoke
// their error inside the native itself. The last test needs no machine and hands source names
// straight to VmChunkId.
struct Level {
    bool exists = false;
    int32_t recordIndex = -1;
    std::string what, source, shortSource, name, kind;
    bool hasName = false;
    // -2 means not filled in, because -1 and 0 are real answers: -1 for natives and lost tail
    // calls, 0 for a script without line marks.
    int32_t line = -2, lineDefined = -2, upvalues = -1;
};

// Building a std::string from a null pointer is undefined, so null becomes the empty string.
std::string Text(const char *s) { return s != nullptr ? s : ""; }

// A missing level comes back with exists false and the other defaults untouched. options has to
// ask for every field copied below, as the default letters do.
Level Describe(vlVmState *s, int32_t level, const char *options = "Slnu") {
    Level l;
    vlVmActivation ar;
    if (!VmGetStack(s, level, &ar)) return l;
    l.exists = true;
    l.recordIndex = ar.callRecordIndex;
    EXPECT_EQ(VmGetInfo(s, options, &ar), 1);
    l.what = Text(ar.what);
    l.source = Text(ar.source);
    l.shortSource = ar.shortSource;
    l.hasName = ar.name != nullptr;
    l.name = Text(ar.name);
    l.kind = Text(ar.nameWhat);
    l.line = ar.currentLine;
    l.lineDefined = ar.lineDefined;
    l.upvalues = ar.upvalueCount;
    return l;
}

// probe(): records levels 0 to 3 of the call stack.
std::vector<std::vector<Level>> gSeen;
// Level 0 is this native, level 1 its caller, and so on outwards. All four are stored even when
// the stack is shorter, so a test can index 0 to 3 and look at exists.
int32_t Probe(vlVmState *s) {
    std::vector<Level> levels;
    for (int32_t i = 0; i < 4; i++) levels.push_back(Describe(s, i));
    gSeen.push_back(levels);
    return 0;
}

// ret(): returns the global probe.
int32_t Ret(vlVmState *s) {
    *s->top++ = *VmTableGetStr(VmTableOf(&s->globals), VmInternText(s, "probe"));
    return 1;
}

class DebugInfoTest : public interptest::InterpTest {
  protected:
    void SetUp() override {
        InterpTest::SetUp();
        // gSeen outlives a single test; leftovers would break the size checks and shift the
        // indices.
        gSeen.clear();
        ASSERT_EQ(VlasmSetGlobalFunction(state, "probe", Probe), 0);
        ASSERT_EQ(VlasmSetGlobalFunction(state, "ret", Ret), 0);
    }
};

TEST_F(DebugInfoTest, LevelsOfAScriptCall) {
    ASSERT_EQ(Run(R"(
.function main
  .source "@scripts/probe.vl"
  .line 1
  CLOSURE 0 0
  SETGLOBAL 0 "outer"
  NEWTABLE 0 0 1
  GETGLOBAL 1 "probe"
  SETTABLE 0 "fn" 1
  SETGLOBAL 0 "t"
  .line 2
  GETGLOBAL 0 "outer"
  CALL 0 1 1
  RETURN 0 1
  .function outer
    .local "p" 3 5
    .line 10
    GETGLOBAL 0 "probe"
    LOADK 1 #1
    CALL 0 2 1
    .line 11
    GETGLOBAL 0 "probe"
    CALL 0 1 1
    .line 12
    GETGLOBAL 1 "t"
    GETTABLE 0 1 "fn"
    CALL 0 1 1
    .line 13
    SELF 0 1 "fn"
    CALL 0 2 1
    .line 14
    GETGLOBAL 0 "ret"
    CALL 0 1 2
    CALL 0 1 1
    RETURN 0 1
  .end
.end
)"),
              0);
    ASSERT_EQ(gSeen.size(), 5u);
    // Expected name, kind and line of each call. In the last one the function comes out of ret's
    // result, so no instruction at the call site names it and the search of the globals supplies
    // "probe".
    const struct {
        const char *name;
        const char *kind;
        int32_t line;
    } calls[] = {{"probe", "global", 10}, {"p", "local", 11}, {"fn", "field", 12}, {"fn", "method", 13},
                 {"probe", "global", 14}};
    for (size_t i = 0; i < gSeen.size(); i++) {
        SCOPED_TRACE(i);
        const Level &native = gSeen[i][0];
        ASSERT_TRUE(native.exists);
        EXPECT_EQ(native.what, "C");
        EXPECT_EQ(native.source, "=[C]");
        EXPECT_EQ(native.shortSource, "[C]");
        EXPECT_EQ(native.lineDefined, -1);
        EXPECT_EQ(native.line, -1);
        EXPECT_EQ(native.name, calls[i].name);
        EXPECT_EQ(native.kind, calls[i].kind);

        const Level &outer = gSeen[i][1];
        ASSERT_TRUE(outer.exists);
        EXPECT_EQ(outer.what, "Vallorium");
        EXPECT_EQ(outer.source, "@scripts/probe.vl");
        EXPECT_EQ(outer.shortSource, "scripts/probe.vl");
        EXPECT_EQ(outer.lineDefined, 2);  // the line at its .function
        EXPECT_EQ(outer.line, calls[i].line);
        EXPECT_EQ(outer.name, "outer");
        EXPECT_EQ(outer.kind, "global");
        EXPECT_EQ(outer.upvalues, 0);

        const Level &main = gSeen[i][2];
        ASSERT_TRUE(main.exists);
        EXPECT_EQ(main.what, "main");
        EXPECT_EQ(main.lineDefined, 0);
        EXPECT_EQ(main.line, 2);
        // main is the outermost level, so asking one further finds nothing.
        EXPECT_FALSE(gSeen[i][3].exists);
    }
}

TEST_F(DebugInfoTest, WithoutALineTableTheLineIsZero) {
    ASSERT_EQ(Run("GETGLOBAL 0 \"probe\"\nCALL 0 1 1\nRETURN 0 1\n"), 0);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0][1].line, 0);
    EXPECT_EQ(gSeen[0][1].what, "main");
}

// f hands over to g with TAILCALL, so the levels seen from probe are 0 the native, 1 g, 2 the lost
// call of f, 3 main.
TEST_F(DebugInfoTest, LostTailCallsAreLevelsOfTheirOwn) {
    ASSERT_EQ(Run(R"(
  CLOSURE 0 0
  SETGLOBAL 0 "f"
  CLOSURE 0 1
  SETGLOBAL 0 "g"
  GETGLOBAL 0 "f"
  CALL 0 1 1
  RETURN 0 1
  .function f
    GETGLOBAL 0 "g"
    TAILCALL 0 1 0
    RETURN 0 0
  .end
  .function g
    GETGLOBAL 0 "probe"
    CALL 0 1 1
    RETURN 0 1
  .end
)"),
              0);
    ASSERT_EQ(gSeen.size(), 1u);
    const std::vector<Level> &l = gSeen[0];
    EXPECT_EQ(l[0].what, "C");
    EXPECT_EQ(l[1].what, "Vallorium");
    // g's record stands for the lost call of f too: no call-site name, the
    // globals give it.
    EXPECT_EQ(l[1].name, "g");
    EXPECT_EQ(l[1].kind, "global");
    ASSERT_TRUE(l[2].exists);
    // g took over the record of f, so this level has none of its own and reports index 0.
    EXPECT_EQ(l[2].recordIndex, 0);
    EXPECT_EQ(l[2].what, "tail");
    EXPECT_EQ(l[2].source, "=(tail call)");
    EXPECT_EQ(l[2].shortSource, "(tail call)");
    EXPECT_EQ(l[2].line, -1);
    EXPECT_EQ(l[2].lineDefined, -1);
    EXPECT_EQ(l[2].upvalues, 0);
    EXPECT_EQ(l[2].name, "");
    EXPECT_EQ(l[3].what, "main");
}

int32_t InfoOfPushed(vlVmState *s) {
    vlVmActivation ar;
    // "f" pushes the function of level 0 (this native); ">" takes it back.
    EXPECT_EQ(VmGetStack(s, 0, &ar), 1);
    // Kept to show that "f" leaves exactly one value more and ">" takes exactly that one away.
    vlVmValue *before = s->top;
    EXPECT_EQ(VmGetInfo(s, "f", &ar), 1);
    EXPECT_EQ(s->top, before + 1);
    EXPECT_EQ(s->top[-1].type, VM_TFUNCTION);
    // Needs no VmGetStack: the ">" form takes its function from the stack top instead of from a
    // level.
    vlVmActivation other;
    EXPECT_EQ(VmGetInfo(s, ">Snlu", &other), 1);
    EXPECT_EQ(s->top, before);
    EXPECT_STREQ(other.what, "C");
    EXPECT_EQ(other.currentLine, -1);
    // The ">" form names the function only through the globals.
    EXPECT_STREQ(other.name, "infopushed");
    EXPECT_STREQ(other.nameWhat, "global");
    // An unknown letter gives 0, the others are still served.
    vlVmActivation third;
    // Cleared so that the check of what below can pass only if VmGetInfo filled it in.
    third.what = nullptr;
    EXPECT_EQ(VmGetStack(s, 1, &third), 1);
    EXPECT_EQ(VmGetInfo(s, "xS", &third), 0);
    EXPECT_STREQ(third.what, "main");
    return 0;
}

// Leaves a number where ">" expects a function; the error raised there ends the run with
// ERR_FUNCEXPECTED.
int32_t InfoOfANumber(vlVmState *s) {
    VmSetNumber(s->top++, 4);
    vlVmActivation ar;
    VmGetInfo(s, ">S", &ar);
    return 0;
}

TEST_F(DebugInfoTest, GreaterThanFormAndThePushedFunction) {
    // The global's name matters: InfoOfPushed expects the search of the globals to find exactly
    // "infopushed".
    ASSERT_EQ(VlasmSetGlobalFunction(state, "infopushed", InfoOfPushed), 0);
    ASSERT_EQ(VlasmSetGlobalFunction(state, "infonumber", InfoOfANumber), 0);
    EXPECT_EQ(Run("GETGLOBAL 0 \"infopushed\"\nCALL 0 1 1\nRETURN 0 1\n"), 0);
    EXPECT_EQ(Run("GETGLOBAL 0 \"infonumber\"\nCALL 0 1 1\nRETURN 0 1\n"), ERR_FUNCEXPECTED);
}

TEST(DebugChunkId, ShortSources) {
    // 1 + 49 + 49 + 1 = 100 characters. The last 52 are two of the a's, all 49 b's and the z.
    const std::string at100 = "@" + std::string(49, 'a') + std::string(49, 'b') + "z";
    // The first character picks the form. "=" keeps the start, cut at 59 characters; "@" keeps the
    // end, whole up to 52; other text is quoted up to its first line break. The 43 and 44
    // character cases sit on both sides of the limit for quoted text: 43 fit whole, 44 are cut to
    // 43 and get "...".
    const struct {
        std::string source;
        std::string expected;
    } cases[] = {
        {"=[C]", "[C]"},
        {"=" + std::string(80, 'x'), std::string(59, 'x')},
        {"@short.vl", "short.vl"},
        {"@" + std::string(52, 'c'), std::string(52, 'c')},
        {at100, "..." + at100.substr(at100.size() - 52)},
        {"LOADK 1 2", "[string \"LOADK 1 2\"]"},
        {"first line\nsecond line", "[string \"first line...\"]"},
        {std::string(43, 'd'), "[string \"" + std::string(43, 'd') + "\"]"},
        {std::string(44, 'e'), "[string \"" + std::string(43, 'e') + "...\"]"},
    };
    for (const auto &c : cases) {
        char out[VM_SHORT_SOURCE_SIZE];
        // With the buffer full of '#', a missing terminator shows up as extra characters in the
        // comparison.
        std::memset(out, '#', sizeof out);
        VmChunkId(out, c.source.c_str(), VM_SHORT_SOURCE_SIZE);
        EXPECT_EQ(std::string(out), c.expected) << c.source;
        EXPECT_LT(std::strlen(out), sizeof out);
    }
    // A 100-character at-source: "..." and the last 52 characters.
    char out[VM_SHORT_SOURCE_SIZE];
    VmChunkId(out, at100.c_str(), VM_SHORT_SOURCE_SIZE);
    EXPECT_EQ(at100.size(), 100u);
    EXPECT_EQ(std::strlen(out), 55u);
}

}  // namespace
