// ServiceEvents: every caller pumps X events, except the line hook, which
// pumps at most once a millisecond however many lines run.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "libs/event/event_dispatch.h"
#include "platform/linux/event_pump.h"

namespace {

int32_t gPumps = 0;
int32_t gPumpResult = 0;

int32_t CountingPump(int32_t *errorOut, vlVmState *) {
    gPumps++;
    *errorOut = 0;
    return gPumpResult;
}

class ServiceEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gXInputHooks.PumpXEvents = CountingPump;
        gPumps = 0;
        gPumpResult = 0;
    }
    void TearDown() override { gXInputHooks = vlXInputHooks{}; }
};

TEST_F(ServiceEventsTest, OtherCallersPumpEveryTime) {
    int32_t status = 7;
    for (int i = 0; i < 5; i++) EXPECT_EQ(ServiceEvents(nullptr, nullptr, &status), 0);
    EXPECT_EQ(gPumps, 5);
    EXPECT_EQ(status, 0);
    gPumpResult = 1;
    EXPECT_EQ(ServiceEvents(nullptr, nullptr, nullptr), 1);
}

TEST_F(ServiceEventsTest, TheLineHookPumpsAtMostOnceAMillisecond) {
    int hook = 0;
    int32_t status = 7;
    // A pump of another caller just now: the lines that follow within the
    // millisecond do not pump.
    ServiceEvents(nullptr, nullptr, &status);
    gPumps = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10000; i++) EXPECT_EQ(ServiceEvents(nullptr, &hook, &status), 0);
    const bool quick = std::chrono::steady_clock::now() - start < std::chrono::microseconds(900);
    EXPECT_EQ(status, 0);
    if (quick) {
        EXPECT_EQ(gPumps, 0);
    }
    // Some time later the next 64 lines pump once, and say what it said.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    gPumps = 0;
    gPumpResult = 1;
    int32_t quit = 0;
    for (int i = 0; i < 64; i++) quit |= ServiceEvents(nullptr, &hook, &status);
    EXPECT_EQ(gPumps, 1);
    EXPECT_EQ(quit, 1);
}

}  // namespace
