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
// bench/event_vs_direct.sh prints the two ratios (reference / ours).
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "libs/event/event_library.h"
#include "libs/event/event_queue.h"
#include "libs/event/plugin_event_types.h"
#include "libs/math/commands/math_library.h"
#include "libs/string/commands/string_library.h"
#include "libs/system/commands/system_library.h"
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

BENCHMARK_MAIN();
