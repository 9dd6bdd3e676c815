// The pointer-poll thread against a server of the test's own: movement made
// with xdotool reaches the wake-up pipe as WAKE_POINTER within 60 ms, a
// still pointer writes nothing, and the thread stops quickly.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/linux/optional_libs.h"
#include "platform/linux/pointer_poll.h"
#include "platform/linux/tests/support/x_server.h"
#include "platform/linux/wakeup.h"
#include "platform/linux/x11_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

long MillisecondsSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Reads the pipe for up to `ms`; true once a WAKE_POINTER message came.
bool PointerMessageWithin(int ms) {
    Clock::time_point start = Clock::now();
    for (;;) {
        long left = ms - MillisecondsSince(start);
        if (left <= 0) return false;
        pollfd pfd{gWakePipeRead.load(), POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
        vlWakeMessage msg;
        while (read(gWakePipeRead.load(), &msg, sizeof msg) == static_cast<ssize_t>(sizeof msg))
            if (msg.kind == WAKE_POINTER) return true;
    }
}

void DrainPipe() {
    vlWakeMessage msg;
    while (read(gWakePipeRead.load(), &msg, sizeof msg) > 0) {
    }
}

const char *const kOnlyX[VL_LIB_COUNT] = {nullptr, "libXfixes.so.3", nullptr, nullptr,
                                           nullptr, nullptr,          nullptr, nullptr};

TEST(PointerPoll, MovementWakesTheMainThreadAndStillnessDoesNot) {
    TestXServer server;
    ASSERT_TRUE(server.Start());
    SetOptionalLibrarySonames(kOnlyX);
    strncpy(gXServerName, server.Name().c_str(), sizeof gXServerName - 1);
    ASSERT_EQ(InitPlatform(), 0);
    // The thread's first look may report the start position.
    PointerMessageWithin(100);
    DrainPipe();
    for (int x : {100, 321}) {
        ASSERT_EQ(server.Run({"xdotool", "mousemove", std::to_string(x), "77"}), 0);
        Clock::time_point moved = Clock::now();
        EXPECT_TRUE(PointerMessageWithin(60)) << "after " << MillisecondsSince(moved) << " ms";
        EXPECT_EQ(gLastPointerX.load(), x);
        EXPECT_EQ(gLastPointerY.load(), 77);
    }
    EXPECT_FALSE(PointerMessageWithin(300));
    Clock::time_point stop = Clock::now();
    StopPointerPoll();
    EXPECT_LT(MillisecondsSince(stop), 150);  // one 20 ms poll sleep, with room for a loaded machine
    EXPECT_EQ(gPointerPollThread, 0u);
    ShutdownPlatform();
    SetOptionalLibrarySonames(nullptr);
    gXServerName[0] = '\0';
}

TEST(PointerPoll, AThreadWithoutAConnectionEndsAtOnce) {
    ASSERT_EQ(StartPointerPoll(":9999"), 0);
    Clock::time_point stop = Clock::now();
    StopPointerPoll();
    EXPECT_LT(MillisecondsSince(stop), 150);  // one 20 ms poll sleep, with room for a loaded machine
}

}  // namespace
