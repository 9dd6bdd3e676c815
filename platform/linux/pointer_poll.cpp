/*
 * Polls the root pointer position on a thread with its own X connection and sends a wake message
 * when two polls differ. Starting copies the display name and clears both end flags before the
 * thread exists; stopping raises one flag and joins. The loop also ends when the connection is
 * lost. The thread handle stays set until the join, so a thread that ended by itself must still be
 * stopped before another can start.
 */
#include "platform/linux/pointer_poll.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/linux/thread.h"
#include "platform/linux/trace.h"
#include "platform/linux/wakeup.h"
#include "platform/linux/x11_platform.h"

std::atomic<int32_t> gLastPointerX{0}, gLastPointerY{0};
pthread_t gPointerPollThread = 0;
std::atomic<int32_t> gPointerPollStop{0};

namespace {

std::atomic<Display *> gPollConnection{nullptr};
std::atomic<int32_t> gPollConnectionLost{0};
char gPollDisplayName[256];

// A lost connection ends the thread, not the process.
void OnPollConnectionLost(Display *, void *) {
    gPollConnectionLost.store(1);
    TracePrintf("x11", "pointer-poll connection lost");
}

void *PointerPollThread(void *) {
    Display *display = XOpenDisplay(gPollDisplayName[0] ? gPollDisplayName : nullptr);
    if (!display) {
        TracePrintf("x11", "pointer-poll thread: no connection");
        return nullptr;
    }
    XSetIOErrorExitHandler(display, OnPollConnectionLost, nullptr);
    gPollConnection.store(display);
    Window root = RootWindow(display, DefaultScreen(display));
    while (!gPointerPollStop.load() && !gPollConnectionLost.load()) {
        Window rootReturn, child;
        int rootX = 0, rootY = 0, winX, winY;
        unsigned int mask;
        // XQueryPointer returns False while the pointer is on another screen; the last position is
        // then kept and no message goes out.
        if (XQueryPointer(display, root, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask) &&
            (rootX != gLastPointerX.load() || rootY != gLastPointerY.load())) {
            gLastPointerX.store(rootX);
            gLastPointerY.store(rootY);
            WriteWakeMessage(WAKE_POINTER, 0);
        }
        if (!gPointerPollStop.load()) usleep(20000);
    }
    // Cleared before the close, so that a later display at the same address is not taken for this
    // one.
    gPollConnection.store(nullptr);
    // Xlib frees a lost connection without talking to the server.
    XCloseDisplay(display);
    return nullptr;
}

}  // namespace

int32_t StartPointerPoll(const char *name) {
    if (gPointerPollThread) return 0;
    memset(gPollDisplayName, 0, sizeof gPollDisplayName);
    // The zeroed buffer keeps its last byte as NUL, so a longer name is cut to 255 characters.
    if (name) strncpy(gPollDisplayName, name, sizeof gPollDisplayName - 1);
    gPointerPollStop.store(0);
    gPollConnectionLost.store(0);
    gPointerPollThread = StartThread(PointerPollThread, nullptr, 0);
    return gPointerPollThread ? 0 : 1;
}

void StopPointerPoll() {
    if (!gPointerPollThread) return;
    gPointerPollStop.store(1);
    pthread_join(gPointerPollThread, nullptr);
    gPointerPollThread = 0;
}

bool IsPointerPollConnection(Display *display) { return display && display == gPollConnection.load(); }
