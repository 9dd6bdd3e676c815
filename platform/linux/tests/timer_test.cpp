// Real POSIX timers on SIGRTMIN, the wake-up pipe and the timed waits.
// Periods are 10-50 ms; time checks have generous upper bounds.
#include "base/error_codes.h"
#include "platform/linux/delay.h"
#include "platform/linux/event_hooks.h"
#include "platform/linux/ticker.h"
#include "platform/linux/timer.h"
#include "platform/linux/wakeup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <csignal>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

// ---- the event library's side, as this test needs it (installed in
// gEventHooks by the fixture) -------------------------------------------------

namespace {
int gServiceCalls = 0;
int gQuitAfterCalls = -1; // ServiceEvents asks to quit on this call
int32_t gQuitError = 0;
// Run by ServiceEvents when set, as an event handler would run.
std::function<void()> gOnService;
} // namespace

int32_t ServiceEvents(vlVmState *, void *, int32_t *errorOut)
{
    *errorOut = 0;
    gServiceCalls++;
    if (gOnService) {
        std::function<void()> handler = gOnService;
        handler();
    }
    if (gQuitAfterCalls >= 0 && gServiceCalls >= gQuitAfterCalls) {
        *errorOut = gQuitError;
        return 1;
    }
    return 0;
}

int32_t WaitForEvent(vlVmState *state, int32_t arg, int32_t *out)
{
    WaitForWakeup(state, arg);
    if (out)
        *out = 0;
    return 0;
}

int32_t AddInterval(vlVmState *, const vlTimerIdPair *ids, int32_t ms, int32_t)
{
    return ControlTimer(TIMER_ADD_INTERVAL, ids, ms);
}

int32_t RemoveInterval(vlVmState *, const vlTimerIdPair *ids)
{
    return ControlTimer(TIMER_REMOVE_INTERVAL, ids, 0);
}

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point t)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

int PipeBytes()
{
    int n = 0;
    ioctl(gWakePipeRead.load(), FIONREAD, &n);
    return n;
}

size_t ListLength()
{
    size_t n = 0;
    for (vlTimerNode *t = gTimerList; t; t = t->next)
        n++;
    return n;
}

struct Report {
    int32_t kind;
    vlTimerIdPair ids;
};

// One pass of the event dispatcher over the list.
std::vector<Report> Collect()
{
    std::vector<Report> out;
    vlTimerNode *node = nullptr;
    do {
        int32_t kind = -1;
        vlTimerIdPair ids{};
        node = NextExpiredTimer(node, &kind, &ids);
        if (kind != TIMER_NONE)
            out.push_back({kind, ids});
    } while (node);
    return out;
}

class Timers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(CreateWakePipe(), 0);
        ASSERT_EQ(InstallTimerSignalHandlers(), 0);
        gEventHooks = {ServiceEvents, WaitForEvent, AddInterval, RemoveInterval, nullptr};
    }
    void SetUp() override
    {
        DrainWakePipe();
        gServiceCalls = 0;
        gQuitAfterCalls = -1;
        gQuitError = 0;
        gOnService = nullptr;
    }
    void TearDown() override
    {
        gOnService = nullptr;
        FreeAllTimers();
        SetSampleTimerHandler(nullptr);
        SetPointerMovedHandler(nullptr);
        gPumpOutOfTime = 0;
        DrainWakePipe();
    }
    // Sleeps in WaitForWakeup until `done` or `ms` passed. A helper thread
    // writes wake-only messages so that a missing expiry cannot hang the
    // test; they change nothing else.
    template <typename Done>
    bool WaitUntil(Done done, int ms)
    {
        std::atomic<bool> stop{false};
        std::thread nudger([&] {
            while (!stop.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                WakeMainThread();
            }
        });
        auto start = Clock::now();
        bool ok = false;
        while (!(ok = done()) && MsSince(start) < ms)
            WaitForWakeup(nullptr);
        stop.store(true);
        nudger.join();
        return ok;
    }
};

const vlTimerIdPair kA = {5, nullptr};
const vlTimerIdPair kB = {0, reinterpret_cast<void *>(0x1234)};

TEST_F(Timers, TimeoutFiresOnceAndIsGoneAfterCollection)
{
    auto start = Clock::now();
    ASSERT_EQ(ControlTimer(TIMER_ADD_TIMEOUT, &kA, 50), 0);
    ASSERT_EQ(ListLength(), 1u);
    ASSERT_TRUE(WaitUntil([] { return gTimerList && gTimerList->fired; }, 2000));
    long elapsed = MsSince(start);
    EXPECT_GE(elapsed, 45);
    EXPECT_LT(elapsed, 1000);

    std::vector<Report> r = Collect();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, TIMER_TIMEOUT);
    EXPECT_EQ(r[0].ids.id, kA.id);
    EXPECT_EQ(r[0].ids.handle, kA.handle);
    EXPECT_EQ(gTimerList, nullptr);

    SleepMilliseconds(80);
    DrainWakePipe();
    EXPECT_TRUE(Collect().empty());
}

TEST_F(Timers, IntervalThatFiredSeveralTimesIsReportedOncePerDrain)
{
    ASSERT_EQ(ControlTimer(TIMER_ADD_INTERVAL, &kB, 10), 0);
    // Sleeping is interrupted by the timer's signals and resumed.
    auto start = Clock::now();
    SleepMilliseconds(60);
    EXPECT_GE(MsSince(start), 60);
    // The expiries coalesced into one message.
    EXPECT_EQ(PipeBytes(), static_cast<int>(sizeof(vlWakeMessage)));

    DrainWakePipe();
    std::vector<Report> r = Collect();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, TIMER_INTERVAL);
    EXPECT_EQ(r[0].ids.handle, kB.handle);
    ASSERT_EQ(ListLength(), 1u);
    EXPECT_EQ(gTimerList->fired, 0);
    EXPECT_TRUE(Collect().empty()) << "reported twice for one drain";

    // It keeps firing after being collected.
    ASSERT_TRUE(WaitUntil([] { return gTimerList->fired != 0; }, 2000));
    EXPECT_EQ(Collect().size(), 1u);
}

TEST_F(Timers, RemovalMatchesKindAndBothIdWords)
{
    ASSERT_EQ(ControlTimer(TIMER_ADD_INTERVAL, &kA, 1000), 0);
    ASSERT_EQ(ControlTimer(TIMER_ADD_TIMEOUT, &kA, 1000), 0);
    ASSERT_EQ(ControlTimer(TIMER_ADD_INTERVAL, &kB, 1000), 0);
    const vlTimerIdPair other = {5, reinterpret_cast<void *>(0x1234)};

    EXPECT_EQ(ControlTimer(TIMER_REMOVE_INTERVAL, &other, 0), 0);
    EXPECT_EQ(ListLength(), 3u);
    EXPECT_EQ(ControlTimer(TIMER_REMOVE_TIMEOUT, &kB, 0), 0);
    EXPECT_EQ(ListLength(), 3u);

    EXPECT_EQ(ControlTimer(TIMER_REMOVE_TIMEOUT, &kA, 0), 0);
    ASSERT_EQ(ListLength(), 2u);
    EXPECT_EQ(gTimerList->kind, TIMER_INTERVAL);
    EXPECT_EQ(gTimerList->next->idPair.handle, kB.handle);

    vlTimerNode *next = reinterpret_cast<vlTimerNode *>(0x1);
    EXPECT_EQ(FindTimer(TIMER_INTERVAL, &kB, &next), gTimerList->next);
    EXPECT_EQ(next, nullptr);
    next = reinterpret_cast<vlTimerNode *>(0x1);
    EXPECT_EQ(FindTimer(TIMER_INTERVAL, &kA, &next), gTimerList);
    EXPECT_EQ(next, gTimerList->next);
    next = reinterpret_cast<vlTimerNode *>(0x1);
    EXPECT_EQ(FindTimer(TIMER_TIMEOUT, &kA, &next), nullptr);
    EXPECT_EQ(next, reinterpret_cast<vlTimerNode *>(0x1)) << "out pointer written without a match";
}

TEST_F(Timers, UnknownOperationDoesNothing)
{
    ASSERT_EQ(ControlTimer(TIMER_ADD_INTERVAL, &kA, 1000), 0);
    EXPECT_EQ(ControlTimer(7, &kA, 10), 0);
    EXPECT_EQ(ControlTimer(-1, &kA, 10), 0);
    EXPECT_EQ(ListLength(), 1u);
}

TEST_F(Timers, MessageOfARemovedTimerChangesNothing)
{
    ASSERT_EQ(ControlTimer(TIMER_ADD_INTERVAL, &kA, 10), 0);
    SleepMilliseconds(40);
    ASSERT_GT(PipeBytes(), 0); // its message is waiting
    ASSERT_EQ(ControlTimer(TIMER_REMOVE_INTERVAL, &kA, 0), 0);
    // A new timer may take over the freed slot; the old message must not
    // mark it.
    ASSERT_EQ(ControlTimer(TIMER_ADD_TIMEOUT, &kB, 5000), 0);
    DrainWakePipe();
    ASSERT_EQ(ListLength(), 1u);
    EXPECT_EQ(gTimerList->fired, 0);
    EXPECT_TRUE(Collect().empty());
}

TEST_F(Timers, ChangingAnIntervalTakesTheNewPeriod)
{
    ASSERT_EQ(ControlTimer(TIMER_ADD_INTERVAL, &kA, 100000), 0);
    EXPECT_EQ(ControlTimer(TIMER_CHANGE_INTERVAL, &kB, 10), 0); // no match: 0
    auto start = Clock::now();
    ASSERT_EQ(ControlTimer(TIMER_CHANGE_INTERVAL, &kA, 20), 0);
    ASSERT_TRUE(WaitUntil([] { return gTimerList->fired != 0; }, 2000));
    EXPECT_LT(MsSince(start), 1000);
    EXPECT_EQ(ListLength(), 1u);
    EXPECT_EQ(Collect().size(), 1u);
}

TEST_F(Timers, ZeroTimeoutFiresAtOnce)
{
    ASSERT_EQ(ControlTimer(TIMER_ADD_TIMEOUT, &kA, 0), 0);
    ASSERT_TRUE(WaitUntil([] { return gTimerList && gTimerList->fired; }, 2000));
    EXPECT_EQ(Collect().size(), 1u);
}

TEST_F(Timers, CollectionSurvivesACallbackThatRemovesTheNextNode)
{
    ASSERT_EQ(ControlTimer(TIMER_ADD_TIMEOUT, &kA, 0), 0);
    ASSERT_EQ(ControlTimer(TIMER_ADD_INTERVAL, &kB, 100000), 0);
    ASSERT_TRUE(WaitUntil([] { return gTimerList && gTimerList->fired; }, 2000));

    int32_t kind = -1;
    vlTimerIdPair ids{};
    vlTimerNode *next = NextExpiredTimer(nullptr, &kind, &ids);
    EXPECT_EQ(kind, TIMER_TIMEOUT);
    ASSERT_NE(next, nullptr);
    // The script's timeout function removes the interval that `next` names.
    ASSERT_EQ(ControlTimer(TIMER_REMOVE_INTERVAL, &kB, 0), 0);
    EXPECT_EQ(NextExpiredTimer(next, &kind, &ids), nullptr);
    EXPECT_EQ(kind, TIMER_NONE);
}

TEST_F(Timers, LostMessageOfAFullPipeIsMadeUpByTheDrain)
{
    // Fill the pipe with wake-only messages.
    while (WriteWakeMessage(WAKE_ONLY, 0)) {
    }
    ASSERT_EQ(ControlTimer(TIMER_ADD_TIMEOUT, &kA, 10), 0);
    SleepMilliseconds(50);
    DrainWakePipe();
    ASSERT_EQ(ListLength(), 1u);
    EXPECT_EQ(gTimerList->fired, 1) << "the expiry was lost with its message";
    EXPECT_EQ(Collect().size(), 1u);
}

TEST_F(Timers, TickerIsSharedByItsTwoUsers)
{
    const vlTimerIdPair tickerIds = {0, reinterpret_cast<void *>(1)};
    auto tickerNodes = [&] {
        size_t n = 0;
        for (vlTimerNode *t = gTimerList; t; t = t->next)
            if (t->kind == TIMER_INTERVAL && t->idPair.id == tickerIds.id &&
                t->idPair.handle == tickerIds.handle)
                n++;
        return n;
    };
    EXPECT_EQ(EnableTicker(nullptr, TICKER_USER_MUSIC), 0);
    EXPECT_EQ(EnableTicker(nullptr, TICKER_USER_NETWORK), 0);
    EXPECT_EQ(EnableTicker(nullptr, TICKER_USER_MUSIC), 0);
    EXPECT_EQ(tickerNodes(), 1u);
    EXPECT_EQ(DisableTicker(nullptr, TICKER_USER_MUSIC), 0);
    EXPECT_EQ(tickerNodes(), 1u);
    EXPECT_EQ(DisableTicker(nullptr, TICKER_USER_NETWORK), 0);
    EXPECT_EQ(tickerNodes(), 0u);
    EXPECT_EQ(DisableTicker(nullptr, TICKER_USER_NETWORK), 0);
    EXPECT_EQ(EnableTicker(nullptr, 2), 0);
    EXPECT_EQ(tickerNodes(), 0u);

    // It ticks every 20 ms.
    EXPECT_EQ(EnableTicker(nullptr, TICKER_USER_NETWORK), 0);
    ASSERT_TRUE(WaitUntil([] { return gTimerList && gTimerList->fired; }, 2000));
    EXPECT_EQ(DisableTicker(nullptr, TICKER_USER_NETWORK), 0);
    EXPECT_EQ(gTimerList, nullptr);
}

TEST_F(Timers, DelayWithEventsWaitsItsTimeWhileServicingEvents)
{
    // Another timer keeps the main thread busy during the wait.
    ASSERT_EQ(ControlTimer(TIMER_ADD_INTERVAL, &kA, 10), 0);
    auto start = Clock::now();
    EXPECT_EQ(DelayWithEvents(nullptr, 200), 0);
    long elapsed = MsSince(start);
    EXPECT_GE(elapsed, 195);
    EXPECT_LT(elapsed, 1000);
    EXPECT_GT(gServiceCalls, 3) << "events were not serviced during the wait";
}

TEST_F(Timers, DelayWithEventsEndsOnAQuitRequest)
{
    ASSERT_EQ(ControlTimer(TIMER_ADD_INTERVAL, &kA, 10), 0);
    struct Case {
        int32_t stored;
        int32_t expected;
    } cases[] = {{0, ERR_USERABORT}, {ERR_MEM, ERR_MEM}};
    for (const Case &c : cases) {
        gServiceCalls = 0;
        gQuitAfterCalls = 3;
        gQuitError = c.stored;
        auto start = Clock::now();
        EXPECT_EQ(DelayWithEvents(nullptr, 5000), c.expected);
        EXPECT_LT(MsSince(start), 2000);
    }
}

// A wait inside an event handler of another wait (the event library runs
// handlers in ServiceEvents): each ends at its own time, whichever ends
// first, and an outer expiry that arrives during the inner wait is kept.
TEST_F(Timers, NestedWaitsEachEndAtTheirOwnTime)
{
    struct Case {
        int32_t outerMs, innerMs;
        long outerAtLeast, outerBelow; // the outer wait's whole length
    } cases[] = {
        {300, 60, 295, 600},  // the inner wait ends first: the outer one goes on
        {60, 300, 295, 550},  // the outer time passes during the inner wait
    };
    for (const Case &c : cases) {
        // One interval wakes the outer wait so that its first ServiceEvents
        // call comes soon; the handler then removes it, so that after the
        // inner wait nothing but the outer timer's own (already taken)
        // expiry could end the outer wait. A far timeout keeps a lost
        // expiry from hanging the test.
        ASSERT_EQ(ControlTimer(TIMER_ADD_INTERVAL, &kA, 10), 0);
        ASSERT_EQ(ControlTimer(TIMER_ADD_TIMEOUT, &kB, 3000), 0);
        long innerLength = -1;
        int32_t innerCode = -1;
        gOnService = [&] {
            gOnService = nullptr;
            ASSERT_EQ(ControlTimer(TIMER_REMOVE_INTERVAL, &kA, 0), 0);
            auto innerStart = Clock::now();
            innerCode = DelayWithEvents(nullptr, c.innerMs);
            innerLength = MsSince(innerStart);
        };
        auto start = Clock::now();
        EXPECT_EQ(DelayWithEvents(nullptr, c.outerMs), 0);
        long outerLength = MsSince(start);
        EXPECT_EQ(innerCode, 0);
        EXPECT_GE(innerLength, c.innerMs - 5) << "the inner wait was cut short";
        EXPECT_GE(outerLength, c.outerAtLeast) << c.outerMs << "/" << c.innerMs;
        EXPECT_LT(outerLength, c.outerBelow) << c.outerMs << "/" << c.innerMs << ": an expiry was lost";
        FreeAllTimers();
        DrainWakePipe();
    }
}

TEST_F(Timers, DelayWithEventsOfZeroReturnsAtOnce)
{
    EXPECT_EQ(DelayWithEvents(nullptr, 0), 0);
    EXPECT_EQ(DelayWithEvents(nullptr, -5), 0);
    EXPECT_EQ(gServiceCalls, 0);
}

TEST_F(Timers, SleepMillisecondsSleepsSecondsThenTheRest)
{
    ASSERT_EQ(ControlTimer(TIMER_ADD_INTERVAL, &kA, 10), 0); // signals arrive all the time
    auto start = Clock::now();
    SleepMilliseconds(1250);
    long elapsed = MsSince(start);
    EXPECT_GE(elapsed, 1250);
    EXPECT_LT(elapsed, 2500);
    start = Clock::now();
    SleepMilliseconds(0);
    SleepMilliseconds(-100);
    EXPECT_LT(MsSince(start), 50);
}

TEST_F(Timers, PumpOutOfTimeSkipsTheWaitAndThePipe)
{
    WakeMainThread();
    gPumpOutOfTime = 1;
    EXPECT_EQ(WaitForWakeup(nullptr), 0);
    EXPECT_EQ(gPumpOutOfTime, 0);
    EXPECT_EQ(PipeBytes(), static_cast<int>(sizeof(vlWakeMessage)));
    EXPECT_EQ(WaitForWakeup(nullptr), 0); // now reads it
    EXPECT_EQ(PipeBytes(), 0);
}

int gPointerMoves = 0;
void CountPointerMove()
{
    gPointerMoves++;
}

TEST_F(Timers, PointerMessagesReachTheDisplayCodeOrAreDropped)
{
    gPointerMoves = 0;
    ASSERT_TRUE(WriteWakeMessage(WAKE_POINTER, 0));
    WaitForWakeup(nullptr);
    EXPECT_EQ(gPointerMoves, 0); // no display code: dropped
    SetPointerMovedHandler(CountPointerMove);
    ASSERT_TRUE(WriteWakeMessage(WAKE_POINTER, 0));
    ASSERT_TRUE(WriteWakeMessage(WAKE_POINTER, 0));
    WaitForWakeup(nullptr);
    EXPECT_EQ(gPointerMoves, 2);
}

std::vector<uint64_t> gSampleTokens;
void RecordSampleTimer(uint64_t token)
{
    gSampleTokens.push_back(token);
}

TEST_F(Timers, SampleLoopTimerIsHandedToTheAudioCodeOnTheMainThread)
{
    gSampleTokens.clear();
    SetSampleTimerHandler(RecordSampleTimer);
    const uint64_t token = (uint64_t{7} << 32) | 2;
    sigevent ev{};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGRTMIN + 1;
    ev.sigev_value.sival_ptr = reinterpret_cast<void *>(static_cast<uintptr_t>(token));
    timer_t t;
    ASSERT_EQ(timer_create(CLOCK_REALTIME, &ev, &t), 0);
    itimerspec spec{};
    spec.it_value.tv_nsec = 10 * 1000000L;
    ASSERT_EQ(timer_settime(t, 0, &spec, nullptr), 0);
    ASSERT_TRUE(WaitUntil([] { return !gSampleTokens.empty(); }, 2000));
    timer_delete(t);
    ASSERT_EQ(gSampleTokens.size(), 1u);
    EXPECT_EQ(gSampleTokens[0], token);
}

} // namespace

namespace {

TEST_F(Timers, SignalsThatDoNotComeFromATimerAreIgnored)
{
    gSampleTokens.clear();
    SetSampleTimerHandler(RecordSampleTimer);
    ASSERT_EQ(ControlTimer(TIMER_ADD_TIMEOUT, &kA, 100000), 0);
    // Another process could queue these with values of its choosing.
    sigval v{};
    v.sival_ptr = reinterpret_cast<void *>(static_cast<uintptr_t>(gTimerList->slotToken));
    ASSERT_EQ(sigqueue(getpid(), SIGRTMIN, v), 0);
    v.sival_ptr = reinterpret_cast<void *>(0xdead0000);
    ASSERT_EQ(sigqueue(getpid(), SIGRTMIN + 1, v), 0);
    v.sival_ptr = nullptr;
    ASSERT_EQ(sigqueue(getpid(), SIGRTMIN, v), 0); // token 0 names no slot
    SleepMilliseconds(20);
    EXPECT_EQ(PipeBytes(), 0);
    DrainWakePipe();
    EXPECT_EQ(gTimerList->fired, 0);
    EXPECT_TRUE(gSampleTokens.empty());
}

} // namespace
