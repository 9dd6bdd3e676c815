// Posting from other threads: eight posters while the main thread
// dispatches, a worker that posts while WaitEvent blocks, and a handler
// that starts a posting thread and joins it. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "libs/event/plugin_event_types.h"
#include "libs/tests/event_harness.h"
#include "platform/linux/wakeup.h"

namespace {

using evtest::Install;
using evtest::Wait;

class EventThreads : public ::testing::Test {
protected:
    void SetUp() override {
        evtest::ResetEvents();
        evtest::DefineHandlers();
        ASSERT_EQ(PrepareWakeups(), 0);
        type = RegisterPluginEventType("OnWorker", nullptr, 0);
        ASSERT_EQ(Install({{"onworker", "record"}}), 0);
    }
    void TearDown() override {
        Install({{"onworker", "0"}});
        FreePluginEventTypes(state);
        evtest::ResetEvents();
    }
    double Calls() { return std::stod(evtest::Global("calls")); }
    vlVmState *state = evtest::Machine();
    int32_t type = 0;
};

TEST_F(EventThreads, EightPostersWhileTheMainThreadDispatches) {
    constexpr int kThreads = 8;
    constexpr int kPosts = 2000;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; t++) {
        posters.emplace_back([&] {
            for (int i = 0; i < kPosts; i++) {
                PostPluginEvent(type, nullptr);
                if (i % 64 == 0) std::this_thread::yield();
            }
            running--;
        });
    }
    int handled = 0;
    while (running.load() > 0 || gEventQueueCount > 0) {
        const evtest::EventTable t = Wait(false);
        ASSERT_EQ(t.error, 0);
        if (t.triggered == 1) handled++;
        DrainWakePipe();
    }
    for (std::thread &p : posters) p.join();
    while (Wait(false).triggered == 1) handled++;
    EXPECT_GT(handled, 0);
    EXPECT_LE(handled, kThreads * kPosts);
    EXPECT_EQ(Calls(), handled);
    EXPECT_EQ(gEventQueueCount, 0);
}

TEST_F(EventThreads, AWorkersPostWakesABlockedWaitEvent) {
    std::atomic<bool> returned{false};
    std::atomic<bool> rescued{false};
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostPluginEvent(type, nullptr);
        // Without the wake-up the wait would never return: end it after a
        // generous delay so that the test fails instead of hanging.
        for (int i = 0; i < 400 && !returned.load(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!returned.load()) {
            rescued = true;
            WakeMainThread();
        }
    });
    const evtest::EventTable t = Wait(true);
    returned = true;
    worker.join();
    EXPECT_FALSE(rescued.load());
    EXPECT_EQ(t.triggered, 1);
    EXPECT_EQ(t.action, "OnWorker");
}

int32_t gSecondType = 0;

// A command that starts a thread which posts an event, and joins it: the
// queue's mutex must not be held while a handler runs.
int32_t SpawnPoster(vlVmState *) {
    std::thread poster([] { PostPluginEvent(gSecondType, nullptr); });
    poster.join();
    return 0;
}

TEST_F(EventThreads, AHandlerMayJoinAThreadThatPosts) {
    gSecondType = RegisterPluginEventType("OnSecond", nullptr, 0);
    ASSERT_EQ(VlasmSetGlobalFunction(state, "spawnposter", SpawnPoster), 0);
    evtest::Run(R"vls(
  CLOSURE 0 0
  SETGLOBAL 0 "spawner"
  RETURN 0 1
  .function spawner
    .params 1
    GETGLOBAL 1 "spawnposter"
    CALL 1 1 1
    RETURN 0 1
  .end
)vls");
    ASSERT_EQ(Install({{"onworker", "spawner"}, {"onsecond", "record"}}), 0);
    PostPluginEvent(type, nullptr);
    EXPECT_EQ(Wait(false).action, "OnWorker");
    EXPECT_EQ(Wait(false).action, "OnSecond");
    EXPECT_EQ(Calls(), 1);
    Install({{"onsecond", "0"}});
}

}  // namespace
