// The event library's hot paths against their references, measured in the
// same run:
//   PluginEventThroughCheckEvent  PostPluginEvent + CheckEvent running a
//                                 one-line handler
//   HandlerCalledDirectly         VmPCall of that handler with an equal table
//                                 built directly (the reference)
//   PostEventFromThreads          PostEvent from 4 threads (the queue drained
//                                 now and then)
//   RecursiveMutexFromThreads     as many lock/unlock pairs of a recursive
//                                 pthread mutex (the reference)
//   HoverOverAThousandButtons     one pointer motion through CheckEvent's
//                                 hover stage over 1000 area buttons
//   AThousandRectangleTests       a plain loop of the same 1000 tests
//   IntervalHandlersThroughWaitEvent  a 1 ms interval's handlers through
//                                 WaitEvent (items per second)
//   PosixTimerExpiries            a bare 1 ms POSIX timer's expiries counted
//                                 with sigwaitinfo (items per second)
//   CopyTableOfAMillionEntries    CopyTable of a table of 10^6 entries
//   BuildingTheTableDirectly      building that table with VmRawSetIndex and
//                                 VmRawSet
// bench/event_vs_direct.sh prints the two ratios (reference / ours).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "libs/event/event_dispatch.h"
#include "libs/event/event_library.h"
#include "libs/event/event_message.h"
#include "libs/event/event_queue.h"
#include "libs/event/plugin_event_types.h"
#include "libs/math/commands/math_library.h"
#include "libs/string/commands/string_library.h"
#include "libs/system/commands/system_library.h"
#include "libs/tests/fake_display.h"
#include "platform/linux/wakeup.h"
#include "runtime/core/crc32.h"
#include "base/run_globals.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"
#include "tools/vlasm/src/vlasm_run.h"

namespace {

struct Setup {
    vlVmState *state = nullptr;
    int32_t type = 0;
    int32_t handler = -1;
    int32_t checkEvent = -1;  // the command, as a script's call finds it
};

Setup &Machine() {
    static Setup setup = [] {
        Setup s;
        s.state = VmOpen();
        InitCrcTable();
        InitRuntimeSupport();
        RegisterStringLibrary(s.state);
        RegisterMathLibrary(s.state);
        RegisterEventLibrary(s.state);
        RegisterSystemLibrary(s.state);
        PrepareWakeups();
        std::string error;
        if (VlasmRunText(s.state, R"vls(
  CLOSURE 0 0
  SETGLOBAL 0 "onbench"
  RETURN 0 1
  .function onbench
    .params 1
    SETGLOBAL 0 "last"
    RETURN 0 1
  .end
)vls", &error) != 0) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        s.type = RegisterPluginEventType("OnBench", nullptr, 0);
        // InstallEventHandler({onbench = onbench})
        VmPushString(s.state, "installeventhandler");
        VmGetTable(s.state, VM_GLOBALS_INDEX);
        VmNewTable(s.state);
        VmPushString(s.state, "onbench");
        VmPushString(s.state, "onbench");
        VmGetTable(s.state, VM_GLOBALS_INDEX);
        VmSetTable(s.state, -3);
        if (VmPCall(s.state, 1, 0, 0) != 0) std::abort();
        VmPushString(s.state, "onbench");
        VmGetTable(s.state, VM_GLOBALS_INDEX);
        s.handler = VmRef(s.state, VM_REGISTRY_INDEX);
        VmPushString(s.state, "checkevent");
        VmGetTable(s.state, VM_GLOBALS_INDEX);
        s.checkEvent = VmRef(s.state, VM_REGISTRY_INDEX);
        return s;
    }();
    return setup;
}

void PluginEventThroughCheckEvent(benchmark::State &bench) {
    Setup &s = Machine();
    for (auto _ : bench) {
        PostPluginEvent(s.type, nullptr);
        // Called as a script calls a command (the handler inside runs in
        // its own protected call, as the reference's does).
        VmRawGetIndex(s.state, VM_REGISTRY_INDEX, s.checkEvent);
        if (VmCall(s.state, 0, 1) != 0) std::abort();
        VmSetTop(s.state, -2);
    }
}
BENCHMARK(PluginEventThroughCheckEvent);

void HandlerCalledDirectly(benchmark::State &bench) {
    Setup &s = Machine();
    for (auto _ : bench) {
        VmRawGetIndex(s.state, VM_REGISTRY_INDEX, s.handler);
        VmNewTable(s.state);
        VmPushString(s.state, "action");
        VmPushString(s.state, "OnBench");
        VmRawSet(s.state, -3);
        if (VmPCall(s.state, 1, -1, 0) != 0) std::abort();
    }
}
BENCHMARK(HandlerCalledDirectly);

constexpr int kThreads = 4;

void PostEventFromThreads(benchmark::State &bench) {
    Machine();
    int64_t n = 0;
    for (auto _ : bench) {
        PostEvent(nullptr, EVT_FIRST_PLUGIN + 100, 0, 0, 0, nullptr);
        if (bench.thread_index() == 0 && (++n & 127) == 0) RemoveQueuedEvents(nullptr, -1, 1);
    }
    if (bench.thread_index() == 0) {
        RemoveQueuedEvents(nullptr, -1, 1);
        DrainWakePipe();
    }
}
BENCHMARK(PostEventFromThreads)->Threads(kThreads)->UseRealTime();

pthread_mutex_t gReferenceMutex;
const bool gReferenceReady = [] {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&gReferenceMutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return true;
}();
int64_t gReferenceCounter = 0;

void RecursiveMutexFromThreads(benchmark::State &bench) {
    for (auto _ : bench) {
        pthread_mutex_lock(&gReferenceMutex);
        gReferenceCounter++;
        pthread_mutex_unlock(&gReferenceMutex);
    }
    benchmark::DoNotOptimize(gReferenceCounter);
}
BENCHMARK(RecursiveMutexFromThreads)->Threads(kThreads)->UseRealTime();

}  // namespace

// A display whose picture has 1000 area buttons in rows of 40x20 pixels;
// the pointer moves over the picture beside them, so every test misses.
constexpr int32_t kButtons = 1000;

struct HoverSetup {
    evtest::FakeDisplay display{1};
    std::vector<vlBGPicButton> buttons = std::vector<vlBGPicButton>(kButtons);
    HoverSetup() {
        display.showsPicture = true;
        for (int32_t i = 0; i < kButtons; i++) {
            vlBGPicButton &b = buttons[i];
            b.id = vlObjectRef{i + 1, nullptr};
            b.type = BUTTON_AREA;
            b.left = (i % 25) * 40;
            b.top = (i / 25) * 20;
            b.right = b.left + 39;
            b.bottom = b.top + 19;
            b.active = 1;
            for (int32_t &h : b.handlers) h = -1;
            b.userdata = -1;
            b.next = i + 1 < kButtons ? &buttons[i + 1] : nullptr;
        }
        display.buttons = &buttons[0];
        display.pointerX = 1500;
        display.pointerY = 100;
    }
};

void HoverOverAThousandButtons(benchmark::State &bench) {
    Setup &s = Machine();
    HoverSetup hover;
    evtest::Displays().first = evtest::Displays().current = &hover.display;
    SetDisplayEventServices(evtest::FakeServices());
    for (auto _ : bench) {
        hover.display.moved = 1;
        vlEventMessage message{};
        DispatchNextEvent(s.state, 0, &message);
        if (message.kind != MSG_NONE) std::abort();
    }
    SetDisplayEventServices(nullptr);
    evtest::Displays() = evtest::FakeDisplays{};
}
BENCHMARK(HoverOverAThousandButtons);

void AThousandRectangleTests(benchmark::State &bench) {
    HoverSetup hover;
    for (auto _ : bench) {
        const int32_t x = hover.display.pointerX, y = hover.display.pointerY;
        int32_t hits = 0;
        for (const vlBGPicButton *b = hover.display.buttons; b != nullptr; b = b->next)
            hits += x >= b->left && x <= b->right && y >= b->top && y <= b->bottom;
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(AThousandRectangleTests);

void IntervalHandlersThroughWaitEvent(benchmark::State &bench) {
    Setup &s = Machine();
    std::string error;
    if (VlasmRunText(s.state, R"vls(
  GETGLOBAL 0 "setinterval"
  LOADK 1 #77
  GETGLOBAL 2 "onbench"
  LOADK 3 #1
  CALL 0 4 1
  RETURN 0 1
)vls", &error) != 0)
        std::abort();
    VmPushString(s.state, "waitevent");
    VmGetTable(s.state, VM_GLOBALS_INDEX);
    const int32_t wait = VmRef(s.state, VM_REGISTRY_INDEX);
    for (auto _ : bench) {
        VmRawGetIndex(s.state, VM_REGISTRY_INDEX, wait);
        if (VmCall(s.state, 0, 1) != 0) std::abort();
        VmSetTop(s.state, -2);
    }
    bench.SetItemsProcessed(bench.iterations());
    VmUnref(s.state, VM_REGISTRY_INDEX, wait);
    if (VlasmRunText(s.state, "  GETGLOBAL 0 \"clearinterval\"\n  LOADK 1 #77\n  CALL 0 2 1\n  RETURN 0 1\n", &error) != 0)
        std::abort();
}
BENCHMARK(IntervalHandlersThroughWaitEvent)->UseRealTime()->MinTime(0.5);

void PosixTimerExpiries(benchmark::State &bench) {
    const int signo = SIGRTMIN + 3;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    sigevent ev{};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = signo;
    timer_t timer;
    if (timer_create(CLOCK_REALTIME, &ev, &timer) != 0) std::abort();
    itimerspec spec{};
    spec.it_value.tv_nsec = 1000000;
    spec.it_interval.tv_nsec = 1000000;
    timer_settime(timer, 0, &spec, nullptr);
    for (auto _ : bench) {
        siginfo_t info;
        while (sigwaitinfo(&set, &info) < 0) {
        }
    }
    bench.SetItemsProcessed(bench.iterations());
    timer_delete(timer);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
BENCHMARK(PosixTimerExpiries)->UseRealTime()->MinTime(0.5);

// CopyTable of a table of 10^6 entries (half of them at indices 0 ..,
// half under string keys) against building that table with VmRawSetIndex
// and VmRawSet.
constexpr int32_t kCopyEntries = 1000000;

int32_t gKeysRef = -1;

void BuildTable(vlVmState *state) {
    VmNewTable(state);
    for (int32_t i = 0; i < kCopyEntries / 2; i++) {
        VmPushNumber(state, i);
        VmRawSetIndex(state, -2, i);
    }
    for (int32_t i = 0; i < kCopyEntries / 2; i++) {
        VmRawGetIndex(state, VM_REGISTRY_INDEX, gKeysRef);
        VmRawGetIndex(state, -1, i);
        VmRemove(state, -2);
        VmPushNumber(state, i);
        VmRawSet(state, -3);
    }
}

// The keys and the tables of a copy run are garbage afterwards; collecting
// them keeps the heap (and so every collection) of the other cases small.
void ReleaseCopyKeys(vlVmState *state) {
    VmUnref(state, VM_REGISTRY_INDEX, gKeysRef);
    gKeysRef = -1;
    VmSetGcThreshold(state, 0);
}

Setup &CopySetup() {
    Setup &s = Machine();
    if (gKeysRef == -1) {
        VmNewTable(s.state);
        char key[16];
        for (int32_t i = 0; i < kCopyEntries / 2; i++) {
            std::snprintf(key, sizeof key, "k%d", i);
            VmPushString(s.state, key);
            VmRawSetIndex(s.state, -2, i);
        }
        gKeysRef = VmRef(s.state, VM_REGISTRY_INDEX);
    }
    return s;
}

void CopyTableOfAMillionEntries(benchmark::State &bench) {
    Setup &s = CopySetup();
    BuildTable(s.state);
    VmPushString(s.state, "copytable");
    VmGetTable(s.state, VM_GLOBALS_INDEX);
    const int32_t command = VmRef(s.state, VM_REGISTRY_INDEX);
    for (auto _ : bench) {
        VmRawGetIndex(s.state, VM_REGISTRY_INDEX, command);
        VmPushCopy(s.state, -2);
        if (VmCall(s.state, 1, 1) != 0) std::abort();
        VmSetTop(s.state, -2);
    }
    VmUnref(s.state, VM_REGISTRY_INDEX, command);
    VmSetTop(s.state, -2);
    ReleaseCopyKeys(s.state);
}
BENCHMARK(CopyTableOfAMillionEntries)->Unit(benchmark::kMillisecond);

void BuildingTheTableDirectly(benchmark::State &bench) {
    Setup &s = CopySetup();
    for (auto _ : bench) {
        BuildTable(s.state);
        VmSetTop(s.state, -2);
    }
    ReleaseCopyKeys(s.state);
}
BENCHMARK(BuildingTheTableDirectly)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
