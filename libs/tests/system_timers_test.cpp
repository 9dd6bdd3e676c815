// Stopwatch timers and waits through the machine, with real timer signals
// and the wake-up pipe. Times have generous upper bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "libs/system/commands/system_timers.h"
#include "libs/tests/command_harness.h"
#include "runtime/core/object_registry.h"

namespace {

using libtest::Call;
using libtest::Outcome;
using libtest::Value;

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

double Elapsed(const Value &id) {
    const Outcome o = Call("GetTimer", {id});
    EXPECT_EQ(o.error, 0);
    return o.results.empty() ? -1 : o.results[0].number;
}

enum : int32_t { SECONDS = 0, MILLISECONDS = 1, TICKS = 2 };

class TimerCommands : public ::testing::Test {
protected:
    void TearDown() override { FreeSystemTimers(libtest::Machine()); }
};

TEST_F(TimerCommands, RunPauseResumeAndReset) {
    ASSERT_EQ(Call("StartTimer", {1}).error, 0);
    ASSERT_EQ(Call("Wait", {50, MILLISECONDS}).error, 0);
    const double running = Elapsed(1);
    EXPECT_GE(running, 48);
    EXPECT_LT(running, 500);
    ASSERT_EQ(Call("PauseTimer", {1}).error, 0);
    const double paused = Elapsed(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Elapsed(1), paused);
    EXPECT_EQ(Call("PauseTimer", {1}).error, 0);  // already paused: no change
    EXPECT_EQ(Elapsed(1), paused);
    // A paused timer cannot pace a loop.
    EXPECT_EQ(Call("WaitTimer", {1, 10}).error, ERR_WRONGUSAGE);
    ASSERT_EQ(Call("ResumeTimer", {1}).error, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const double resumed = Elapsed(1);
    EXPECT_GE(resumed, paused + 28);
    EXPECT_LT(resumed, paused + 500);
    ASSERT_EQ(Call("ResetTimer", {1, 1500}).error, 0);
    const double reset = Elapsed(1);
    EXPECT_GE(reset, 1500);
    EXPECT_LT(reset, 1600);
    ASSERT_EQ(Call("ResetTimer", {1}).error, 0);
    EXPECT_LT(Elapsed(1), 100);
    // A negative time starts at 0 instead of wrapping the seconds.
    ASSERT_EQ(Call("ResetTimer", {1, -5000}).error, 0);
    EXPECT_LT(Elapsed(1), 100);
    EXPECT_GE(Elapsed(1), 0);
}

TEST_F(TimerCommands, IdentifiersAndErrors) {
    const int32_t before = CountObjects(OBJ_TIMER);
    const Outcome automatic = Call("StartTimer", {Value()});
    ASSERT_EQ(automatic.error, 0);
    ASSERT_EQ(automatic.results.size(), 1u);
    EXPECT_EQ(automatic.results[0].type, VM_TLIGHTUSERDATA);
    EXPECT_EQ(CountObjects(OBJ_TIMER), before + 1);

    vlVmState *state = libtest::Machine();
    auto callOnHandle = [&](const char *name) {
        const int32_t base = VmGetTop(state);
        libtest::PushCommand(state, name);
        VmPushLightUserdata(state, gTimerObjectList->handle);
        return libtest::RunCall(state, base);
    };
    ASSERT_NE(gTimerObjectList, nullptr);
    void *handle = gTimerObjectList->handle;
    EXPECT_EQ(callOnHandle("gettimer").error, 0);
    EXPECT_EQ(callOnHandle("stoptimer").error, 0);
    EXPECT_EQ(CountObjects(OBJ_TIMER), before);
    const int32_t base = VmGetTop(state);
    libtest::PushCommand(state, "gettimer");
    VmPushLightUserdata(state, handle);
    EXPECT_EQ(libtest::RunCall(state, base).error, ERR_FINDARRAY);

    for (const char *command : {"GetTimer", "StopTimer", "PauseTimer", "ResumeTimer", "ResetTimer"}) {
        gErrorArgNumber = 0;
        EXPECT_EQ(Call(command, {77}).error, ERR_FINDTIMER) << command;
        EXPECT_EQ(gErrorArgNumber, 77) << command;
    }
    EXPECT_EQ(Call("WaitTimer", {77, 10}).error, ERR_FINDTIMER);
    EXPECT_EQ(Call("StartTimer", {}).error, ERR_MISSINGPARAMTR);
    EXPECT_EQ(Call("Wait", {}).error, ERR_MISSINGPARAMTR);
}

// Starting a timer that exists restarts it in place: the same record, its
// time from 0, and its object data released (the sanitizer build sees a leak).
TEST_F(TimerCommands, RestartKeepsTheRecordAndReleasesItsData) {
    ASSERT_EQ(Call("StartTimer", {3}).error, 0);
    ASSERT_EQ(Call("ResetTimer", {3, 5000}).error, 0);
    ASSERT_EQ(Call("SetObjectData", {OBJ_TIMER, 3, "name", "a long text kept by the timer"}).error, 0);
    EXPECT_EQ(Call("GetObjectData", {OBJ_TIMER, 3, "name"}).error, 0);
    const int32_t count = CountObjects(OBJ_TIMER);
    ASSERT_EQ(Call("StartTimer", {3}).error, 0);
    EXPECT_EQ(CountObjects(OBJ_TIMER), count);
    EXPECT_LT(Elapsed(3), 100);
    EXPECT_EQ(Call("GetObjectData", {OBJ_TIMER, 3, "name"}).error, ERR_FINDOBJECTDATA);
    // Object data of a stopped timer goes with it.
    ASSERT_EQ(Call("SetObjectData", {OBJ_TIMER, 3, "other", 5}).error, 0);
    ASSERT_EQ(Call("StopTimer", {3}).error, 0);
    EXPECT_EQ(Call("HaveObject", {OBJ_TIMER, 3}).results, std::vector<Value>{0});
}

TEST_F(TimerCommands, WaitUnits) {
    struct Case {
        std::vector<Value> arguments;
        long minMs, maxMs;
    };
    const Case cases[] = {
        {{0}, 0, 15},
        {{-3}, 0, 15},
        {{2}, 38, 400},                   // ticks of 20 ms
        {{0.9, SECONDS}, 0, 15},          // truncated to 0
        {{30, MILLISECONDS}, 29, 400},
        {{25, 7}, 24, 400},               // other units count milliseconds
        {{"3"}, 58, 400},
    };
    for (const Case &c : cases) {
        const Clock::time_point start = Clock::now();
        ASSERT_EQ(Call("Wait", c.arguments).error, 0);
        const long ms = MsSince(start);
        EXPECT_GE(ms, c.minMs) << c.arguments[0];
        EXPECT_LE(ms, c.maxMs) << c.arguments[0];
    }
}

// WaitTimer in a loop paces it to one pass per period, whatever the pass
// itself costs, and restarts the timer each time unless told not to.
TEST_F(TimerCommands, WaitTimerPacesALoop) {
    ASSERT_EQ(Call("StartTimer", {4}).error, 0);
    const Clock::time_point start = Clock::now();
    for (int pass = 0; pass < 5; pass++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pass * 5));
        ASSERT_EQ(Call("WaitTimer", {4, 40}).error, 0);
    }
    const long ms = MsSince(start);
    EXPECT_GE(ms, 195);
    EXPECT_LT(ms, 700);
    EXPECT_LT(Elapsed(4), 30);
    // Without restart the second wait returns at once.
    ASSERT_EQ(Call("WaitTimer", {4, 30, 0}).error, 0);
    const Clock::time_point again = Clock::now();
    ASSERT_EQ(Call("WaitTimer", {4, 30, 0}).error, 0);
    EXPECT_LT(MsSince(again), 15);
    EXPECT_GE(Elapsed(4), 30);
}

TEST_F(TimerCommands, ElapsedTimeArithmetic) {
    vlTimer t{};
    t.start = {100, 900000};
    t.accumulated = {2, 500000};
    vlTimeval now{101, 100000};
    EXPECT_EQ(TimerElapsedMs(&t, &now), 2500 + 200);
    t.paused = 1;
    EXPECT_EQ(TimerElapsedMs(&t, &now), 2500);
}

}  // namespace
