// Hooks installed with VmSetHook: the line hook on straight code and on a
// loop with a backward jump, the count hook, call and return events, a hook
// that ends the script, and switching hooks off.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "runtime/vm/tests/interp_test_util.h"
#include "runtime/vm/vm_debug.h"

namespace {

struct Event {
    int32_t event;
    int32_t line;      // the line the hook was given
    int32_t infoLine;  // VmGetInfo "l" of level 0 inside the hook
};
std::vector<Event> gEvents;
int32_t gAbortAtLine = -1;

void RecordingHook(vlVmState *state, vlVmActivation *activation, int32_t *errorCode, vlVmValue *) {
    *errorCode = 0;
    Event e{activation->event, activation->currentLine, -2};
    vlVmActivation level;
    if (VmGetStack(state, 0, &level) && VmGetInfo(state, "l", &level)) e.infoLine = level.currentLine;
    gEvents.push_back(e);
    if (activation->event == VM_HOOK_EVENT_LINE && activation->currentLine == gAbortAtLine)
        *errorCode = ERR_USERABORT;
}

int32_t Count(int32_t event) {
    int32_t n = 0;
    for (const Event &e : gEvents) n += e.event == event;
    return n;
}

std::map<int32_t, int32_t> LineCounts() {
    std::map<int32_t, int32_t> m;
    for (const Event &e : gEvents)
        if (e.event == VM_HOOK_EVENT_LINE) m[e.line]++;
    return m;
}

class DebugHookTest : public interptest::InterpTest {
  protected:
    void SetUp() override {
        InterpTest::SetUp();
        gEvents.clear();
        gAbortAtLine = -1;
    }
};

// Ten iterations of a loop whose body and FORLOOP share line 3.
const char *const kLoop = R"(
  .line 1
  LOADK 0 #0
  LOADK 1 #0
  LOADK 2 #10
  LOADK 3 #1
  .line 2
  JMP @test
  .line 3
body:
  ADD 0 0 1
test:
  FORLOOP 1 @body
  .line 4
  SETGLOBAL 0 "sum"
  RETURN 0 1
)";

TEST_F(DebugHookTest, LineHookOncePerNewLineAndPerBackwardJump) {
    EXPECT_EQ(VmSetHook(state, RecordingHook, VM_HOOK_LINE, 0), 1);
    ASSERT_EQ(Run(kLoop), 0);
    EXPECT_EQ(Global("sum"), "55");
    std::map<int32_t, int32_t> lines = LineCounts();
    // The first instruction only initialises the hook; the second is not a
    // new line.
    EXPECT_EQ(lines[1], 0);
    EXPECT_EQ(lines[2], 1);
    // Entered once by the jump, then once per backward jump (ten taken).
    EXPECT_EQ(lines[3], 11);
    EXPECT_EQ(lines[4], 1);
    for (const Event &e : gEvents) EXPECT_EQ(e.infoLine, e.line);
}

TEST_F(DebugHookTest, CountHookEveryNInstructions) {
    VmSetHook(state, RecordingHook, VM_HOOK_COUNT, 5);
    ASSERT_EQ(Run(kLoop), 0);
    // 5 set-up instructions, 10 x (ADD, FORLOOP), the last FORLOOP, 2 more.
    const int32_t instructions = 5 + 20 + 1 + 2;
    EXPECT_EQ(Count(VM_HOOK_EVENT_COUNT), instructions / 5);
    EXPECT_EQ(Count(VM_HOOK_EVENT_LINE), 0);
}

TEST_F(DebugHookTest, CallAndReturnEvents) {
    VmSetHook(state, RecordingHook, VM_HOOK_CALL | VM_HOOK_RETURN, 0);
    ASSERT_EQ(Run(R"(
  CLOSURE 0 0
  CALL 0 1 1
  GETGLOBAL 0 "count"
  CALL 0 1 1
  RETURN 0 1
  .function f
    RETURN 0 1
  .end
)"),
              0);
    // main, f and the native: a call and a return event each.
    EXPECT_EQ(Count(VM_HOOK_EVENT_CALL), 3);
    EXPECT_EQ(Count(VM_HOOK_EVENT_RETURN), 3);
    EXPECT_EQ(gEvents.front().event, VM_HOOK_EVENT_CALL);
}

TEST_F(DebugHookTest, HookErrorEndsTheScriptAtThatLine) {
    gAbortAtLine = 3;
    VmSetHook(state, RecordingHook, VM_HOOK_LINE, 0);
    EXPECT_EQ(Run(kLoop), ERR_USERABORT);
    EXPECT_EQ(Global("sum"), "nil");
    EXPECT_EQ(LineCounts()[3], 1);
}

TEST_F(DebugHookTest, NullHookOrZeroMaskSwitchesHooksOff) {
    VmSetHook(state, nullptr, VM_HOOK_LINE, 7);
    EXPECT_EQ(state->hook, nullptr);
    EXPECT_EQ(state->hookMask, 0);
    EXPECT_EQ(state->baseHookCount, 7);
    VmSetHook(state, RecordingHook, 0, 0);
    EXPECT_EQ(state->hook, nullptr);
    ASSERT_EQ(Run(kLoop), 0);
    EXPECT_TRUE(gEvents.empty());
    // Installing again starts the line hook over (no event for the first
    // instruction it sees).
    VmSetHook(state, RecordingHook, VM_HOOK_LINE, 0);
    EXPECT_EQ(state->hooksInitialised, 0);
}

}  // namespace
