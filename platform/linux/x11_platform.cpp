#include "platform/linux/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

#include "platform/linux/event_pump.h"
#include "platform/linux/joystick.h"
#include "platform/linux/optional_libs.h"
#include "platform/linux/optional_libs_x11.h"
#include "platform/linux/pointer_poll.h"
#include "platform/linux/requester.h"
#include "platform/linux/requester_thread.h"
#include "platform/linux/thread.h"
#include "platform/linux/timer.h"
#include "platform/linux/trace.h"
#include "platform/linux/wakeup.h"

char gXServerName[256];

Display *gXDisplay = nullptr;
int32_t gXScreen = 0;
Window gRootWindow = 0;
int32_t gDefaultDepth = 0;
int32_t gScreenWidth = 0, gScreenHeight = 0;
int32_t gDisplayPixelFormat = -1;
Visual *gArgbVisual = nullptr;
Colormap gArgbColormap = 0;
XVisualInfo *gArgbVisualList = nullptr;
int32_t gFrameExtents[4];
int32_t gXfixesVersion[2];
int32_t gXfixesEventBase = 0;
Cursor gBlankCursor = 0, gBusyCursor = 0, gMoveCursor = 0;
Cursor gEdgeCursors[8];
void (*gFreeWindowScaleBufferHook)() = nullptr;

namespace {

int32_t gPlatformStarted = 0;

// X protocol errors. Errors of the player's own connections are logged and
// passed over. GTK's connection keeps GDK's handler (which gtk_init_check
// installed), so GDK's error traps keep working.
XErrorHandler gPreviousErrorHandler = nullptr;

// The main connection, the pointer-poll thread's and the requester
// thread's; every other one is GTK's.
bool IsPlayerConnection(Display *display) {
    return display == gXDisplay || IsPointerPollConnection(display) || IsRequesterConnection(display);
}

int OnXError(Display *display, XErrorEvent *event) {
    if (!IsPlayerConnection(display) && gGtkInitialised && gPreviousErrorHandler)
        return gPreviousErrorHandler(display, event);
    char text[128] = "";
    XGetErrorText(display, event->error_code, text, sizeof text);
    TracePrintf("x11", "X error %d (%s), request %d.%d, resource 0x%lx", event->error_code, text,
                event->request_code, event->minor_code, event->resourceid);
    return 0;
}

// A lost connection. GDK's handler ends the process for any connection, so
// it gets only GTK's own; for the player's connections the per-connection
// exit handler decides (the pointer-poll thread's ends that thread).
XIOErrorHandler gPreviousIOErrorHandler = nullptr;

int OnXIOError(Display *display) {
    if (!IsPlayerConnection(display) && gGtkInitialised && gPreviousIOErrorHandler)
        return gPreviousIOErrorHandler(display);
    TracePrintf("x11", "connection to the X server lost");
    return 0;
}

// Goes on top of whatever gtk_init_check installed, once per start-up.
void InstallErrorHandler() {
    XErrorHandler previous = XSetErrorHandler(OnXError);
    if (previous != OnXError) gPreviousErrorHandler = previous;
    XIOErrorHandler previousIO = XSetIOErrorHandler(OnXIOError);
    if (previousIO != OnXIOError) gPreviousIOErrorHandler = previousIO;
}

const char *DisplayName() { return gXServerName[0] ? gXServerName : nullptr; }

// Step 6: the pixel format from the default screen's visuals.
int32_t FindPixelFormat() {
    if (gDefaultDepth < 24) return -1;
    XVisualInfo templ{};
    templ.screen = gXScreen;
    int count = 0;
    XVisualInfo *list = XGetVisualInfo(gXDisplay, VisualScreenMask, &templ, &count);
    if (!list) return -1;
    vlVisualDesc descs[256];
    int32_t n = count < 256 ? count : 256;
    for (int32_t i = 0; i < n; i++)
        descs[i] = {list[i].depth, list[i].c_class, list[i].red_mask, list[i].green_mask, list[i].blue_mask};
    XFree(list);
    return ChoosePixelFormat(gDefaultDepth, descs, n);
}

// Step 9: a 32-bit ARGB visual and its colormap.
void FindArgbVisual() {
    XVisualInfo templ{};
    templ.screen = gXScreen;
    templ.depth = 32;
    templ.c_class = TrueColor;
    templ.red_mask = 0xFF0000;
    templ.green_mask = 0x00FF00;
    templ.blue_mask = 0x0000FF;
    templ.bits_per_rgb = 8;
    long mask = VisualScreenMask | VisualDepthMask | VisualClassMask | VisualRedMaskMask | VisualGreenMaskMask |
                VisualBlueMaskMask | VisualBitsPerRGBMask;
    int count = 0;
    gArgbVisualList = XGetVisualInfo(gXDisplay, mask, &templ, &count);
    if (!gArgbVisualList) return;
    for (int i = 0; i < count; i++) {
        if (gArgbVisualList[i].depth != 32) continue;
        gArgbVisual = gArgbVisualList[i].visual;
        break;
    }
    if (!gArgbVisual) return;
    gArgbColormap = XCreateColormap(gXDisplay, gRootWindow, gArgbVisual, AllocNone);
    if (gArgbColormap) XInstallColormap(gXDisplay, gArgbColormap);
}

// Step 15: an invisible pointer.
void MakeBlankCursor() {
    Pixmap pixmap = XCreatePixmap(gXDisplay, gRootWindow, 1, 1, 1);
    if (!pixmap) return;
    XGCValues values{};
    values.function = GXclear;
    GC gc = XCreateGC(gXDisplay, pixmap, GCFunction, &values);
    if (!gc) {
        XFreePixmap(gXDisplay, pixmap);
        return;
    }
    XFillRectangle(gXDisplay, pixmap, gc, 0, 0, 1, 1);
    XColor black{};
    gBlankCursor = XCreatePixmapCursor(gXDisplay, pixmap, pixmap, &black, &black, 0, 0);
    XFreeGC(gXDisplay, gc);
    XFreePixmap(gXDisplay, pixmap);
}

// Step 16: the font cursors.
void MakeFontCursors() {
    static const unsigned int kEdgeShapes[8] = {XC_top_left_corner, XC_bottom_left_corner, XC_top_right_corner,
                                                XC_bottom_right_corner, XC_left_side, XC_right_side,
                                                XC_top_side, XC_bottom_side};
    gBusyCursor = XCreateFontCursor(gXDisplay, XC_watch);
    gMoveCursor = XCreateFontCursor(gXDisplay, XC_fleur);
    for (int i = 0; i < 8; i++) gEdgeCursors[i] = XCreateFontCursor(gXDisplay, kEdgeShapes[i]);
}

void FreeCursors() {
    Cursor *all[] = {&gBusyCursor, &gMoveCursor, &gBlankCursor};
    for (Cursor *c : all) {
        if (*c && gXDisplay) XFreeCursor(gXDisplay, *c);
        *c = 0;
    }
    for (Cursor &c : gEdgeCursors) {
        if (c && gXDisplay) XFreeCursor(gXDisplay, c);
        c = 0;
    }
}

int64_t MicrosecondsSince(const timeval &start) {
    timeval now;
    gettimeofday(&now, nullptr);
    return (now.tv_sec - start.tv_sec) * 1000000LL + (now.tv_usec - start.tv_usec);
}

}  // namespace

int32_t ChoosePixelFormat(int32_t defaultDepth, const vlVisualDesc *visuals, int32_t count) {
    if (defaultDepth < 24 || !visuals) return -1;
    struct Layout {
        unsigned long red, green, blue;
        int32_t format;
    };
    static const Layout kLayouts[] = {
        {0xFF0000, 0x00FF00, 0x0000FF, 10},
        {0x00FF00, 0xFF0000, 0xFF000000, 11},
        {0xFF000000, 0xFF0000, 0x00FF00, 12},
    };
    for (int32_t i = 0; i < count; i++) {
        const vlVisualDesc &v = visuals[i];
        if (v.depth != defaultDepth || v.visualClass != TrueColor) continue;
        for (const Layout &l : kLayouts)
            if (v.redMask == l.red && v.greenMask == l.green && v.blueMask == l.blue) return l.format;
    }
    return -1;
}

void GetFrameExtents(Display *display, Window window, int32_t *left, int32_t *top, int32_t *width,
                     int32_t *height) {
    *left = *top = *width = *height = 0;
    XSync(display, False);
    Atom property = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 0x7FFFFFFF, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) != Success)
        return;
    // Format-32 properties come back as an array of C long.
    if (data && type == XA_CARDINAL && format == 32 && count == 4) {
        const long *v = reinterpret_cast<const long *>(data);
        *left = static_cast<int32_t>(v[0]);
        *top = static_cast<int32_t>(v[2]);
        *width = static_cast<int32_t>(v[0] + v[1]);
        *height = static_cast<int32_t>(v[2] + v[3]);
    }
    if (data) XFree(data);
}

namespace {

// The frame-size probe runs in two halves so that the start-up's other
// requests overlap the window manager's answer.
struct vlFrameProbe {
    Window window;
    Atom extents;
    timeval start;
};

vlFrameProbe BeginFrameProbe() {
    vlFrameProbe probe{};
    probe.extents = XInternAtom(gXDisplay, "_NET_FRAME_EXTENTS", False);
    Atom request = XInternAtom(gXDisplay, "_NET_REQUEST_FRAME_EXTENTS", False);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask | StructureNotifyMask;
    probe.window = XCreateWindow(gXDisplay, gRootWindow, 0, 0, 640, 480, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWEventMask, &attributes);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = probe.window;
    message.xclient.message_type = request;
    message.xclient.format = 32;
    XSendEvent(gXDisplay, gRootWindow, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XFlush(gXDisplay);
    gettimeofday(&probe.start, nullptr);
    return probe;
}

// Takes the events until the answer, at most `limitMs` after the request;
// other events are dropped.
void FinishFrameProbe(const vlFrameProbe &probe, int32_t limitMs) {
    int fd = ConnectionNumber(gXDisplay);
    bool answered = false;
    while (!answered) {
        while (!answered && XPending(gXDisplay) > 0) {
            XEvent event;
            XNextEvent(gXDisplay, &event);
            if (event.type == PropertyNotify && event.xproperty.window == probe.window &&
                event.xproperty.atom == probe.extents) {
                GetFrameExtents(gXDisplay, probe.window, &gFrameExtents[0], &gFrameExtents[1], &gFrameExtents[2],
                                &gFrameExtents[3]);
                answered = true;
            }
        }
        if (answered) break;
        int64_t left = limitMs * 1000LL - MicrosecondsSince(probe.start);
        if (left <= 0) break;
        // Sleep on the connection until the server says something or the
        // time is up.
        pollfd pfd{fd, POLLIN, 0};
        poll(&pfd, 1, static_cast<int>((left + 999) / 1000));
    }
    XDestroyWindow(gXDisplay, probe.window);
    XSync(gXDisplay, False);
    TracePrintf("x11", "frame extents %d %d %d %d%s", gFrameExtents[0], gFrameExtents[1], gFrameExtents[2],
                gFrameExtents[3], answered ? "" : " (no answer)");
}

}  // namespace

void ProbeFrameExtents(int32_t limitMs) { FinishFrameProbe(BeginFrameProbe(), limitMs); }

namespace {

int64_t gProbeMicroseconds = 0;

vlErrorCode RunStartupSteps() {
    // Before any Xlib call, GTK's included: the pointer-poll thread and
    // GTK use Xlib beside the main thread.
    XInitThreads();
    // 1.
    BindOptionalLibraries(gXServerName);
    // 2. gtk_init_check may have changed the locale.
    setlocale(LC_ALL, "C");
    // 3. With GTK bound the requesters are its dialogs, on their own
    //    thread; otherwise they run on the console (gGtkAvailable 0).
    if (gGtkInitialised && StartRequesterThread(DisplayName())) return ERR_THREAD;
    // 4. GDK installed its handlers in gtk_init_check; the player's own goes
    //    on top of them before the player's first connection.
    InstallErrorHandler();
    gXDisplay = XOpenDisplay(DisplayName());
    if (!gXDisplay) return ERR_XDISPLAY;
    // 5.
    gXScreen = DefaultScreen(gXDisplay);
    gRootWindow = RootWindow(gXDisplay, gXScreen);
    gDefaultDepth = DefaultDepth(gXDisplay, gXScreen);
    gScreenWidth = DisplayWidth(gXDisplay, gXScreen);
    gScreenHeight = DisplayHeight(gXDisplay, gXScreen);
    // 6.
    gDisplayPixelFormat = FindPixelFormat();
    // 7.
    gXConnectionFd = ConnectionNumber(gXDisplay);
    // 8.
    if (StartPointerPoll(DisplayName())) return ERR_THREAD;
    // 9.
    FindArgbVisual();
    // 10. The request goes out now; its answer is taken after the steps
    //     that do not depend on it.
    vlFrameProbe probe = BeginFrameProbe();
    // 11. The client's own version goes in; the server's comes back.
    if (gXfixes.complete) {
        int major = 5, minor = 0;
        if (gXfixes.XFixesQueryVersion(gXDisplay, &major, &minor)) {
            gXfixesVersion[0] = major;
            gXfixesVersion[1] = minor;
        }
        int errorBase = 0;
        gXfixes.XFixesQueryExtension(gXDisplay, &gXfixesEventBase, &errorBase);
    }
    // 12 to 16: the pipe, the signal handlers and the pointer shapes,
    // which a screen without a pixel format never gets.
    vlErrorCode e = gDisplayPixelFormat == -1 ? ERR_PIXELFORMAT : 0;
    if (!e) e = CreateWakePipe();
    if (!e) e = InstallTimerSignalHandlers();
    if (!e) {
        MakeBlankCursor();
        MakeFontCursors();
    }
    FinishFrameProbe(probe, 100);
    gProbeMicroseconds = MicrosecondsSince(probe.start);
    return e;
}

}  // namespace

vlErrorCode InitPlatform() {
    if (gPlatformStarted) return 0;
    gPlatformStarted = 1;
    timeval start;
    gettimeofday(&start, nullptr);
    gProbeMicroseconds = 0;
    vlErrorCode e = RunStartupSteps();
    TracePrintf("x11", "platform start-up %.2f ms (frame probe %.2f ms), result %d", MicrosecondsSince(start) / 1000.0,
                gProbeMicroseconds / 1000.0, e);
    return e;
}

void ShutdownPlatform() {
    // 1.
    CloseJoysticks();
    // 2.
    StopPointerPoll();
    // 3.
    if (gFreeWindowScaleBufferHook) gFreeWindowScaleBufferHook();
    // 4.
    FreeAllTimers();
    // 5. The clipboard converters go with the clipboard.
    // 6.
    FreeCursors();
    // 7.
    if (gArgbVisualList) XFree(gArgbVisualList);
    gArgbVisualList = nullptr;
    gArgbVisual = nullptr;
    if (gArgbColormap && gXDisplay) XFreeColormap(gXDisplay, gArgbColormap);
    gArgbColormap = 0;
    // 8.
    if (gXDisplay) XCloseDisplay(gXDisplay);
    gXDisplay = nullptr;
    gXConnectionFd = -1;
    gRootWindow = 0;
    gDisplayPixelFormat = -1;
    memset(gFrameExtents, 0, sizeof gFrameExtents);
    memset(gXfixesVersion, 0, sizeof gXfixesVersion);
    gXfixesEventBase = 0;
    // 9.
    StopRequesterThread();
    // 10.
    UnloadOptionalLibraries();
    gPlatformStarted = 0;
}

int32_t IsXEventPumpInstalled() { return gXInputHooks.PumpXEvents != nullptr ? 1 : 0; }

int32_t QueuedXEvents() { return gXDisplay ? XEventsQueued(gXDisplay, QueuedAlready) : 0; }

void DropXEvents() {
    if (!gXDisplay) return;
    while (XPending(gXDisplay) > 0) {
        XEvent event;
        XNextEvent(gXDisplay, &event);
    }
}
