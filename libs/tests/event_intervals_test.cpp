// Intervals and timeouts: the commands' edge cases, their handlers through
// WaitEvent, the dispatcher's place among fired timers, and a timer that
// cannot start.
#include <gtest/gtest.h>

#include <string>

#include "libs/event/event_intervals.h"
#include "libs/tests/event_harness.h"
#include "platform/linux/timer.h"
#include "platform/linux/wakeup.h"

namespace {

using evtest::Global;
using evtest::Script;
using evtest::Wait;

// SetInterval/SetTimeout(id, f, ms): id "nil" or a number; the result goes
// to the global "made".
std::string SetTimer(const char *command, const std::string &id, const char *function, int32_t ms) {
    // Registers 1 to 3 take the id, the function and the time. CALL 0 4 2 passes three arguments
    // and keeps one result, as both counts are one higher than the number of values. A nil id asks
    // for a handle.
    return std::string("  GETGLOBAL 0 \"") + command + "\"\n" +
           (id == "nil" ? "  LOADNIL 1 1\n" : "  LOADK 1 #" + id + "\n") + "  GETGLOBAL 2 \"" + function +
           "\"\n  LOADK 3 #" + std::to_string(ms) + "\n  CALL 0 4 2\n  SETGLOBAL 0 \"made\"\n";
}

// The text in arguments must load registers 1 to count. With count 1 this ends in CALL 0 2 1: one
// argument and no result.
std::string CallWith(const char *command, const std::string &arguments, int32_t count) {
    return std::string("  GETGLOBAL 0 \"") + command + "\"\n" + arguments + "  CALL 0 " +
           std::to_string(count + 1) + " 1\n";
}

// Waits until `count` timers have fired and their expiries were applied.
void WaitUntilFired(int32_t count) {
    // Expiries are applied by draining the pipe, which marks the nodes as fired without running a
    // handler. The limit of 1000 rounds of 2 ms makes a timer that does not start a failure after
    // about two seconds instead of a hang.
    for (int32_t tries = 0; tries < 1000; tries++) {
        DrainWakePipe();
        int32_t fired = 0;
        for (vlTimerNode *n = gTimerList; n != nullptr; n = n->next) fired += n->fired;
        if (fired >= count) return;
        SleepMilliseconds(2);
    }
    ADD_FAILURE() << "timers did not fire";
}

class Intervals : public ::testing::Test {
protected:
    void SetUp() override {
        evtest::ResetEvents();
        evtest::DefineHandlers();
        ASSERT_EQ(PrepareWakeups(), 0);
    }
    void TearDown() override {
        // The machine is shared, so an interval left running would fire in a later test and
        // disturb its count of objects and timers.
        FreeIntervalsAndTimeouts(state);
        evtest::ResetEvents();
    }
    vlVmState *state = evtest::Machine();
};

TEST_F(Intervals, CommandErrors) {
    struct Case {
        const char *name;
        std::string body;
        int32_t error;
    };
    // The period of 0 is refused when an interval is made, although ChangeInterval accepts it, as
    // a later test shows. A missing number has its own error for intervals and for timeouts.
    const Case cases[] = {
        {"period 0", SetTimer("setinterval", "1", "record", 0), ERR_WRONGUSAGE},
        {"negative delay", SetTimer("settimeout", "1", "record", -5), ERR_WRONGUSAGE},
        {"not a function", CallWith("setinterval", "  LOADK 1 #1\n  LOADK 2 \"f\"\n  LOADK 3 #10\n", 3),
         ERR_FUNCEXPECTED},
        {"missing interval", CallWith("clearinterval", "  LOADK 1 #5\n", 1), ERR_FINDINTERVAL},
        {"missing timeout", CallWith("cleartimeout", "  LOADK 1 #5\n", 1), ERR_FINDTIMEOUT},
        {"change a missing number", CallWith("changeinterval", "  LOADK 1 #5\n  LOADK 2 #10\n", 2), ERR_FINDINTERVAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Script(c.body), c.error);
    }
    // The calls that failed above must not have left an object behind.
    EXPECT_EQ(CountObjects(OBJ_INTERVAL), 0);
    EXPECT_EQ(CountObjects(OBJ_TIMEOUT), 0);
}

TEST_F(Intervals, AHandleThatNamesNoIntervalIsNotFound) {
    ASSERT_EQ(Script(SetTimer("settimeout", "nil", "record", 1)), 0);
    EXPECT_EQ(Global("made"), "userdata");
    WaitUntilFired(1);
    EXPECT_EQ(Wait(false).action, "Timeout");
    // A timeout runs once, and its object is gone after its handler was called.
    EXPECT_EQ(CountObjects(OBJ_TIMEOUT), 0);
    // The handle of the timeout that ran names nothing any more.
    EXPECT_EQ(Script(CallWith("cleartimeout", "  GETGLOBAL 1 \"made\"\n", 1)), ERR_FINDARRAY);
    // A handle that names nothing gives ERR_FINDARRAY, whereas a missing number gives
    // ERR_FINDINTERVAL.
    EXPECT_EQ(Script(CallWith("changeinterval", "  GETGLOBAL 1 \"made\"\n  LOADK 2 #5\n", 2)), ERR_FINDARRAY);
}

TEST_F(Intervals, ANumericIdReplacesTheIntervalOfThatNumber) {
    ASSERT_EQ(Script(SetTimer("setinterval", "1", "record", 100)), 0);
    ASSERT_EQ(Script(SetTimer("setinterval", "1", "twice", 100)), 0);
    // The caller chose the number, so the command returns no id; a handle is returned for a nil
    // id.
    EXPECT_EQ(Global("made"), "nil");
    ASSERT_EQ(CountObjects(OBJ_INTERVAL), 1);
    vlInterval *interval = nullptr;
    const vlObjectRef one{1, nullptr};
    ASSERT_EQ(FindInterval(&one, &interval), 0);
    // The replacement is checked by comparing function values: the one behind the interval's
    // reference and the global "twice" are pushed, compared and then removed together.
    VmRawGetIndex(state, VM_REGISTRY_INDEX, interval->handler);
    VmPushString(state, "twice");
    VmGetTable(state, VM_GLOBALS_INDEX);
    EXPECT_TRUE(VmRawEqual(state, -1, -2));
    VmSetTop(state, -3);
    EXPECT_EQ(gTimerList != nullptr && gTimerList->next == nullptr, true);  // one platform timer
}

TEST_F(Intervals, TwoIntervalsRunOneHandlerPerWaitEvent) {
    ASSERT_EQ(Script(SetTimer("setinterval", "1", "record", 1) + SetTimer("setinterval", "2", "record", 1)), 0);
    WaitUntilFired(2);
    // Both timers have fired before the first call, yet each call runs one handler. The second
    // goes on with interval 2 even if interval 1 has fired again meanwhile, so a short period
    // cannot starve the others.
    EXPECT_EQ(Wait(false).id, "1");
    EXPECT_EQ(Wait(false).id, "2");
    EXPECT_EQ(Global("calls"), "2");
}

TEST_F(Intervals, AnIntervalClearedInItsOwnHandlerKeepsTheOthersInPlace) {
    evtest::Run(R"vls(
  CLOSURE 0 0
  SETGLOBAL 0 "clearself"
  RETURN 0 1
  .function clearself
    .params 1
    GETGLOBAL 1 "clearinterval"
    GETTABLE 2 0 "id"
    CALL 1 2 1
    RETURN 0 1
  .end
)vls");
    // Interval 1 removes itself while the dispatcher stands on it. The place must then pass to 2;
    // a place kept as a plain position would skip it and run 3.
    ASSERT_EQ(Script(SetTimer("setinterval", "1", "clearself", 1) + SetTimer("setinterval", "2", "record", 1) +
                     SetTimer("setinterval", "3", "record", 1)),
              0);
    WaitUntilFired(3);
    EXPECT_EQ(Wait(false).id, "1");
    EXPECT_EQ(CountObjects(OBJ_INTERVAL), 2);
    EXPECT_EQ(Wait(false).id, "2");
    EXPECT_EQ(Wait(false).id, "3");
}

TEST_F(Intervals, ChangingThePeriodToZeroKeepsTheIntervalFiring) {
    // With a period of 100 seconds, the events below can come soon only because of the change to
    // 0.
    ASSERT_EQ(Script(SetTimer("setinterval", "4", "record", 100000)), 0);
    ASSERT_EQ(Script(CallWith("changeinterval", "  LOADK 1 #4\n  LOADK 2 #0\n", 2)), 0);
    // Three rounds show that a period of 0 repeats and does not fire just once.
    for (int32_t i = 0; i < 3; i++) {
        const evtest::EventTable t = Wait(true);
        EXPECT_EQ(t.action, "Interval");
        EXPECT_EQ(t.id, "4");
    }
    vlInterval *interval = nullptr;
    const vlObjectRef four{4, nullptr};
    ASSERT_EQ(FindInterval(&four, &interval), 0);
    EXPECT_EQ(interval->period, 100000);  // the record keeps the period it was made with
}

TEST_F(Intervals, ATimerThatCannotStartLeavesNothingBehind) {
    FailNextTimerArms(1);
    // An id by handle and, below, one by number are both tried, since the object has to be taken
    // back in either case, together with its node in the timer list.
    EXPECT_EQ(Script(SetTimer("setinterval", "nil", "record", 10)), ERR_MEM);
    FailNextTimerArms(1);
    EXPECT_EQ(Script(SetTimer("settimeout", "3", "record", 10)), ERR_MEM);
    EXPECT_EQ(CountObjects(OBJ_INTERVAL), 0);
    EXPECT_EQ(CountObjects(OBJ_TIMEOUT), 0);
    EXPECT_EQ(gTimerList, nullptr);
    // GetObjects(INTERVAL) lists nothing.
    ASSERT_EQ(Script("  GETGLOBAL 0 \"getobjects\"\n  LOADK 1 #41\n  CALL 0 2 3\n  SETGLOBAL 1 \"count\"\n"), 0);
    // CALL 0 2 3 keeps two results, and the second of them, in register 1, is the count.
    EXPECT_EQ(Global("count"), "0");
    // The shared ticker is refused the same way.
    FailNextTimerArms(1);
    const vlTimerIdPair ticker{0, reinterpret_cast<void *>(1)};
    // Called directly and not through a script, so the error arrives as the return value.
    EXPECT_EQ(AddInterval(state, &ticker, 20, 1), ERR_MEM);
    EXPECT_EQ(CountObjects(OBJ_INTERVAL), 0);
}

}  // namespace
