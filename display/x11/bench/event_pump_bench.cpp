// The event pump's costs on a virtual X server of the program's own
// (Xvfb 1024x768x24) with one display's window open, each beside its
// reference in the same run:
//   a loop summing 1..10^7 with the line hook pumping X events (at most
//   once a millisecond)   against the same loop with a line hook whose
//                          ServiceEvents only answers "nothing to do";
//   4 MB of text offered on the clipboard and read by `xclip -o`
//                          against `xclip -o` reading the same text from
//                          an `xclip -i` owner.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/display_library.h"
#include "display/x11/x11_clipboard.h"
#include "display/x11/x11_event_pump.h"
#include "libs/event/event_dispatch.h"
#include "libs/event/event_queue.h"
#include "libs/math/commands/math_library.h"
#include "libs/string/commands/string_library.h"
#include "libs/system/commands/system_library.h"
#include "platform/linux/event_hooks.h"
#include "platform/linux/optional_libs.h"
#include "platform/linux/tests/support/x_server.h"
#include "platform/linux/x11_platform.h"
#include "runtime/core/crc32.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/core/startup.h"
#include "runtime/vm/vm_debug.h"
#include "runtime/vm/vm_state.h"
#include "tools/vlasm/src/vlasm_run.h"

namespace {

TestXServer gServer;
vlVmState *gState = nullptr;
const char *const kLibraries[VL_LIB_COUNT] = {nullptr, "libXfixes.so.3", nullptr, nullptr,
                                               nullptr, nullptr,          nullptr, nullptr};

const char kOpenListing[] = R"vls(
  GETGLOBAL 0 "createdisplay"
  LOADK 1 #1
  NEWTABLE 2 0 0
  SETTABLE 2 "width" #320
  SETTABLE 2 "height" #240
  CALL 0 3 1
  GETGLOBAL 0 "opendisplay"
  LOADK 1 #1
  CALL 0 2 1
  RETURN 0 1
)vls";

// The summing loop on one line: the line hook runs at every iteration.
const char kSumListing[] = R"vls(.source "sum"
.line 1
  LOADK 0 #0
  LOADK 1 #0
  LOADK 2 #10000000
  LOADK 3 #1
  JMP @test
body:
  ADD 0 0 1
test:
  FORLOOP 1 @body
  SETGLOBAL 0 "sum"
  RETURN 0 1
)vls";

bool Start() {
    static bool started = [] {
        if (!gServer.Start("1024x768x24")) return false;
        SetOptionalLibrarySonames(kLibraries);
        strncpy(gXServerName, gServer.Name().c_str(), sizeof gXServerName - 1);
        if (InitPlatform() != 0) return false;
        gState = VmOpen();
        InitCrcTable();
        RegisterStringLibrary(gState);
        RegisterMathLibrary(gState);
        RegisterSystemLibrary(gState);
        RegisterDisplayLibrary(gState);
        if (InitRuntimeSupport() != 0) return false;
        InstallXInput();
        gEventHooks.PostEvent = PostEvent;
        std::string error;
        if (VlasmRunText(gState, kOpenListing, &error) != 0) {
            fprintf(stderr, "cannot open the display: %s\n", error.c_str());
            return false;
        }
        return true;
    }();
    return started;
}

// What ServiceEvents was before the pump: nothing to do.
int32_t ServiceNothing(vlVmState *, void *, int32_t *status) {
    if (status) *status = 0;
    return 0;
}

void RunSum(benchmark::State &st, int32_t (*service)(vlVmState *, void *, int32_t *)) {
    if (!Start()) return st.SkipWithError("no X server");
    gEventHooks.ServiceEvents = service;
    InstallLineHook(gState);
    std::string error;
    for (auto _ : st) {
        if (VlasmRunText(gState, kSumListing, &error) != 0) return st.SkipWithError(error.c_str());
        RemoveQueuedEvents(nullptr, -1, 1);
    }
    VmSetHook(gState, nullptr, 0, 0);
    gEventHooks.ServiceEvents = nullptr;
}

void BM_SumWithThePumpingLineHook(benchmark::State &st) { RunSum(st, ServiceEvents); }
void BM_SumWithAnIdleLineHook(benchmark::State &st) { RunSum(st, ServiceNothing); }
BENCHMARK(BM_SumWithThePumpingLineHook)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SumWithAnIdleLineHook)->Unit(benchmark::kMillisecond)->UseRealTime();

pid_t Spawn(const std::vector<std::string> &args, const char *input) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int null = open("/dev/null", O_RDWR);
    dup2(input ? open(input, O_RDONLY) : null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("DISPLAY", gServer.Name().c_str(), 1);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Pumps (or only waits, pump false) until the child has ended: its status.
int WaitPumping(pid_t pid, bool pump) {
    int status = 0;
    for (;;) {
        if (pump) {
            int32_t error = 0;
            PumpXEvents(&error, gState);
        }
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        pollfd fd{ConnectionNumber(gXDisplay), POLLIN, 0};
        poll(&fd, 1, pump ? 5 : 1);
    }
}

std::string FourMegabytes() {
    std::string text;
    for (int i = 0; text.size() < (4u << 20); i++) text += "line " + std::to_string(i) + " of the clipboard\n";
    text.resize(4u << 20);
    return text;
}

const std::vector<std::string> kXclipOut{"xclip", "-o", "-selection", "clipboard", "-target", "UTF8_STRING"};

void BM_OfferToXclip(benchmark::State &st) {
    if (!Start()) return st.SkipWithError("no X server");
    const std::string text = FourMegabytes();
    for (auto _ : st) {
        vlClipboardData data{};
        data.text = const_cast<char *>(text.c_str());
        if (SetClipboardContents(CLIPBOARD_TEXT, &data) != 0) return st.SkipWithError("offer failed");
        if (WaitPumping(Spawn(kXclipOut, nullptr), true) != 0) return st.SkipWithError("xclip -o failed");
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text.size()));
}

void BM_XclipToXclip(benchmark::State &st) {
    if (!Start()) return st.SkipWithError("no X server");
    const std::string path = "/tmp/vl_pump_bench_" + std::to_string(getpid());
    {
        FILE *f = fopen(path.c_str(), "wb");
        const std::string text = FourMegabytes();
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    // The player's window may own the clipboard: wait until xclip does.
    const Atom clipboard = XInternAtom(gXDisplay, "CLIPBOARD", False);
    const Window before = XGetSelectionOwner(gXDisplay, clipboard);
    const pid_t owner = Spawn({"xclip", "-quiet", "-i", "-selection", "clipboard", path}, nullptr);
    for (;;) {
        int32_t error = 0;
        PumpXEvents(&error, gState);
        const Window now = XGetSelectionOwner(gXDisplay, clipboard);
        if (now != None && now != before) break;
        usleep(1000);
    }
    for (auto _ : st)
        if (WaitPumping(Spawn(kXclipOut, nullptr), false) != 0) return st.SkipWithError("xclip -o failed");
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(4u << 20));
    kill(owner, SIGTERM);
    waitpid(owner, nullptr, 0);
    unlink(path.c_str());
}
BENCHMARK(BM_OfferToXclip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XclipToXclip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
