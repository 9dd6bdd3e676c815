/*
 * Checks that a mutex can be locked repeatedly by its holder and keeps other threads out until
 * every lock has been matched by an unlock. One test watches a second thread wait for the mutex,
 * another lets three threads raise a plain counter under it.
 */
#include "platform/linux/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Tries to take the mutex from another thread and reports when it got it.
struct Contender {
    vlMutex *mutex;
    std::atomic<int> acquired{0};
    std::thread thread;

    explicit Contender(vlMutex *m) : mutex(m)
    {
        // The thread uses this object through this, so the object must stay in place until the
        // thread has been joined.
        thread = std::thread([this] {
            LockMutex(mutex);
            acquired.store(1);
            UnlockMutex(mutex);
        });
    }
    // Sleeps at most ms times for about 1 ms each. The last load also catches a lock obtained
    // during the final sleep.
    bool WaitAcquired(int ms)
    {
        for (int i = 0; i < ms && !acquired.load(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return acquired.load() != 0;
    }
};

} // namespace

TEST(MutexThreads, RecursiveHoldBlocksOthersUntilFullyReleased)
{
    vlMutex *m = NewMutex();
    ASSERT_NE(m, nullptr);

    LockMutex(m);
    LockMutex(m); // the holder may lock again without deadlocking

    Contender other(m);
    EXPECT_FALSE(other.WaitAcquired(50)) << "other thread got a held mutex";

    UnlockMutex(m);
    EXPECT_FALSE(other.WaitAcquired(30)) << "one unlock released a double hold";

    UnlockMutex(m);
    EXPECT_TRUE(other.WaitAcquired(5000)) << "mutex stayed held after two unlocks";
    // The flag is set before the other thread unlocks, so only the join proves that it has
    // finished with the mutex and that freeing may follow.
    other.thread.join();

    FreeMutex(m);
}

TEST(MutexThreads, GuardsASharedCounter)
{
    vlMutex *m = NewMutex();
    ASSERT_NE(m, nullptr);
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; i++) {
            LockMutex(m);
            LockMutex(m);
            // The counter is not atomic; overlapping increments could lose updates and miss 3 *
            // 20000 = 60000.
            counter++;
            UnlockMutex(m);
            UnlockMutex(m);
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(counter, 60000);
    FreeMutex(m);
}

TEST(MutexThreads, FreeOfNullDoesNothing)
{
    FreeMutex(nullptr);
}
