/*
 * Tests the thread layer from three sides: signals waited on under a mutex, bare threads started
 * with a priority, and managed workers that report their start and are stopped and freed by their
 * owner. Worker state lives on the test's stack and atomics in it show how far the thread has
 * come, so a thread must be joined or freed before its test returns. To end a worker, the owner
 * requests the stop and sets the signal under the worker's mutex, calls FreeThread, and only then
 * frees the signal and mutex.
 */
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"
#include "platform/linux/thread.h"
#include "platform/linux/thread_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Polls about once a millisecond for exact equality, so a value that steps past `want` between two
// polls is missed. The last load after the loop still catches a change made right at the deadline.
// Tests also use it with a short `ms` and expect false, to show that something has not happened.
bool WaitUntil(const std::atomic<int> &flag, int want, int ms)
{
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (flag.load() != want && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag.load() == want;
}

// ---- signals --------------------------------------------------------------

TEST(SignalThreads, SetBeforeWaitIsConsumedWithoutBlocking)
{
    vlMutex *m = NewMutex();
    vlSignal *s = NewSignal();
    ASSERT_NE(m, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->flag, 0);

    LockMutex(m);
    SetSignal(s);
    EXPECT_EQ(s->flag, 1);
    // No other thread exists to set the signal, so a wait that missed the earlier set would hang
    // here.
    EXPECT_EQ(WaitSignal(s, m, nullptr), 0);
    EXPECT_EQ(s->flag, 0);
    UnlockMutex(m);

    FreeSignal(s);
    FreeMutex(m);
}

TEST(SignalThreads, SecondWaitBlocksUntilTheNextSet)
{
    vlMutex *m = NewMutex();
    vlSignal *s = NewSignal();
    ASSERT_NE(m, nullptr);
    ASSERT_NE(s, nullptr);

    LockMutex(m);
    SetSignal(s);
    UnlockMutex(m);

    std::atomic<int> waits{0};
    // The waiter keeps the mutex across both waits. The main thread can lock it for the next set
    // only because a blocked wait releases it.
    std::thread waiter([&] {
        LockMutex(m);
        WaitSignal(s, m, nullptr); // consumes the earlier set at once
        waits.store(1);
        WaitSignal(s, m, nullptr); // must block until the next set
        waits.store(2);
        UnlockMutex(m);
    });

    EXPECT_TRUE(WaitUntil(waits, 1, 5000));
    EXPECT_FALSE(WaitUntil(waits, 2, 50)) << "second wait returned without a set";

    LockMutex(m);
    SetSignal(s);
    UnlockMutex(m);
    EXPECT_TRUE(WaitUntil(waits, 2, 5000));
    waiter.join();
    // After the join nothing else touches the flag, so it is read without the mutex; 0 shows that
    // the second set was consumed too.
    EXPECT_EQ(s->flag, 0);

    FreeSignal(s);
    FreeMutex(m);
}

TEST(SignalThreads, TimedWaitTimesOutIsSetOrStops)
{
    vlMutex *m = NewMutex();
    vlSignal *s = NewSignal();
    ASSERT_NE(m, nullptr);
    ASSERT_NE(s, nullptr);

    // Nothing set: the whole time passes.
    LockMutex(m);
    const auto start = Clock::now();
    EXPECT_EQ(WaitSignalTimed(s, m, nullptr, 30), SIGNALWAIT_TIMEOUT);
    // Only a lower bound is checked, since a loaded machine may wake the thread much later.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_EQ(WaitSignalTimed(s, m, nullptr, 0), SIGNALWAIT_TIMEOUT);
    // Set before the wait: consumed at once.
    SetSignal(s);
    // Even with no time to wait, a pending set wins over the timeout.
    EXPECT_EQ(WaitSignalTimed(s, m, nullptr, 0), SIGNALWAIT_SET);
    EXPECT_EQ(s->flag, 0);
    UnlockMutex(m);

    // Set by another thread while the wait runs.
    std::atomic<int> result{-1};
    std::thread waiter([&] {
        LockMutex(m);
        // The minute is far longer than the 5 seconds the test polls, so a timeout cannot end this
        // wait first.
        result.store(WaitSignalTimed(s, m, nullptr, 60000));
        UnlockMutex(m);
    });
    // Gives the waiter time to block. If it is late, the flag is still set when it arrives and the
    // result is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    LockMutex(m);
    SetSignal(s);
    UnlockMutex(m);
    EXPECT_TRUE(WaitUntil(result, SIGNALWAIT_SET, 5000));
    waiter.join();

    FreeSignal(s);
    FreeMutex(m);
}

struct TimedWorker {
    vlMutex *mutex = nullptr;
    vlSignal *wake = nullptr;
    std::atomic<int> result{-1};
};

void *TimedWorkerEntry(void *arg)
{
    vlThread *self = GetThreadStartArg(arg, nullptr);
    TimedWorker *w = static_cast<TimedWorker *>(GetThreadUserData(self));
    ReportThreadStarted(self);
    LockMutex(w->mutex);
    int32_t r;
    // Each timeout starts another 5 ms wait; passing `self` lets the wait notice a stop request.
    // The first code other than a timeout ends the loop and becomes the result.
    while ((r = WaitSignalTimed(w->wake, w->mutex, self, 5)) == SIGNALWAIT_TIMEOUT) {
    }
    w->result.store(r);
    UnlockMutex(w->mutex);
    WaitForThreadExit(self);
    return ReportThreadResult(self, 0);
}

TEST(SignalThreads, TimedWaitEndsOnAStopRequest)
{
    TimedWorker w;
    w.mutex = NewMutex();
    w.wake = NewSignal();
    vlThread *t = NewThread("timed", TimedWorkerEntry, &w, 0, 0, 0);
    ASSERT_NE(t, nullptr);
    // Long enough for about two 5 ms waits to time out, so the stop normally reaches a worker that
    // has already gone round its loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
    LockMutex(w.mutex);
    RequestThreadStop(t);
    // The stop request and the set are both pending when the worker wakes, and the test expects
    // the stop to be the one reported.
    SetSignal(w.wake);
    UnlockMutex(w.mutex);
    EXPECT_TRUE(WaitUntil(w.result, SIGNALWAIT_STOP, 5000));
    FreeThread(t);
    FreeSignal(w.wake);
    FreeMutex(w.mutex);
}

TEST(SignalThreads, FreeOfNullDoesNothing)
{
    FreeSignal(nullptr);
}

// ---- bare threads ---------------------------------------------------------

struct SchedProbe {
    std::atomic<int> ran{0};
    int policy = -1;
    int priority = -1;
};

// Reads the scheduling from inside the new thread, so it shows what was really applied. `policy`
// and `priority` are plain ints; the tests read them only after pthread_join.
void *ProbeEntry(void *arg)
{
    SchedProbe *p = static_cast<SchedProbe *>(arg);
    sched_param param{};
    pthread_getschedparam(pthread_self(), &p->policy, &param);
    p->priority = param.sched_priority;
    p->ran.store(1);
    return nullptr;
}

TEST(StartThreadThreads, PriorityZeroUsesNormalScheduling)
{
    SchedProbe probe;
    pthread_t id = StartThread(ProbeEntry, &probe, 0);
    ASSERT_NE(id, pthread_t{});
    pthread_join(id, nullptr);
    EXPECT_EQ(probe.ran.load(), 1);
    EXPECT_EQ(probe.policy, SCHED_OTHER);
}

// The audio thread asks for 25 and the music decoder for 100 (above Linux's
// maximum of 99). Both must start: round-robin at the clamped priority when
// the process may use real-time scheduling, normal scheduling otherwise.
class StartThreadPriority : public ::testing::TestWithParam<int> {};

TEST_P(StartThreadPriority, StartsWithClampedOrNormalScheduling)
{
    const int asked = GetParam();
    // With Linux's maximum of 99, 25 and 99 stay as they are, while 100 and 1000 both become 99.
    const int expected = std::min(asked, sched_get_priority_max(SCHED_RR));
    SchedProbe probe;
    pthread_t id = StartThread(ProbeEntry, &probe, asked);
    ASSERT_NE(id, pthread_t{}) << "thread with priority " << asked << " did not start";
    pthread_join(id, nullptr);
    ASSERT_EQ(probe.ran.load(), 1);
    if (probe.policy == SCHED_RR)
        EXPECT_EQ(probe.priority, expected);
    else
        EXPECT_EQ(probe.policy, SCHED_OTHER);
}

INSTANTIATE_TEST_SUITE_P(Priorities, StartThreadPriority, ::testing::Values(25, 99, 100, 1000));

// Takes real-time scheduling away from this process: no RLIMIT_RTPRIO
// allowance and, for root, no CAP_SYS_NICE in the effective set.
void ForbidRealtimeScheduling()
{
    // Both the soft and the hard limit go to 0, so an unprivileged process cannot raise it again.
    // CAP_SYS_NICE overrides this limit, hence the second step.
    rlimit none{0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) == 0) {
        // Version 3 splits the capabilities over two 32-bit words: CAP_SYS_NICE is 23, so this
        // clears bit 23 of word 0.
        data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
        syscall(SYS_capset, &header, data);
    }
}

// A normal user may not use round-robin scheduling (EPERM): the thread must
// start anyway, with normal scheduling. Runs in a child process so the
// restriction does not reach the other tests.
TEST(StartThreadThreads, RealtimeRefusedFallsBackToNormalScheduling)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Must come before StartThread: capabilities belong to a thread, and a new thread inherits
        // its creator's.
        ForbidRealtimeScheduling();
        SchedProbe probe;
        pthread_t id = StartThread(ProbeEntry, &probe, 25);
        if (id == pthread_t{})
            _exit(2);
        pthread_join(id, nullptr);
        // The exit status carries the verdict, because a failed expectation in the child would not
        // reach the parent's test run. _exit also skips the exit handlers copied from the parent.
        _exit(probe.ran.load() == 1 && probe.policy == SCHED_OTHER ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no thread started, 3: wrong scheduling";
}

// ---- managed workers ------------------------------------------------------

struct WorkerState {
    vlMutex *mutex = nullptr;
    vlSignal *wake = nullptr;
    std::atomic<int> passes{0};
    std::atomic<int> leftLoop{0};
    std::atomic<int> ended{0};
    // Set before NewThread and not changed afterwards, so it needs no atomic.
    int failSetup = 0;
};

// Sets `ended` when the worker thread really finishes: thread-local
// destructors run after the entry function returned, just before the
// thread ends. The short sleep makes an owner that does not join notice.
struct EndMarker {
    std::atomic<int> *ended = nullptr;
    ~EndMarker()
    {
        if (ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            ended->store(1);
        }
    }
};
thread_local EndMarker tEndMarker;

// A failed setup returns its result without reporting a start or waiting for permission to exit,
// since the owner gets no thread to free. Otherwise the worker loops until stopped and then stays
// in WaitForThreadExit.
void *WorkerEntry(void *arg)
{
    vlThread *self = GetThreadStartArg(arg, nullptr);
    WorkerState *st = static_cast<WorkerState *>(GetThreadUserData(self));
    // Comes before the setup check so that a failing worker marks its end as well.
    tEndMarker.ended = &st->ended;

    if (st->failSetup)
        return ReportThreadResult(self, 1);
    ReportThreadStarted(self);

    LockMutex(st->mutex);
    while (!IsThreadStopRequested(self)) {
        WaitSignal(st->wake, st->mutex, self);
        // Counts each return of the wait, including the one caused by a stop, so a test that wants
        // an exact count must check it before stopping the worker.
        st->passes.fetch_add(1);
    }
    UnlockMutex(st->mutex);
    st->leftLoop.store(1);

    WaitForThreadExit(self);
    return ReportThreadResult(self, 0);
}

TEST(WorkerThreads, FailedSetupReturnsNullAfterTheWorkerEnded)
{
    // The mutex and signal stay null, as the failing worker returns before it uses them.
    WorkerState st;
    st.failSetup = 1;
    vlThread *t = NewThread("failing", WorkerEntry, &st, 0, 0, 0);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(st.ended.load(), 1) << "NewThread returned before the worker ended";
}

TEST(WorkerThreads, RunsUntilStoppedAndExitsOnlyWhenAllowed)
{
    WorkerState st;
    st.mutex = NewMutex();
    st.wake = NewSignal();
    ASSERT_NE(st.mutex, nullptr);
    ASSERT_NE(st.wake, nullptr);

    vlThread *t = NewThread("worker", WorkerEntry, &st, 7, 8, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(GetThreadUserData(t), &st);
    EXPECT_EQ(t->reported, 1);

    // One pass of work per signal.
    LockMutex(st.mutex);
    SetSignal(st.wake);
    UnlockMutex(st.mutex);
    EXPECT_TRUE(WaitUntil(st.passes, 1, 5000));

    // Stop: request under the worker's mutex and wake it.
    LockMutex(st.mutex);
    RequestThreadStop(t);
    SetSignal(st.wake);
    UnlockMutex(st.mutex);
    EXPECT_TRUE(WaitUntil(st.leftLoop, 1, 5000));

    // The worker now waits for permission to exit.
    EXPECT_FALSE(WaitUntil(st.ended, 1, 30)) << "worker ended before FreeThread";
    FreeThread(t);
    // Read at once, without polling: a FreeThread that did not join would return during the
    // marker's 30 ms sleep and find 0 here.
    EXPECT_EQ(st.ended.load(), 1);

    FreeSignal(st.wake);
    FreeMutex(st.mutex);
}

TEST(WorkerThreads, HighPriorityWorkerStillStarts)
{
    WorkerState st;
    st.mutex = NewMutex();
    st.wake = NewSignal();
    vlThread *t = NewThread("music", WorkerEntry, &st, 0, 0, 100);
    ASSERT_NE(t, nullptr);
    LockMutex(st.mutex);
    // The stop may arrive before the worker reaches its loop; it then skips the loop and never
    // waits on the signal.
    RequestThreadStop(t);
    SetSignal(st.wake);
    UnlockMutex(st.mutex);
    FreeThread(t);
    EXPECT_EQ(st.ended.load(), 1);
    FreeSignal(st.wake);
    FreeMutex(st.mutex);
}

TEST(WorkerThreads, FreeOfNullDoesNothing)
{
    FreeThread(nullptr);
    // This call and the next have no result to check; the test only needs them to return.
    PrepareAudioThread();
    ResetInputState(nullptr);
}

} // namespace
