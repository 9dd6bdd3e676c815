// The fixture of the event pump's tests: the display library's machine and
// a virtual X server of the suite's own (with openbox when a suite asks),
// the pump and the clipboard installed as the player installs them, the
// event queue read back after each pump, and peers on the same server:
// xdotool for input, python3-xlib scripts (tests/data) for drag sources,
// grabs and window-manager messages, xclip for the clipboard.
#pragma once

#include <poll.h>
#include <unistd.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "display/tests/support/display_harness.h"
#include "display/x11/x11_clipboard.h"
#include "display/x11/x11_event_pump.h"
#include "libs/event/event_dispatch.h"
#include "libs/event/event_queue.h"
#include "platform/linux/event_hooks.h"
#include "platform/linux/event_pump.h"
#include "platform/linux/mutex.h"
#include "platform/linux/wakeup.h"
#include "runtime/core/runtime_tags.h"

namespace pumptest {

using namespace displaytest;

// One entry of the event queue.
struct Posted {
    uint32_t type;
    int32_t a, b, c;
    vlDisplay *display;
    std::string data;  // a drop list up to its closing empty name, zeros kept
};

inline std::string DropListBytes(const char *list) {
    std::string bytes;
    if (!list) return bytes;
    for (const char *p = list; *p; p += strlen(p) + 1) bytes.append(p, strlen(p) + 1);
    return bytes + '\0';
}

// The path of a file under the source tree.
inline std::string SourcePath(const std::string &relative) {
    const char *root = getenv("VL_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + relative;
}

class PumpTest : public DisplayTest {
protected:
    static void StartPumping(const std::string &screen, bool windowManager) {
        StartServer(screen, windowManager);
        InstallPump();
    }
    // Xorg with the dummy video driver instead (screen modes that can be
    // switched); needs root. False when it cannot run here.
    static bool StartPumpingOnXorg() {
        if (geteuid() != 0) return false;
        const std::string config = SourcePath("display/x11/tests/data/xorg-dummy.conf");
        const std::string log = "/tmp/vl_pump_xorg_" + std::to_string(getpid()) + ".log";
        server_.reset(new TestXServer());
        const bool started = server_->StartXorg(config, log);
        unlink(log.c_str());
        if (!started) return false;
        SetOptionalLibrarySonames(SonamesWithoutGtk());
        std::memset(gXServerName, 0, sizeof gXServerName);
        std::strncpy(gXServerName, server_->Name().c_str(), sizeof gXServerName - 1);
        if (InitPlatform() != 0) return false;
        Machine();
        InstallPump();
        return true;
    }
    static void InstallPump() {
        ASSERT_EQ(InitRuntimeSupport(), 0);
        InstallXInput();
        gEventHooks.ServiceEvents = ServiceEvents;
        gEventHooks.PostEvent = PostEvent;
    }
    static void SetUpTestSuite() { StartPumping("1024x768x24", false); }
    static void TearDownTestSuite() {
        gXInputHooks = vlXInputHooks{};
        gEventHooks.ServiceEvents = nullptr;
        gEventHooks.PostEvent = nullptr;
        StopServer();
    }
    void TearDown() override {
        Take();
        DisplayTest::TearDown();
        gCtrlCBreak = 1;
        gEscapeQuit = gLeftMouseQuit = 0;
        gStopFlag = 0;
        gPumpOutOfTime = 0;
    }

    // Creates and opens display `id` with the options; NULL on failure.
    static vlDisplay *OpenWith(int32_t id, Arg options) {
        if (Call("CreateDisplay", {id, options}).error != 0) return nullptr;
        if (Call("OpenDisplay", {id}).error != 0) return nullptr;
        return DisplayOf(id);
    }
    static std::string Id(const vlDisplay *d) { return std::to_string(d->window->window); }

    // One pump once the server has handled everything sent so far.
    static int32_t Pump() {
        XSync(gXDisplay, False);
        int32_t error = 0;
        return PumpXEvents(&error, Machine());
    }
    // Pumps (sleeping on the connection between pumps) until `done` holds;
    // false after `ms`.
    static bool PumpUntil(const std::function<bool()> &done, int32_t ms = 3000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            Pump();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            pollfd fd{ConnectionNumber(gXDisplay), POLLIN, 0};
            poll(&fd, 1, 20);
        }
    }

    // The queue's entries (Take also empties it).
    static std::vector<Posted> Events() {
        std::vector<Posted> out;
        LockMutex(gEventQueueMutex);
        for (int32_t i = 0; i < gEventQueueCount; i++) {
            const vlQueuedEvent &e = gEventQueue[i];
            out.push_back(Posted{e.type, e.a, e.b, e.c, e.display,
                                 e.type == EVT_DROPFILES ? DropListBytes(static_cast<const char *>(e.data)) : ""});
        }
        UnlockMutex(gEventQueueMutex);
        return out;
    }
    static std::vector<Posted> Take() {
        std::vector<Posted> out = Events();
        RemoveQueuedEvents(nullptr, -1, 1);
        return out;
    }
    static std::vector<Posted> OfType(const std::vector<Posted> &events, uint32_t type) {
        std::vector<Posted> out;
        for (const Posted &e : events)
            if (e.type == type) out.push_back(e);
        return out;
    }
    static bool Has(uint32_t type) { return !OfType(Events(), type).empty(); }
    // The key events' {down, code} pairs.
    static std::vector<std::pair<int32_t, int32_t>> Keys(const std::vector<Posted> &events) {
        std::vector<std::pair<int32_t, int32_t>> keys;
        for (const Posted &e : OfType(events, EVT_KEY)) keys.push_back({e.a, e.c});
        return keys;
    }

    static void Xdo(const std::vector<std::string> &args) {
        std::vector<std::string> command{"xdotool"};
        command.insert(command.end(), args.begin(), args.end());
        Tool(command);
    }
    // Gives the window the input focus and drops the events of that.
    static void Focus(const vlDisplay *d) {
        Xdo({"windowfocus", "--sync", Id(d)});
        Pump();
        Take();
    }
    // A python3-xlib peer script of tests/data with its arguments: its
    // exit status (its output in *out when given).
    static int Peer(const std::string &script, const std::vector<std::string> &args, std::string *out = nullptr) {
        std::vector<std::string> command{"/usr/bin/python3", SourcePath("display/x11/tests/data/" + script)};
        command.insert(command.end(), args.begin(), args.end());
        XSync(gXDisplay, False);
        std::string text = RunCaptureStatus(command, server_->Name());
        const size_t newline = text.rfind('\n', text.size() - 2);
        const int status = std::atoi(text.c_str() + (newline == std::string::npos ? 0 : newline + 1));
        if (out) *out = newline == std::string::npos ? "" : text.substr(0, newline + 1);
        return status;
    }

    // Runs the command and appends its exit status as the last line.
    static std::string RunCaptureStatus(const std::vector<std::string> &args, const std::string &display) {
        std::vector<std::string> wrapped{"/bin/sh", "-c", "\"$@\"; echo $?", "sh"};
        wrapped.insert(wrapped.end(), args.begin(), args.end());
        return RunCapture(wrapped, display);
    }
};

// A program started on the suite's server (no shell), stopped by Stop() or
// the destructor. Standard output goes to `output` when given.
class Background {
public:
    Background(const std::vector<std::string> &args, const std::string &display, const std::string &output = "",
               const std::string &input = "") {
        pid_ = fork();
        if (pid_ != 0) return;
        setenv("DISPLAY", display.c_str(), 1);
        if (!input.empty()) {
            FILE *f = freopen(input.c_str(), "rb", stdin);
            (void)f;
        }
        if (!output.empty()) {
            FILE *f = freopen(output.c_str(), "wb", stdout);
            (void)f;
        }
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    ~Background() { Stop(); }
    // Ends it when it still runs; its exit status (-1 when killed).
    int Stop() {
        if (pid_ <= 0) return status_;
        kill(pid_, SIGTERM);
        return Wait();
    }
    int Wait() {
        if (pid_ <= 0) return status_;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }
    // True once it has ended (its status then from Wait).
    bool Ended() {
        if (pid_ <= 0) return true;
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r != pid_) return false;
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

}  // namespace pumptest
