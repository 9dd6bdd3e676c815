// Calls of native commands and script functions: results and error codes,
// the Gosub requests, the depth limits, "__call", variable arguments,
// errors unwinding to the nearest protected call, stack growth under open
// upvalues, hooks, traces and the panic exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/run_globals.h"
#include "runtime/vm/tests/vm_state_fixture.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_debug.h"
#include "runtime/vm/vm_execute.h"
#include "runtime/vm/vm_function.h"
#include "runtime/vm/vm_gc.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_table.h"
#include "tools/vlasm/src/vlasm_run.h"

namespace {

// Tests here drive the VM in two ways: bodies given to Run push a closure and call VmDoCall
// directly, while assembler listings go through VlasmRunText and leave their results in script
// globals. The natives being called report through process-wide variables such as gReturnValue and
// gGuard, so a test sets these before the call and reads them after it. Several tests then check
// that the call record, the native depth and the stack limit are back in order, also after an
// error.
class VmCalls : public vmtest::StateTest {
protected:
    // These settings are process-wide and outlive the state. Resetting them here also covers a
    // test that an ASSERT ended early, so the next one does not start with tracing on or a handler
    // installed.
    void TearDown() override {
        gTraceCalls = 0;
        gErrorHandlerRef = -1;
        gCallbackDepth = 0;
        gVmGetLastErrorCommand = nullptr;
        StateTest::TearDown();
    }
    // The stack top is passed as an offset from state->stack because the body may make the stack
    // move. The result is 0 when the body runs to its end and the error's code when it is unwound.
    // An ASSERT inside a body leaves only that body, which still counts as 0.
    vlErrorCode Run(std::function<void()> body) {
        return VmProtectedCall(state, vmtest::RunBody, &body, state->top - state->stack, 0);
    }
    // Pushes a native closure.
    vlVmValue *PushNative(vlVmNativeFunction f) {
        // The returned pointer to the function's slot holds only until the stack is reallocated.
        // Tests that look at the slot after a call keep its offset instead.
        vlVmClosure *c = VmNewNativeClosure(state, 0);
        c->native.function = f;
        VmSetClosure(state->top, c);
        return state->top++;
    }
    void PushNumber(double d) { VmSetNumber(state->top++, d); }
};

// A native that pushes three values and returns the number in the global
// variable below.
int32_t gReturnValue = 0;
// Pushes 10, 20 and 30 whatever it returns, so a test can claim fewer results than there are, more
// than there are, or none.
int32_t PushThreeAndReturn(vlVmState *state) {
    for (int i = 1; i <= 3; i++) VmSetNumber(state->top++, i * 10);
    return gReturnValue;
}

struct ReturnCase {
    int32_t r;
    int32_t results;   // results that come back with wanted = all
    vlErrorCode code;  // what VmDoCall returns
};

// The rows cover three ranges of a native's return value: 0 to 999 counts results, 1000 and above
// is an error code without results, and -1 and -2 are Gosub requests, which VmDoCall gives back as
// code 0 with no results.
const ReturnCase kReturns[] = {
    {0, 0, 0},       {3, 3, 0},
    {999, 4, 0},  // claims 999 with the argument and 3 values in its frame: clamped to those 4
    {1000, 0, 1000}, {1511, 0, 1511},   {1600, 0, 1600},
    {-1, 0, 0},      {-2, 0, 0},
};

TEST_F(VmCalls, NativeReturnsThroughDoCallAndProtectedCall) {
    for (const ReturnCase &c : kReturns) {
        SCOPED_TRACE("native returns " + std::to_string(c.r));
        gReturnValue = c.r;
        // Neither start value is expected by a row, so the checks below fail if the body is
        // unwound before it sets them.
        vlErrorCode doCallCode = -99;
        int32_t results = -1;
        vlErrorCode pcode = Run([&] {
            vlVmValue *func = PushNative(PushThreeAndReturn);
            PushNumber(7);  // one argument
            ptrdiff_t at = func - state->stack;
            doCallCode = VmDoCall(state, func, VM_MULTRET);
            // Results are moved down to start at the function's own slot, so the distance from
            // that slot to the top is their number.
            results = static_cast<int32_t>(state->top - (state->stack + at));
            // The last three results are compared. With 3 results they sit at offsets 0 to 2; with
            // the clamped 4, the argument 7 is at offset 0 and 10, 20, 30 are at offsets 1 to 3.
            // With no results the loop does not run.
            for (int i = 0; i < 3 && i < results; i++)
                EXPECT_EQ(state->stack[at + results - 3 + i].value.number, (i + 1) * 10);
            state->top = state->stack + at;
        });
        EXPECT_EQ(pcode, 0) << "a command's error code does not unwind";
        EXPECT_EQ(doCallCode, c.code);
        EXPECT_EQ(results, c.results);
        // With a fixed number of wanted results the rest is nil.
        Run([&] {
            vlVmValue *func = PushNative(PushThreeAndReturn);
            ptrdiff_t at = func - state->stack;
            VmDoCall(state, func, 5);
            ASSERT_EQ(state->top, state->stack + at + 5);
            // The claim of 999 is clamped to the 3 values in this frame, not to 4 as above. Slots
            // 0 to 2 then hold 10, 20 and 30 and slots 3 and 4 are nil; for an error code or a
            // Gosub request all five are nil.
            int32_t count = c.results < 3 ? c.results : 3;  // no argument this time
            for (int i = 0; i < 5; i++) {
                vlVmValue *v = state->stack + at + i;
                if (i < count) EXPECT_EQ(v->value.number, (i + 1) * 10);
                else EXPECT_EQ(v->type, VM_TNIL);
            }
            state->top = state->stack + at;
        });
        // The interpreter sees the Gosub requests as markers, not as results.
        Run([&] {
            vlVmValue *func = PushNative(PushThreeAndReturn);
            vlErrorCode code = 0;
            vlVmValue *r = VmPrecall(state, func, &code);
            EXPECT_EQ(VmGosubRequestOf(r), c.r < 0 ? c.r : 0);
            EXPECT_EQ(code, c.r >= 1000 ? c.r : 0);
            // Finishes the call that VmPrecall began, asking for no results. The marker is handed
            // on as it came.
            VmPostcall(state, 0, r);
        });
        // Checked for each row: whatever the native returned, no call record and no native depth
        // may be left behind.
        EXPECT_EQ(state->currentCall, state->callRecords);
        EXPECT_EQ(state->nativeCallDepth, 0);
    }
}

TEST_F(VmCalls, CommandResultsInAScript) {
    ASSERT_EQ(VlasmSetGlobalFunction(state, "cmd", PushThreeAndReturn), 0);
    // CALL A B C passes B-1 arguments and keeps C-1 results. CALL 0 1 3 thus passes none and
    // leaves two results, in registers 0 and 1.
    const char *listing =
        "GETGLOBAL 0 \"cmd\"\n"
        "CALL 0 1 3\n"
        "SETGLOBAL 0 \"r0\"\n"
        "SETGLOBAL 1 \"r1\"\n"
        "LOADK 2 \"after\"\n"
        "SETGLOBAL 2 \"reached\"\n"
        "RETURN 0 1\n";
    std::string error;
    gReturnValue = 2;
    ASSERT_EQ(VlasmRunText(state, listing, &error), 0) << error;
    EXPECT_EQ(VlasmGlobalText(state, "r0"), "20") << "the two top values are the results";
    EXPECT_EQ(VlasmGlobalText(state, "r1"), "30");
    // An error code ends the script at that line while exit-on-error is on.
    int32_t exitOnError = gExitOnErrorFlag;
    gReturnValue = 1511;
    gExitOnErrorFlag = 1;
    // The first run set "reached" to "after". Without clearing it, the check for nil below would
    // see that old value.
    ASSERT_EQ(Run([&] { VmSetNil(VmTableSetStr(state, VmTableOf(&state->globals), VmInternText(state, "reached"))); }), 0);
    EXPECT_EQ(VlasmRunText(state, listing, &error), 1511) << error;
    EXPECT_EQ(VlasmGlobalText(state, "reached"), "nil");
    // The stop flag is process-wide, so it is cleared before the listing runs again.
    gStopFlag = 0;
    // With exit-on-error off the call has no results and the script goes on.
    gExitOnErrorFlag = 0;
    EXPECT_EQ(VlasmRunText(state, listing, &error), 0) << error;
    EXPECT_EQ(VlasmGlobalText(state, "r0"), "nil");
    EXPECT_EQ(VlasmGlobalText(state, "reached"), "\"after\"");
    // The run itself reports 0, but the failed command's code stays readable here, as the listing
    // calls no other native afterwards.
    EXPECT_EQ(gLastErrorCode, 1511);
    gExitOnErrorFlag = exitOnError;
    gStopFlag = 0;
}

// 999 is the largest return value that still counts results. Room for all of them is made before
// the first push, since the pushes themselves do not check the stack.
int32_t PushMany(vlVmState *state) {
    VmCheckStackSpace(state, 999);
    for (int i = 0; i < 999; i++) VmSetNumber(state->top++, i);
    return 999;
}

TEST_F(VmCalls, NineHundredNinetyNineResults) {
    ASSERT_EQ(Run([&] {
        vlVmValue *func = PushNative(PushMany);
        ptrdiff_t at = func - state->stack;
        EXPECT_EQ(VmDoCall(state, func, VM_MULTRET), 0);
        ASSERT_EQ(state->top - (state->stack + at), 999);
        EXPECT_EQ(state->stack[at + 998].value.number, 998);
        state->top = state->stack + at;
    }), 0);
}

int32_t gDepthReached = 0;
// A native's arguments start at state->base and the called function sits in the slot below.
// Copying that slot to the top lets the native call itself without being a global.
int32_t Recurse(vlVmState *state) {
    gDepthReached++;
    vlVmValue *self = state->base - 1;
    *state->top = *self;
    vlVmValue *func = state->top++;
    VmDoCall(state, func, 0);
    return 0;
}

TEST_F(VmCalls, NativeRecursionStopsAtTheDepthLimit) {
    gDepthReached = 0;
    // A value the raise does not produce, so the -1 checked below must have been written by it.
    gCurrentLine = 1234;
    ptrdiff_t oldBase = state->base - state->stack;
    vlErrorCode code = Run([&] {
        vlVmValue *func = PushNative(Recurse);
        VmDoCall(state, func, 0);
    });
    EXPECT_EQ(code, ERR_STACK);
    // The call that reaches the limit raises before the native's body runs. With a limit of 200
    // the counter therefore stops at 199.
    EXPECT_EQ(gDepthReached, VM_MAX_NATIVE_DEPTH - 1) << "the 200th nested call raises";
    EXPECT_EQ(gCurrentLine, -1) << "raised with a location: a native frame has no line";
    EXPECT_EQ(state->nativeCallDepth, 0);
    EXPECT_EQ(state->currentCall, state->callRecords);
    EXPECT_EQ(state->base - state->stack, oldBase);
    EXPECT_GT(state->stackSize, VM_BASIC_STACK_SIZE) << "the stack grew during the recursion";
    // The limit must be worked out again whenever the stack changes size; it stays VM_STACK_SPARE
    // slots short of the end.
    EXPECT_EQ(state->stackLimit, state->stack + state->stackSize - VM_STACK_SPARE);
}

int32_t ReturnZero(vlVmState *) { return 0; }

TEST_F(VmCalls, DepthAboveTheHardLimitThrowsWithoutALocation) {
    // While an overflow is being handled the calls between 201 and 224 work.
    state->nativeCallDepth = VM_MAX_NATIVE_DEPTH;
    // Starting at the limit, this call is number 201: already past the depth that raises, and
    // still below the hard limit.
    EXPECT_EQ(Run([&] { VmDoCall(state, PushNative(ReturnZero), 0); }), 0);
    state->nativeCallDepth = VM_MAX_NATIVE_DEPTH_HARD;
    gCurrentLine = 4321;
    EXPECT_EQ(Run([&] { VmDoCall(state, PushNative(ReturnZero), 0); }), ERR_STACK);
    EXPECT_EQ(gCurrentLine, 4321) << "no location recorded";
    // The protected call puts back the depth it found, here the value set by hand, so the test has
    // to zero it itself.
    EXPECT_EQ(state->nativeCallDepth, VM_MAX_NATIVE_DEPTH_HARD);
    state->nativeCallDepth = 0;
}

// Frames that hold C++ objects with destructors between the throw and the
// protected call.
int32_t gDestroyed = 0;
// Counts its destructor runs. The count reaches the number of frames only if the error unwinds as
// a C++ exception through each of them; a plain jump out would skip the destructors and leak the
// strings.
struct Tracker {
    std::string text = std::string(100, 'x');  // owns heap memory
    ~Tracker() { gDestroyed++; }
};
int32_t gLevels = 0;
// With gLevels at 6, five levels call on and the sixth raises, so six Trackers are alive at the
// throw. The function is taken from the slot below the base, as in Recurse.
int32_t DeepThrow(vlVmState *state) {
    Tracker tracker;
    VmCreateTable(state, 4, 2);
    if (--gLevels == 0) RaiseError(state, ERR_ZERODIVISION);
    *state->top = state->base[-1];
    VmDoCall(state, state->top++, 0);
    return 0;
}

TEST_F(VmCalls, ErrorUnwindsSeveralNativeLevelsToTheNearestProtectedCall) {
    gDestroyed = 0;
    gLevels = 6;
    ptrdiff_t outerTop = 0;
    vlErrorCode inner = -1;
    vlErrorCode outer = Run([&] {
        PushNumber(1);
        outerTop = state->top - state->stack;
        vlVmCallInfo *ci = state->currentCall;
        // The nested Run is the nearest protected call and takes the error. Its body is dropped,
        // but the outer body goes on with the next line, which is why the outer code is 0.
        inner = Run([&] { VmDoCall(state, PushNative(DeepThrow), 0); });
        EXPECT_EQ(state->currentCall, ci) << "the call record before the call is current again";
        EXPECT_EQ(state->nativeCallDepth, 0);
        state->top = state->stack + outerTop;
    });
    EXPECT_EQ(inner, ERR_ZERODIVISION);
    EXPECT_EQ(outer, 0) << "the outer protected call is not reached";
    EXPECT_EQ(gDestroyed, 6) << "every native frame was unwound";
    // Both protected calls have ended, so none may still be registered as the place to unwind to.
    EXPECT_EQ(state->errorJump, nullptr);
}

int32_t gCallArgs = 0;
vlVmValue gFirstArgument;
// Copies its first argument out of the frame, since the slot is reused once the call returns.
int32_t CallHandler(vlVmState *state) {
    gCallArgs = static_cast<int32_t>(state->top - state->base);
    gFirstArgument = state->base[0];
    VmSetNumber(state->top++, 99);
    return 1;
}

TEST_F(VmCalls, CallTagMethodOnATable) {
    ASSERT_EQ(Run([&] {
        vlVmTable *t = VmCreateTable(state, 0, 0);
        vlVmTable *meta = VmCreateTable(state, 0, 0);
        t->metatable = meta;
        vlVmClosure *c = VmNewNativeClosure(state, 0);
        c->native.function = CallHandler;
        // A table is callable when its metatable has a function under the call tag-method name;
        // here the entry is stored directly from C++.
        VmSetClosure(VmTableSetStr(state, meta, state->global->tagMethodNames[VM_TM_CALL]), c);
        VmSetTable(state->top, t);
        vlVmValue *func = state->top++;
        PushNumber(1);
        PushNumber(2);
        ptrdiff_t at = func - state->stack;
        EXPECT_EQ(VmDoCall(state, func, 1), 0);
        EXPECT_EQ(gCallArgs, 3) << "the table comes first, then the arguments";
        EXPECT_EQ(gFirstArgument.type, VM_TTABLE);
        EXPECT_EQ(VmTableOf(&gFirstArgument), t);
        // The result lands in the slot that held the table, although the handler saw its arguments
        // shifted up by one to make room for it.
        EXPECT_EQ(state->stack[at].value.number, 99);
        EXPECT_EQ(state->top, state->stack + at + 1);
        state->top = state->stack + at;
    }), 0);
}

TEST_F(VmCalls, CallingANonFunction) {
    gErrorArgString[0] = '\0';
    EXPECT_EQ(Run([&] {
        PushNumber(5);
        VmDoCall(state, state->top - 1, 0);
    }), ERR_FUNCDECLA);
    EXPECT_STREQ(gErrorArgString, "?" "?()");
    // In a script the local's name is given.
    std::string error;
    // The local is in scope for instructions 1 to 3, which covers the CALL at 2, so register 0 can
    // be named in the message.
    EXPECT_EQ(VlasmRunText(state, ".local handler 1 3\nLOADNIL 0 0\nLOADK 0 #3\nCALL 0 1 1\nRETURN 0 1\n", &error),
              ERR_FUNCDECLA) << error;
    EXPECT_STREQ(gErrorArgString, "handler()");
}

TEST_F(VmCalls, ErrorsRecordTheLineOfTheFailingInstruction) {
    const char *listing =
        ".local count 1 4\n"
        ".line 12\n"
        "LOADK 0 #1\n"
        ".line 13\n"
        "LOADK 1 #2\n"
        ".line 14\n"
        "GETTABLE 2 0 #1\n"  // indexing a number
        "RETURN 0 1\n";
    std::string error;
    // Differs from both expected lines, 14 and 0, so each check shows that the error wrote the
    // line.
    gCurrentLine = -5;
    EXPECT_EQ(VlasmRunText(state, listing, &error), ERR_TABLEDECLA) << error;
    EXPECT_EQ(gCurrentLine, 14);
    // A failed index is reported as the name with braces, a failed call with parentheses.
    EXPECT_STREQ(gErrorArgString, "count{}");
    // Without a line table the line is 0.
    gCurrentLine = -5;
    EXPECT_EQ(VlasmRunText(state, "LOADK 0 #1\nGETTABLE 2 0 #1\nRETURN 0 1\n", &error), ERR_TABLEDECLA) << error;
    EXPECT_EQ(gCurrentLine, 0);
}

TEST_F(VmCalls, VariableArguments) {
    // CALL 0 6 1 passes 1 to 5: registers 0 and 1 take 1 and 2, and register 2 gets a table with
    // 3, 4 and 5 at keys 0 to 2 and "n" = 3. CALL 0 2 1 passes only 1, so register 1 is nil and
    // "n" is 0. The "calls" counter picks the branch: when it equals 1, EQ skips the jump to
    // "second".
    const char *listing =
        ".function main\n"
        "  CLOSURE 0 0\n"
        "  SETGLOBAL 0 \"f\"\n"
        "  GETGLOBAL 0 \"f\"\n"
        "  LOADK 1 #1\n LOADK 2 #2\n LOADK 3 #3\n LOADK 4 #4\n LOADK 5 #5\n"
        "  CALL 0 6 1\n"
        "  GETGLOBAL 0 \"f\"\n"
        "  LOADK 1 #1\n"
        "  CALL 0 2 1\n"
        "  RETURN 0 1\n"
        "  .function f\n"
        "    .params 2\n"
        "    .vararg\n"
        "    .maxstack 8\n"
        "    GETGLOBAL 3 \"calls\"\n"
        "    ADD 3 3 #1\n"
        "    SETGLOBAL 3 \"calls\"\n"
        "    EQ 0 3 #1\n"
        "    JMP @second\n"
        "    SETGLOBAL 1 \"b1\"\n"
        "    GETTABLE 4 2 #0\n SETGLOBAL 4 \"x0\"\n"
        "    GETTABLE 4 2 #1\n SETGLOBAL 4 \"x1\"\n"
        "    GETTABLE 4 2 #2\n SETGLOBAL 4 \"x2\"\n"
        "    GETTABLE 4 2 \"n\"\n SETGLOBAL 4 \"n1\"\n"
        "    RETURN 0 1\n"
        "  second:\n"
        "    SETGLOBAL 1 \"b2\"\n"
        "    GETTABLE 4 2 \"n\"\n SETGLOBAL 4 \"n2\"\n"
        "    RETURN 0 1\n"
        "  .end\n"
        ".end\n";
    std::string error;
    // The function adds 1 to this global on entry, so it has to be a number before the first call.
    ASSERT_EQ(Run([&] { VmSetNumber(VmTableSetStr(state, VmTableOf(&state->globals), VmInternText(state, "calls")), 0); }), 0);
    ASSERT_EQ(VlasmRunText(state, listing, &error), 0) << error;
    EXPECT_EQ(VlasmGlobalText(state, "b1"), "2");
    EXPECT_EQ(VlasmGlobalText(state, "x0"), "3") << "the first extra argument at key 0";
    EXPECT_EQ(VlasmGlobalText(state, "x1"), "4");
    EXPECT_EQ(VlasmGlobalText(state, "x2"), "5");
    EXPECT_EQ(VlasmGlobalText(state, "n1"), "3");
    EXPECT_EQ(VlasmGlobalText(state, "b2"), "nil") << "a missing fixed parameter is nil";
    EXPECT_EQ(VlasmGlobalText(state, "n2"), "0");
}

// Runs while the calling script frame has an open upvalue. The result is pushed through state->top
// after the growth, so it goes into the new array.
int32_t GrowStack(vlVmState *state) {
    VmGrowStack(state, 5000);
    VmGrowStack(state, 5000);
    VmSetNumber(state->top++, state->stackSize);
    return 1;
}

TEST_F(VmCalls, StackGrowthKeepsOpenUpvalues) {
    // The closure captures register 0 while it holds 5. The 7 is written after the stack moved,
    // and reading 7 shows that the open upvalue was redirected to the new array. CLOSE then gives
    // the upvalue its own copy of 7, so the later 9 in the register is not seen.
    const char *listing =
        ".function main\n"
        "  .maxstack 6\n"
        "  LOADK 0 #5\n"
        "  CLOSURE 1 0\n"
        "  MOVE 0 0\n"          // the closure captures register 0
        "  GETGLOBAL 2 \"grow\"\n"
        "  CALL 2 1 2\n"
        "  SETGLOBAL 2 \"size\"\n"
        "  LOADK 0 #7\n"        // written after the stack moved
        "  MOVE 3 1\n"
        "  CALL 3 1 2\n"
        "  SETGLOBAL 3 \"seen\"\n"
        "  SETGLOBAL 1 \"g\"\n"
        "  CLOSE 0\n"
        "  LOADK 0 #9\n"        // after closing, the slot no longer matters
        "  GETGLOBAL 3 \"g\"\n"
        "  CALL 3 1 2\n"
        "  SETGLOBAL 3 \"closed\"\n"
        "  RETURN 0 1\n"
        "  .function g\n"
        "    .upvalues 1\n"
        "    GETUPVAL 0 0\n"
        "    RETURN 0 2\n"
        "  .end\n"
        ".end\n";
    ASSERT_EQ(VlasmSetGlobalFunction(state, "grow", GrowStack), 0);
    std::string error;
    ASSERT_EQ(VlasmRunText(state, listing, &error), 0) << error;
    EXPECT_GT(std::stod(VlasmGlobalText(state, "size")), 10000);
    EXPECT_EQ(VlasmGlobalText(state, "seen"), "7");
    EXPECT_EQ(VlasmGlobalText(state, "closed"), "7");
    EXPECT_EQ(state->openUpvalues, nullptr);
}

TEST_F(VmCalls, ClosuresOverOneLocalShareItsUpvalue) {
    // Inside make, both closures read and write the live register, so this part would pass even
    // with an upvalue each. The difference shows after make returns: set stores 42, and get finds
    // it only if the two share one closed upvalue; with separate ones it would still give 7. A
    // slot still in use would give the 99 from clobber.
    const char *listing =
        ".function main\n"
        "  CLOSURE 0 0\n"
        "  CALL 0 1 1\n"            // make(): leaves set and get in globals
        "  GETGLOBAL 0 \"set\"\n"
        "  LOADK 1 #42\n"
        "  CALL 0 2 1\n"
        "  CLOSURE 0 1\n"
        "  CALL 0 1 1\n"            // clobber(): reuses the stack slots make had
        "  GETGLOBAL 0 \"get\"\n"
        "  CALL 0 1 2\n"
        "  SETGLOBAL 0 \"after\"\n"
        "  RETURN 0 1\n"
        "  .function make\n"
        "    .maxstack 6\n"
        "    LOADK 0 #1\n"
        "    CLOSURE 1 0\n"
        "    MOVE 0 0\n"
        "    CLOSURE 2 1\n"
        "    MOVE 0 0\n"
        "    SETGLOBAL 1 \"set\"\n"
        "    SETGLOBAL 2 \"get\"\n"
        "    MOVE 3 1\n"
        "    LOADK 4 #7\n"
        "    CALL 3 2 1\n"          // set(7) while the frame lives
        "    MOVE 3 2\n"
        "    CALL 3 1 2\n"
        "    SETGLOBAL 3 \"during\"\n"
        "    SETGLOBAL 0 \"local\"\n"
        "    RETURN 0 1\n"
        "    .function set\n"
        "      .params 1\n"
        "      .upvalues 1\n"
        "      SETUPVAL 0 0\n"
        "      RETURN 0 1\n"
        "    .end\n"
        "    .function get\n"
        "      .upvalues 1\n"
        "      GETUPVAL 0 0\n"
        "      RETURN 0 2\n"
        "    .end\n"
        "  .end\n"
        "  .function clobber\n"
        "    .maxstack 6\n"
        "    LOADK 0 #99\n LOADK 1 #99\n LOADK 2 #99\n LOADK 3 #99\n"
        "    RETURN 0 1\n"
        "  .end\n"
        ".end\n";
    std::string error;
    ASSERT_EQ(VlasmRunText(state, listing, &error), 0) << error;
    EXPECT_EQ(VlasmGlobalText(state, "during"), "7") << "a write through one closure is seen by the other";
    EXPECT_EQ(VlasmGlobalText(state, "local"), "7") << "and by the frame's own register";
    EXPECT_EQ(VlasmGlobalText(state, "after"), "42") << "after the frame returned, unchanged by the slot's reuse";
}

TEST_F(VmCalls, DeepScriptRecursionRunsOutOfCallRecords) {
    // The recursion stays among script functions, so it uses up call records and not the native
    // depth that Recurse runs into.
    const char *listing =
        ".function main\n"
        "  CLOSURE 0 0\n"
        "  SETGLOBAL 0 \"r\"\n"
        "  CALL 0 1 1\n"
        "  RETURN 0 1\n"
        "  .function r\n"
        "    GETGLOBAL 0 \"r\"\n"
        "    CALL 0 1 1\n"
        "    RETURN 0 1\n"
        "  .end\n"
        ".end\n";
    std::string error;
    EXPECT_EQ(VlasmRunText(state, listing, &error), ERR_STACK) << error;
    // The record array may grow beyond this size while the overflow is handled. It has to come
    // back to it, or the next overflow would be noticed later than this one.
    EXPECT_EQ(state->callRecordCount, VM_MAX_CALL_RECORDS) << "shrunk back after the failure";
    EXPECT_EQ(state->currentCall, state->callRecords);
    EXPECT_EQ(state->stackLimit, state->stack + state->stackSize - VM_STACK_SPARE);
    // The machine still works.
    EXPECT_EQ(VlasmRunText(state, "LOADK 0 #1\nSETGLOBAL 0 \"ok\"\nRETURN 0 1\n", &error), 0) << error;
    EXPECT_EQ(VlasmGlobalText(state, "ok"), "1");
}

// A native that fills the stack up to its limit, its frame with it, and fails.
int32_t FillStackAndFail(vlVmState *state) {
    while (state->top < state->stackLimit) VmSetNil(state->top++);
    // The call record must cover the values just pushed, so that the frame itself, and not only
    // the top, reaches the limit.
    state->currentCall->top = state->top;
    RaiseError(state, ERR_ZERODIVISION);
}

// A native that leaves the call-record array exactly full and fails.
int32_t FillCallRecordsAndFail(vlVmState *state) {
    // The size is the current record's index plus one: at index 2 the array keeps 3 records and no
    // next one is free. The check below reads currentCall again because the array may have moved.
    VmReallocCallInfo(state, static_cast<int32_t>(state->currentCall - state->callRecords) + 1);
    EXPECT_EQ(state->currentCall + 1, state->callRecordsEnd);
    RaiseError(state, ERR_ZERODIVISION);
}

// What the native "guard" saw of its protected call of its argument: the
// code, how far its top moved, and whether reading the registry afterwards
// (as the final report does) moved the top or the stack.
struct GuardSeen {
    vlErrorCode code;
    ptrdiff_t topMoved;
    ptrdiff_t recordMoved;
    bool readMoved;
};
GuardSeen gGuard;
// Positions are kept as offsets, because the target may make both the stack and the record array
// move. The protected call uses up the pushed copy of argument 1 and asks for no results, so the
// top should end where it began even when the target fails.
int32_t Guard(vlVmState *state) {
    ptrdiff_t before = state->top - state->stack;
    ptrdiff_t record = state->currentCall - state->callRecords;
    VmPushCopy(state, 1);
    gGuard.code = VmPCall(state, 0, 0, 0);
    gGuard.topMoved = (state->top - state->stack) - before;
    gGuard.recordMoved = (state->currentCall - state->callRecords) - record;
    // Raw pointers are wanted here: a stack reallocated by the registry read would show as a
    // changed address.
    vlVmValue *top = state->top;
    vlVmValue *stack = state->stack;
    GetRegistryString(state, "script");
    gGuard.readMoved = state->top != top || state->stack != stack;
    return 0;
}

// Each case sets either target or native and leaves the other null; the test body picks the setup
// by which one is set.
struct OverflowCase {
    const char *name;
    const char *target;              // listing of the script function "target"; NULL: the native
    vlVmNativeFunction native;
    vlErrorCode code;
};

// Calls into the target as the player's main code calls into a script:
// main -> guard (native) -> protected call -> target.
const OverflowCase kOverflows[] = {
    {"EndlessScriptRecursion", "GETGLOBAL 0 \"target\"\nCALL 0 1 1\nRETURN 0 1\n", nullptr, ERR_STACK},
    // An error of another kind 3000 script frames deep.
    {"ErrorDeepInScriptRecursion",
     "GETGLOBAL 0 \"n\"\nSUB 0 0 #1\nSETGLOBAL 0 \"n\"\nEQ 0 0 #0\nJMP @down\n"
     "GETGLOBAL 1 \"NoSuchFunction\"\nCALL 1 1 1\n"
     "down:\nGETGLOBAL 1 \"target\"\nCALL 1 1 1\nRETURN 0 1\n",
     nullptr, ERR_FUNCDECLA},
    {"EndlessGosub", "sub:\nJMP @sub gosub\nRETURN 0 1\n", nullptr, ERR_INTERNAL},
    {"EndlessNativeRecursion", nullptr, Recurse, ERR_STACK},
    {"StackExactlyFull", nullptr, FillStackAndFail, ERR_ZERODIVISION},
    {"CallRecordsExactlyFull", nullptr, FillCallRecordsAndFail, ERR_ZERODIVISION},
};

class VmOverflow : public VmCalls, public ::testing::WithParamInterface<OverflowCase> {};

TEST_P(VmOverflow, TheProtectedCallGivesItsFrameBackAsItWas) {
    const OverflowCase &c = GetParam();
    // "n" is the countdown for ErrorDeepInScriptRecursion: each frame takes 1 off, and the one
    // that reaches 0 calls a global that does not exist. The other cases ignore it.
    std::string listing = "LOADK 0 #3000\nSETGLOBAL 0 \"n\"\n";
    if (c.target) listing += "CLOSURE 0 0\nSETGLOBAL 0 \"target\"\n";
    // The script passes the target to guard as its one argument. Guard returns 0 even when the
    // target failed, so the run as a whole must succeed.
    listing += "GETGLOBAL 0 \"guard\"\nGETGLOBAL 1 \"target\"\nCALL 0 2 1\nRETURN 0 1\n";
    if (c.target) listing += std::string(".function target\n") + c.target + ".end\n";
    ASSERT_EQ(VlasmSetGlobalFunction(state, "guard", Guard), 0);
    if (c.native) {
        ASSERT_EQ(VlasmSetGlobalFunction(state, "target", c.native), 0);
    }
    // Each start value fails its check below, so a guard that was never called cannot pass.
    gGuard = GuardSeen{-1, -1, -1, true};
    std::string error;
    EXPECT_EQ(VlasmRunText(state, listing, &error), 0) << error;
    // Endless gosubs are cut off by an error without their returns. The depth counter is
    // process-wide, so it is zeroed before the next case.
    gGosubDepth = 0;
    EXPECT_EQ(gGuard.code, c.code);
    EXPECT_EQ(gGuard.topMoved, 0) << "the protected call's frame holds what it held before the call";
    EXPECT_EQ(gGuard.recordMoved, 0);
    EXPECT_FALSE(gGuard.readMoved) << "reading the registry takes no stack slot";
    EXPECT_EQ(state->nativeCallDepth, 0);
    // Not an equality: the case that fills the record array exactly makes it smaller than the
    // usual size.
    EXPECT_LE(state->callRecordCount, VM_MAX_CALL_RECORDS);
    EXPECT_EQ(state->stackLimit, state->stack + state->stackSize - VM_STACK_SPARE);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Calls, VmOverflow, ::testing::ValuesIn(kOverflows),
                         [](const ::testing::TestParamInfo<OverflowCase> &info) { return info.param.name; });

int32_t StopTheRun(vlVmState *) {
    gStopFlag = 1;
    return 0;
}

// A run stopped 300 calls deep, in a frame whose local a closure holds:
// the frames end without their RETURN, so the call that drops them closes
// the upvalue. The collector then halves the deep stack, and the closure
// still reads the value it captured.
TEST_F(VmCalls, AStoppedRunClosesTheUpvaluesOfTheFramesItDrops) {
    // f counts its argument down from 300. At 0 it puts 77 in register 1, captures that register
    // in a closure, stores the closure in "keep" and calls stop. The RETURN that would close the
    // upvalue is not reached.
    const char *listing =
        "CLOSURE 0 0\n"
        "SETGLOBAL 0 \"f\"\n"
        "LOADK 1 #300\n"
        "CALL 0 2 1\n"
        "RETURN 0 1\n"
        ".function f\n"
        "  .params 1\n"
        "  .maxstack 4\n"
        "  EQ 0 0 #0\n"
        "  JMP @down\n"
        "  LOADK 1 #77\n"
        "  CLOSURE 2 0\n"
        "  MOVE 0 1\n"
        "  SETGLOBAL 2 \"keep\"\n"
        "  GETGLOBAL 3 \"stop\"\n"
        "  CALL 3 1 1\n"
        "  RETURN 0 1\n"
        "down:\n"
        "  GETGLOBAL 1 \"f\"\n"
        "  SUB 2 0 #1\n"
        "  CALL 1 2 1\n"
        "  RETURN 0 1\n"
        "  .function get\n"
        "    .upvalues 1\n"
        "    GETUPVAL 0 0\n"
        "    RETURN 0 2\n"
        "  .end\n"
        ".end\n";
    ASSERT_EQ(VlasmSetGlobalFunction(state, "stop", StopTheRun), 0);
    std::string error;
    EXPECT_EQ(VlasmRunText(state, listing, &error), 0) << error;
    EXPECT_EQ(gStopFlag.load(), 1);
    // Cleared here so that the script that reads "keep" below can run.
    gStopFlag = 0;
    EXPECT_EQ(state->openUpvalues, nullptr) << "an open upvalue was left above the top";
    const int32_t grown = state->stackSize;
    ASSERT_EQ(Run([&] {
        VmCollectGarbage(state);
        VmCollectGarbage(state);
    }), 0);
    EXPECT_LT(state->stackSize, grown) << "the collector shrinks what the recursion left";
    // Reads through the closure after the stack has shrunk. 77 can only come from the upvalue's
    // own copy, since the slot it was captured from belonged to a dropped frame.
    EXPECT_EQ(VlasmRunText(state, "GETGLOBAL 0 \"keep\"\nCALL 0 1 2\nSETGLOBAL 0 \"seen\"\nRETURN 0 1\n", &error), 0)
        << error;
    EXPECT_EQ(VlasmGlobalText(state, "seen"), "77");
}

int32_t GetLastErrorStandIn(vlVmState *state) {
    VmSetNumber(state->top++, gLastErrorCode);
    return 1;
}

TEST_F(VmCalls, OnlyGetLastErrorKeepsTheLastErrorCode) {
    gVmGetLastErrorCommand = GetLastErrorStandIn;
    ASSERT_EQ(Run([&] {
        gLastErrorCode = 1234;
        vlVmValue *func = PushNative(GetLastErrorStandIn);
        VmDoCall(state, func, 1);
        EXPECT_EQ(state->top[-1].value.number, 1234);
        state->top--;
        VmDoCall(state, PushNative(ReturnZero), 0);
        EXPECT_EQ(gLastErrorCode, 0) << "every other native clears it";
    }), 0);
}

// 1001 lies in the error-code range, so VmDoCall returns it as a code and not as a count of
// results.
int32_t ReturnError(vlVmState *) { return 1001; }

TEST_F(VmCalls, ErrorHandlerHandOver) {
    // With a handler installed the code goes through the event library's
    // hand-over point, which (without the event library) leaves it unhandled.
    gErrorHandlerRef = 3;
    ASSERT_EQ(Run([&] {
        EXPECT_EQ(VmDoCall(state, PushNative(ReturnError), 0), 1001);
        EXPECT_EQ(gInErrorHandler, 0);
        // The same call again, now as if made from inside a callback; the code has to come back
        // unchanged there too.
        gCallbackDepth = 1;
        EXPECT_EQ(VmDoCall(state, PushNative(ReturnError), 0), 1001);
    }), 0);
}

std::vector<int32_t> gHookEvents;
// Hooks are switched off while one runs, so calls made by a hook do not trigger it again. Leaving
// the code at 0 lets the call go on, while AbortingHook's non-zero code unwinds it.
void RecordingHook(vlVmState *state, vlVmActivation *ar, int32_t *code, vlVmValue *) {
    gHookEvents.push_back(ar->event);
    EXPECT_EQ(state->hooksAllowed, 0);
    *code = 0;
}
void AbortingHook(vlVmState *, vlVmActivation *, int32_t *code, vlVmValue *) { *code = ERR_USERABORT; }

TEST_F(VmCalls, CallAndReturnHooks) {
    gHookEvents.clear();
    state->hook = RecordingHook;
    state->hookMask = VM_HOOK_CALL | VM_HOOK_RETURN;
    ASSERT_EQ(Run([&] { VmDoCall(state, PushNative(ReturnZero), 0); }), 0);
    EXPECT_EQ(gHookEvents, (std::vector<int32_t>{VM_HOOK_EVENT_CALL, VM_HOOK_EVENT_RETURN}));
    EXPECT_EQ(state->hooksAllowed, 1);
    state->hook = AbortingHook;
    // The abort leaves the hook while hooksAllowed is still 0. Only the protected call can set it
    // back, and without that no hook would run again.
    EXPECT_EQ(Run([&] { VmDoCall(state, PushNative(ReturnZero), 0); }), ERR_USERABORT);
    EXPECT_EQ(state->hooksAllowed, 1) << "restored by the protected call";
    state->hook = nullptr;
    state->hookMask = 0;
}

int32_t Probe(vlVmState *) { return 0; }

// Nil is printed by type alone, a boolean as INTERNAL with its number, and a call without
// arguments drops the argument part. The second call uses the same native in a new closure and
// prints "?", so the name is found by looking for the closure among the globals, not for the
// native function.
TEST_F(VmCalls, TraceLine) {
    ASSERT_EQ(VlasmSetGlobalFunction(state, "Probe", Probe), 0);
    gTraceCalls = 1;
    testing::internal::CaptureStdout();
    ASSERT_EQ(Run([&] {
        const vlVmValue *probe = VmTableGetStr(VmTableOf(&state->globals), VmInternText(state, "Probe"));
        *state->top = *probe;
        vlVmValue *func = state->top++;
        VmSetNil(state->top++);
        PushNumber(2.5);
        VmSetString(state->top++, VmInternText(state, "s"));
        VmSetBoolean(state->top++, 1);
        VmDoCall(state, func, 0);
        VmDoCall(state, PushNative(Probe), 0);  // not a global: no name
    }), 0);
    // Switched off before the checks, so that nothing later writes trace lines to the output.
    gTraceCalls = 0;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Now calling Probe() with arguments #1=(NIL) #2=(NUMBER)2.5 #3=(STRING)\"s\" #4=(INTERNAL)1 \n"
                   "Now calling ?()\n");
}

TEST(VmPanic, ThrowWithoutAProtectedCallExitsWithStatusOne) {
    // The threadsafe style starts the test program anew for the child process, so the exit happens
    // in a fresh process. The state is opened inside the statement for the same reason, and the
    // empty pattern accepts whatever is written to stderr.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            vlVmState *state = VmOpen();
            VmThrow(state, ERR_MEM);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
