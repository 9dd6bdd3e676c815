// Several threads write the wake-up pipe while the main thread sleeps in
// WaitForWakeup and drains it.
#include "platform/linux/wakeup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

int gMoves = 0; // main thread only

void CountMove()
{
    gMoves++;
}

TEST(WakeupThreads, MessagesOfManyWritersArriveWhole)
{
    ASSERT_EQ(CreateWakePipe(), 0);
    ASSERT_EQ(CreateWakePipe(), 0); // a second call keeps the pipe
    DrainWakePipe();
    SetPointerMovedHandler(CountMove);

    constexpr int kWriters = 4;
    constexpr int kEach = 2000;
    std::atomic<int> written{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; w++) {
        writers.emplace_back([&] {
            for (int i = 0; i < kEach; i++) {
                // Retry while the pipe is full: every message must count.
                while (!WriteWakeMessage(WAKE_POINTER, 0))
                    std::this_thread::yield();
                written.fetch_add(1);
                if (i % 100 == 0)
                    WakeMainThread();
            }
            finished.fetch_add(1);
            WakeMainThread();
        });
    }
    while (finished.load() < kWriters || gMoves < written.load())
        WaitForWakeup(nullptr);
    for (auto &t : writers)
        t.join();
    DrainWakePipe();
    EXPECT_EQ(gMoves, kWriters * kEach);
    SetPointerMovedHandler(nullptr);
}

} // namespace
