// The X back-end's start-up and shutdown, and the process-wide X state.
//
// InitPlatform runs once on the main thread early in the start-up: it binds
// the optional libraries, opens the main X connection, decides the pixel
// format of every bitmap, starts the pointer-poll thread, finds an ARGB
// visual, learns the window manager's frame sizes, creates the wake-up pipe
// and the timer signal handlers, and makes the shared pointer shapes.
// ShutdownPlatform, the last step of the shutdown, releases all of it; it
// is safe after a failed InitPlatform and when called twice.
//
// Every X call on gXDisplay is made on the main thread. An X protocol error
// never ends the player: the player's own error handler logs it (trace tag
// "x11") and returns.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "platform/linux/x_backend.h"

extern Display *gXDisplay;  // the main connection; NULL when closed
extern int32_t gXScreen;
extern Window gRootWindow;
extern int32_t gDefaultDepth;
extern int32_t gScreenWidth, gScreenHeight;
// 10, 11 or 12 (the 32-bit pixel layouts); -1 when no visual fits.
extern int32_t gDisplayPixelFormat;
// A 32-bit TrueColor visual for windows with an alpha channel and its
// colormap; NULL/0 when the server has none.
extern Visual *gArgbVisual;
extern Colormap gArgbColormap;
extern XVisualInfo *gArgbVisualList;
// The window manager's frame: left, top, left + right, top + bottom; all 0
// when it did not tell.
extern int32_t gFrameExtents[4];
extern int32_t gXfixesVersion[2];  // major, minor; 0 without XFixes
extern int32_t gXfixesEventBase;
extern pthread_t gPointerPollThread;  // 0 when not running
extern std::atomic<int32_t> gPointerPollStop;
extern Cursor gBlankCursor, gBusyCursor, gMoveCursor;
// Indexed by the window zone code 0-7: top-left, bottom-left, top-right,
// bottom-right corners, left, right, top, bottom sides.
extern Cursor gEdgeCursors[8];

// One visual as the pixel-format choice sees it.
struct vlVisualDesc {
    int32_t depth;
    int32_t visualClass;  // TrueColor, DirectColor, ...
    unsigned long redMask, greenMask, blueMask;
};
// The pixel format of a screen of `defaultDepth` whose visuals are listed
// in the server's order: the first TrueColor visual of that depth whose
// masks match one of the three 32-bit layouts (10: FF0000/FF00/FF, 11:
// FF00/FF0000/FF000000, 12: FF000000/FF0000/FF00). -1 below depth 24, with
// no list, or when none matches.
int32_t ChoosePixelFormat(int32_t defaultDepth, const vlVisualDesc *visuals, int32_t count);

// Sets all four to 0, syncs, and reads "_NET_FRAME_EXTENTS" of the window;
// when exactly four values {left, right, top, bottom} are set, stores left,
// top, left + right and top + bottom.
void GetFrameExtents(Display *display, Window window, int32_t *left, int32_t *top, int32_t *width,
                     int32_t *height);

// The frame-size probe of the start-up: an unmapped window asks the window
// manager for its frame sizes and waits up to `limitMs` for the answer.
void ProbeFrameExtents(int32_t limitMs);

// Frees the cached bitmap of scaled window blits at shutdown; the window
// code installs it when it makes the buffer.
extern void (*gFreeWindowScaleBufferHook)();

// The main connection's X events for the waits. Until the event pump is
// installed (gXInputHooks, event_pump.h) nothing reads them, so the waits
// drop them (XPending and XNextEvent) rather than wake up for them again
// and again.
int32_t IsXEventPumpInstalled();
// Events already read from the connection and waiting in Xlib's queue.
int32_t QueuedXEvents();
// Reads and drops every event the connection has.
void DropXEvents();
