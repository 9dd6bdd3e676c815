// Opening and closing the display windows, and the small window operations.
#include <X11/Xatom.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "display/display_record.h"
#include "display/display_list.h"
#include "display/x11/key_map.h"
#include "display/x11/x11_clipboard.h"
#include "display/x11/x11_window.h"
#include "imaging/bitmap.h"
#include "platform/linux/memory.h"
#include "platform/linux/optional_libs_x11.h"
#include "platform/linux/trace.h"
#include "platform/linux/x11_platform.h"
#include "base/error_codes.h"

namespace {

// The microseconds part stays below 1000000, which the borrow in LimitFrameRate relies on. This is
// wall-clock time and can step backwards if the system clock is set.
vlTimeval Now() {
    timeval t;
    gettimeofday(&t, nullptr);
    return {static_cast<uint32_t>(t.tv_sec), static_cast<uint32_t>(t.tv_usec)};
}

// The guard used by the window operations below. OpenDisplayWindow fills xDisplay before it
// creates the window and CloseDisplayWindow clears both, so a display with a state record but no X
// window counts as not open.
bool IsOpen(const vlDisplay *display) {
    return display && display->window && display->window->xDisplay && display->window->window;
}

bool IsPrivate(const vlDisplay *d) { return d->private1 || d->private2 || d->private3; }

// Format-32 properties are arrays of C long (Xlib's rule on every ABI).
void SetLongProperty(Display *dpy, Window w, Atom property, Atom type, const long *values, int32_t count) {
    // The count is in elements, not bytes: a single atom is passed as 1, the five Motif hints as
    // 5. PropModeReplace discards any earlier value, so a repeated call does not append.
    XChangeProperty(dpy, w, property, type, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(values),
                    count);
}

// Carries the wanted window into NoteMapNotify and the result back out, because an Xlib predicate
// gets only one untyped argument.
struct vlMapWait {
    Window window;
    bool seen;
};

// Looks at each queued event without taking any.
Bool NoteMapNotify(Display *, XEvent *event, XPointer arg) {
    vlMapWait *wait = reinterpret_cast<vlMapWait *>(arg);
    if (event->type == MapNotify && event->xmap.window == wait->window) wait->seen = true;
    // False tells XCheckIfEvent that the event does not match, so it goes on through the whole
    // queue and removes nothing. The result travels through wait->seen instead; returning True
    // would take the event away from the pump.
    return False;
}

// Waits until the window's MapNotify is queued, at most 2 s; the event
// stays queued for the pump. A window that is mapped already gets no
// further MapNotify, so it is not waited for.
void WaitForMapNotify(Display *dpy, Window window) {
    vlMapWait wait{window, false};
    timeval start, now;
    gettimeofday(&start, nullptr);
    for (;;) {
        // The map request may still sit in Xlib's output buffer. Without the flush the server
        // might not see it, and the wait would run to its limit.
        XFlush(dpy);
        XEvent unused;
        // The queue is searched before poll, because an event Xlib has already read no longer
        // makes the socket readable.
        XCheckIfEvent(dpy, &unused, NoteMapNotify, reinterpret_cast<XPointer>(&wait));
        if (wait.seen) return;
        gettimeofday(&now, nullptr);
        // The microsecond difference may be negative and still gives the right sum: from 10.900000
        // to 11.150000 is 1000 + (-750000 / 1000) = 250 ms, which leaves 1750 ms for the poll
        // below.
        int64_t passedMs = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_usec - start.tv_usec) / 1000;
        if (passedMs >= 2000) {
            TracePrintf("x11", "no MapNotify for window 0x%lx within 2 s", window);
            return;
        }
        pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
        // QueuedAfterReading moves the arrived bytes from the socket into Xlib's queue, where the
        // next pass can find them. On a timeout or an interrupted poll the loop simply measures
        // the time again.
        if (poll(&pfd, 1, static_cast<int>(2000 - passedMs)) > 0) XEventsQueued(dpy, QueuedAfterReading);
    }
}

bool IsMapped(Display *dpy, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, window, &attributes)) return false;
    // IsUnviewable, a mapped window with an unmapped ancestor, counts as mapped too, since mapping
    // it again would bring no MapNotify. A failed query counts as not mapped.
    return attributes.map_state != IsUnmapped;
}

// Step 3: the window's shape region and the copies of an alpha window.
int32_t BuildShape(vlDisplay *display, vlWindowState *ws, const vlMask *mask, const vlAlphaChannel *alpha) {
    // Server-side regions came with version 2 of the XFixes extension, so an older server cannot
    // hold the shape.
    if (!gXfixes.complete || gXfixesVersion[0] < 2) return ERR_XFIXES;
    XRectangle *rects = nullptr;
    int32_t count = BuildShapeRectangles(alpha ? nullptr : mask, alpha, display->width, display->height, &rects);
    if (count < 0) return ERR_MEM;
    ws->shapeRegion = MakeShapeRegion(ws->xDisplay, rects, count);
    FreeMemory(rects);
    if (!ws->shapeRegion) return ERR_MEM;
    if (!alpha) return 0;
    ws->alphaCopy = AllocAlphaChannel(display->width, display->height, 1);
    ws->argbBitMap = AllocBitMap(display->width, display->height);
    if (!ws->alphaCopy || !ws->argbBitMap) return ERR_MEM;
    // Only the area common to the channel and the display is copied. With a 300 x 200 channel on a
    // 320 x 180 display, that is 180 rows of 300 bytes, which stays inside both buffers.
    int32_t rows = alpha->height < display->height ? alpha->height : display->height;
    int32_t columns = alpha->width < display->width ? alpha->width : display->width;
    for (int32_t y = 0; y < rows; y++)
        memcpy(ws->alphaCopy->data + static_cast<size_t>(y) * ws->alphaCopy->bytesPerRow,
               alpha->data + static_cast<size_t>(y) * alpha->bytesPerRow, static_cast<size_t>(columns));
    return 0;
}

// Works on a partly built state and may be called twice, as each field is cleared after its
// release. The region lives in the server, so this must run while ws->xDisplay is still set;
// otherwise the region's id is dropped without being destroyed.
void FreeShapeAndCopies(vlWindowState *ws) {
    if (ws->shapeRegion && gXfixes.complete && ws->xDisplay) gXfixes.XFixesDestroyRegion(ws->xDisplay, ws->shapeRegion);
    ws->shapeRegion = 0;
    FreeAlphaChannel(ws->alphaCopy);
    ws->alphaCopy = nullptr;
    FreeBitMap(ws->argbBitMap);
    ws->argbBitMap = nullptr;
}

// Step 10: _MOTIF_WM_HINTS {flags, functions, decorations, input mode, status}.
void SetMotifHints(Display *dpy, Window w, uint32_t flags) {
    // The first 1 says the functions field is valid, the second means all functions. With that bit
    // set, the further bits name functions to take away, so each addition below removes one. A
    // fixed-position window that is not sizeable gets 1 + 4 + 18 = 23: no move, resize or
    // maximize.
    long hints[5] = {1, 1, 0, 0, 0};
    // 3 also marks the decorations field as valid, and its value of 0 then asks for no frame.
    // Without this the window manager ignores that 0 and decorates as usual.
    if (flags & DISPF_BORDERLESS) hints[0] = 3;
    if (flags & DISPF_NOHIDE) hints[1] += 8;
    if (flags & DISPF_NOCLOSE) hints[1] += 32;
    if (flags & DISPF_FIXED) hints[1] += 4;
    if (!(flags & DISPF_SIZEABLE)) hints[1] += 2 + 16;
    Atom motif = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
    SetLongProperty(dpy, w, motif, motif, hints, 5);
}

void SetSizeHints(vlDisplay *display, Display *dpy, Window w, bool sizeable) {
    XSizeHints *hints = XAllocSizeHints();
    if (!hints) return;
    // The limits are filled in below either way, but the window manager heeds them only if their
    // flags are set. For a window that is not sizeable, minimum equals maximum, which pins the
    // size.
    hints->flags = sizeable ? PPosition : (PPosition | PMinSize | PMaxSize);
    hints->x = display->x;
    hints->y = display->y;
    hints->min_width = hints->max_width = display->width;
    hints->min_height = hints->max_height = display->height;
    XSetWMNormalHints(dpy, w, hints);
    XFree(hints);
}

void InternWindowAtoms(vlWindowState *ws) {
    Display *dpy = ws->xDisplay;
    // True means the atom is looked up but not created, so the result is None if no client has
    // made it yet. The protocol is then not registered at the end of this method.
    ws->atomDeleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", True);
    // The pointers and the names are matched by index, here and in the clipboard pair below. A new
    // atom must go to the same place in both arrays, and the loop bound of 9 must grow with them.
    Atom *xdnd[] = {&ws->atomXdndEnter,     &ws->atomXdndLeave,    &ws->atomXdndPosition,
                    &ws->atomXdndStatus,    &ws->atomXdndDrop,     &ws->atomXdndSelection,
                    &ws->atomXdndFinished,  &ws->atomXdndActionCopy, &ws->atomXdndTypeList};
    const char *xdndNames[] = {"XdndEnter",    "XdndLeave",    "XdndPosition",   "XdndStatus",  "XdndDrop",
                               "XdndSelection", "XdndFinished", "XdndActionCopy", "XdndTypeList"};
    for (int i = 0; i < 9; i++) *xdnd[i] = XInternAtom(dpy, xdndNames[i], False);
    Atom *clip[] = {&ws->atomPrimary,   &ws->atomClipboard, &ws->atomTargets,  &ws->atomXclipOut, &ws->atomTextPlain,
                    &ws->atomUtf8String, &ws->atomImagePng, &ws->atomUriList, &ws->atomIncr};
    const char *clipNames[] = {"PRIMARY",     "CLIPBOARD", "TARGETS",       "XCLIP_OUT", "text/plain",
                               "UTF8_STRING", "image/png", "text/uri-list", "INCR"};
    for (int i = 0; i < 9; i++) *clip[i] = XInternAtom(dpy, clipNames[i], False);
    // With the protocol registered, a close request arrives as a ClientMessage that the program
    // can answer or ignore, instead of the window manager cutting the connection.
    if (ws->atomDeleteWindow) XSetWMProtocols(dpy, ws->window, &ws->atomDeleteWindow, 1);
}

// The context is created on the window itself because X ties it to a drawable's depth, so the
// window must exist already. XCreateGC reads only the values whose bit is in the mask; a field set
// without its bit has no effect.
void MakeGraphicsContext(vlWindowState *ws, bool argb) {
    XGCValues values{};
    values.function = GXcopy;
    values.fill_style = FillSolid;
    values.graphics_exposures = False;
    unsigned long mask = GCFunction | GCFillStyle | GCGraphicsExposures;
    if (argb) {
        values.plane_mask = AllPlanes;
        values.foreground = 0;
        values.background = 0;
        values.clip_mask = None;
        mask |= GCPlaneMask | GCForeground | GCBackground | GCClipMask;
    } else {
        // An ordinary window takes its colours from the screen's default context, while an alpha
        // window starts with 0, fully transparent black.
        GC screenGc = DefaultGC(ws->xDisplay, ws->screen);
        XGCValues screen{};
        XGetGCValues(ws->xDisplay, screenGc, GCForeground | GCBackground, &screen);
        values.foreground = screen.foreground;
        values.background = screen.background;
        mask |= GCForeground | GCBackground;
    }
    ws->gc = XCreateGC(ws->xDisplay, ws->window, mask, &values);
}

// Step 15: map, shown with or without taking the focus.
void MapAndWait(vlWindowState *ws, bool activate) {
    Display *dpy = ws->xDisplay;
    if (activate) {
        XMapRaised(dpy, ws->window);
        WaitForMapNotify(dpy, ws->window);
        return;
    }
    XWMHints *hints = XAllocWMHints();
    if (!hints) {
        XMapWindow(dpy, ws->window);
        WaitForMapNotify(dpy, ws->window);
        return;
    }
    hints->flags = InputHint;
    // While the hint says the window takes no input, a window manager that honours it leaves the
    // focus where it is on mapping. The hint must go back to True only after the wait, or the
    // window could still get the focus as it appears.
    hints->input = False;
    XSetWMHints(dpy, ws->window, hints);
    XMapWindow(dpy, ws->window);
    WaitForMapNotify(dpy, ws->window);
    hints->input = True;
    XSetWMHints(dpy, ws->window, hints);
    XFree(hints);
}

// Step 18: the pointer and keyboard grab of a switched screen mode.
void GrabForFullScreen(vlDisplay *display, vlWindowState *ws) {
    ws->pointerGrabbed = 0;
    // Needs both a switched screen mode and a display that is not private. Otherwise nothing is
    // grabbed and grabs held by other displays stay as they are.
    if (!gScreenModeSwitched || IsPrivate(display)) return;
    vlDisplay *first = nullptr;
    int32_t count = 0;
    for (vlDisplay *d = gDisplayList; d; d = reinterpret_cast<vlDisplay *>(d->header.next)) {
        // The display being opened is counted whatever its windowState says, as it may not be
        // marked open at this point.
        if (IsPrivate(d) || (d->windowState != DISPSTATE_OPEN && d != display)) continue;
        if (!first) first = d;
        count++;
    }
    if (count == 1 && first == display) {
        // Only a grab the server granted counts.
        ws->pointerGrabbed = GrabWindowInput(ws);
        return;
    }
    // With a second ordinary display the grab would keep input from reaching it normally, so an
    // existing grab is given up. A client holds at most one pointer and one keyboard grab, so the
    // first holder found ends the search.
    for (vlDisplay *d = gDisplayList; d; d = reinterpret_cast<vlDisplay *>(d->header.next)) {
        if (!d->window || !d->window->pointerGrabbed) continue;
        XUngrabPointer(ws->xDisplay, CurrentTime);
        XUngrabKeyboard(ws->xDisplay, CurrentTime);
        d->window->pointerGrabbed = 0;
        break;
    }
}

// Step 20: the refresh rate of the current mode.
void ReadRefreshRate(Display *dpy, int32_t screen) {
    if (!gXvidmode.complete) return;
    // The extension is queried until it succeeds once; later calls skip that round trip.
    if (!gVidModeQueried) {
        int eventBase = 0, errorBase = 0;
        if (!gXvidmode.XF86VidModeQueryExtension(dpy, &eventBase, &errorBase)) return;
        gVidModeQueried = 1;
    }
    int count = 0;
    XF86VidModeModeInfo **modes = nullptr;
    // The first mode line is the one in use. On a failure or an empty list, gDefaultRefreshRate
    // keeps its value.
    if (!gXvidmode.XF86VidModeGetAllModeLines(dpy, screen, &count, &modes) || !modes) return;
    if (count > 0)
        gDefaultRefreshRate =
            RefreshRateOf(static_cast<int32_t>(modes[0]->dotclock), modes[0]->htotal, modes[0]->vtotal, gDefaultRefreshRate);
    XFree(modes);
}

}  // namespace

// The window must be viewable, or the server refuses the grab. The result is 1 or 0 for the
// pointer alone; the keyboard's outcome does not enter into it. Owner events are on, so the
// program's own windows still get their events as usual.
int32_t GrabWindowInput(vlWindowState *ws) {
    const int pointer = XGrabPointer(ws->xDisplay, ws->window, True,
                                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ButtonMotionMask,
                                     GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    XGrabKeyboard(ws->xDisplay, ws->window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    return pointer == GrabSuccess ? 1 : 0;
}

int32_t AllocWindowState(vlVmState *, vlDisplay *display) {
    display->window = static_cast<vlWindowState *>(AllocMemory(sizeof(vlWindowState), 1));
    return display->window ? 0 : ERR_MEM;
}

// Frees only the record. CloseDisplayWindow must come first, since the window, the graphics
// context and the shape are reachable only through it.
void FreeWindowState(vlDisplay *display) {
    if (!display || !display->window) return;
    FreeMemory(display->window);
    display->window = nullptr;
}

int32_t RefreshRateOf(int32_t dotClockKHz, int32_t htotal, int32_t vtotal, int32_t fallback) {
    if (dotClockKHz <= 0 || htotal <= 0 || vtotal <= 0) return fallback;
    // Pixels per second divided by pixels per frame, blanking included: 148500 kHz with totals of
    // 2200 x 1125 gives 148500000 / 2475000 = 60. Working in double keeps the products from
    // overflowing 32 bits.
    double rate = static_cast<double>(dotClockKHz) * 1000.0 / (static_cast<double>(htotal) * vtotal);
    // Rounds to the nearest whole rate: 59.94 becomes 5994 + 50 = 6044, then 60, while 59.4
    // becomes 5990, then 59.
    return static_cast<int32_t>(static_cast<int64_t>(rate * 100.0 + 50.0) / 100);
}

// AllocWindowState must have run before. Returns 0 or an error code, and the error returns all
// come before the window is created, with xDisplay null again if it had been set. From then on the
// order matters: properties and hints before mapping, the atoms before the clipboard selection,
// the grab after mapping.
int32_t OpenDisplayWindow(vlDisplay *display, int32_t activate, const vlMask *mask, const vlAlphaChannel *alpha) {
    if (!gXDisplay) return ERR_XDISPLAY;
    vlWindowState *ws = display->window;
    if (!ws) return ERR_MEM;
    // 1.
    ws->xDisplay = gXDisplay;
    ws->screen = gXScreen;
    ws->rootWindow = gRootWindow;
    // 2.
    bool argb = alpha != nullptr;
    if (argb) {
        if (!gArgbVisual || !gArgbColormap) {
            ws->xDisplay = nullptr;
            return ERR_NOARGBVISUAL;
        }
        ws->visual = gArgbVisual;
        ws->depth = 32;
    } else {
        ws->visual = DefaultVisual(gXDisplay, gXScreen);
        ws->depth = gDefaultDepth;
    }
    ws->xfixesSelectionEvent = gXfixesEventBase;
    // 3.
    if (mask || alpha) {
        int32_t e = BuildShape(display, ws, mask, alpha);
        if (e) {
            FreeShapeAndCopies(ws);
            ws->xDisplay = nullptr;
            return e;
        }
    }
    // 4.
    Display *dpy = gXDisplay;
    Atom xdndAware = XInternAtom(dpy, "XdndAware", False);
    Atom wmIcon = XInternAtom(dpy, "_NET_WM_ICON", False);
    XSetWindowAttributes attributes{};
    // The map wait depends on this: without StructureNotifyMask no MapNotify would be sent, and
    // each opening would take the full 2 s.
    attributes.event_mask = StructureNotifyMask;
    unsigned long valueMask = CWEventMask;
    // A window whose visual or depth differs from its parent's needs its own colormap and border
    // pixel. The defaults are copied from the parent and would end in a BadMatch error.
    if (argb) {
        attributes.background_pixel = 0;
        attributes.border_pixel = 0;
        attributes.colormap = gArgbColormap;
        valueMask |= CWBackPixel | CWBorderPixel | CWColormap;
    }
    // X rejects a window of zero width or height with BadValue, so an empty display gets a window
    // of one pixel.
    int32_t width = display->width > 0 ? display->width : 1;
    int32_t height = display->height > 0 ? display->height : 1;
    ws->window = XCreateWindow(dpy, gRootWindow, display->x, display->y, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 0, ws->depth, InputOutput, ws->visual, valueMask,
                               &attributes);
    // 5.
    long version = 5;
    SetLongProperty(dpy, ws->window, xdndAware, XA_ATOM, &version, 1);
    SetLongProperty(dpy, ws->window, wmIcon, XA_CARDINAL, WindowIconValues(), VL_WINDOW_ICON_VALUES);
    // 6.
    if ((display->flags & DISPF_BORDERLESS) && display->width == gScreenWidth && display->height == gScreenHeight) {
        long state = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False));
        SetLongProperty(dpy, ws->window, XInternAtom(dpy, "_NET_WM_STATE", False), XA_ATOM, &state, 1);
    }
    // 7.
    XStoreName(dpy, ws->window, display->title);
    // 8.
    for (vlDisplay *d = gDisplayList; d; d = reinterpret_cast<vlDisplay *>(d->header.next)) {
        // Only the first other display with private1 set is considered. If it is not open, the
        // hint is left out and the search ends all the same.
        if (d == display || !d->private1) continue;
        if (IsOpen(d)) XSetTransientForHint(dpy, ws->window, d->window->window);
        break;
    }
    // 9, 10.
    SetSizeHints(display, dpy, ws->window, (display->flags & DISPF_SIZEABLE) != 0);
    SetMotifHints(dpy, ws->window, display->flags);
    // 11.
    if (ws->shapeRegion) {
        gXfixes.XFixesSetWindowShapeRegion(dpy, ws->window, ShapeBounding, 0, 0, ws->shapeRegion);
        // The input shape follows the visible one, so clicks outside it go to whatever lies
        // beneath.
        gXfixes.XFixesSetWindowShapeRegion(dpy, ws->window, ShapeInput, 0, 0, ws->shapeRegion);
    }
    // 12, 13, 14.
    InternWindowAtoms(ws);
    MakeGraphicsContext(ws, argb);
    XMoveWindow(dpy, ws->window, display->x, display->y);
    // 15, 16.
    MapAndWait(ws, activate != 0);
    GetFrameExtents(dpy, ws->window, &display->borderLeft, &display->borderTop, &display->borderWidth,
                    &display->borderHeight);
    // 17.
    XSelectInput(dpy, ws->window,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                     LeaveWindowMask | PointerMotionMask | ButtonMotionMask | ExposureMask | StructureNotifyMask |
                     FocusChangeMask | PropertyChangeMask | OwnerGrabButtonMask);
    if (gXfixes.complete)
        gXfixes.XFixesSelectSelectionInput(dpy, ws->window, ws->atomClipboard,
                                           XFixesSetSelectionOwnerNotifyMask |
                                               XFixesSelectionWindowDestroyNotifyMask |
                                               XFixesSelectionClientCloseNotifyMask);
    // 18, 19.
    GrabForFullScreen(display, ws);
    ws->offerType = 0;
    ClearModifierFlags(ws);
    memset(ws->pressedCodes, 0, sizeof ws->pressedCodes);
    // 20, 21.
    ReadRefreshRate(dpy, ws->screen);
    ws->lastFrameTime = Now();
    // Must follow ReadRefreshRate, so that a limit not set explicitly follows the rate just read.
    if (!gFrameRateExplicit) gFrameRateLimit = gDefaultRefreshRate;
    // 22.
    ResetDisplayInput(display);
    ws->dragging = ws->sizing = 0;
    XFlush(dpy);
    return 0;
}

// Does nothing on a display that is not open, so a second call is harmless. The record stays
// allocated and can be opened again. xDisplay is cleared last because the releases before it still
// need the connection.
void CloseDisplayWindow(vlDisplay *display) {
    if (!IsOpen(display)) return;
    vlWindowState *ws = display->window;
    Display *dpy = ws->xDisplay;
    if (ws->pointerGrabbed) {
        XUngrabPointer(dpy, CurrentTime);
        XUngrabKeyboard(dpy, CurrentTime);
        ws->pointerGrabbed = 0;
    }
    XUnmapWindow(dpy, ws->window);
    XDestroyWindow(dpy, ws->window);
    ws->window = 0;
    if (ws->gc) XFreeGC(dpy, ws->gc);
    ws->gc = nullptr;
    FreeShapeAndCopies(ws);
    ReleaseWindowClipboard(ws);
    XFlush(dpy);
    ws->xDisplay = nullptr;
}

void ResizeDisplayWindow(vlDisplay *display) {
    if (!IsOpen(display)) return;
    vlWindowState *ws = display->window;
    // The old hints pin the old size through equal minimum and maximum, and a window manager could
    // refuse the new one. They are therefore renewed before the resize request.
    if (!(display->flags & DISPF_SIZEABLE)) SetSizeHints(display, ws->xDisplay, ws->window, false);
    XMoveResizeWindow(ws->xDisplay, ws->window, display->x, display->y,
                      static_cast<unsigned>(display->width > 0 ? display->width : 1),
                      static_cast<unsigned>(display->height > 0 ? display->height : 1));
    XFlush(ws->xDisplay);
}

void RepositionWindow(vlDisplay *display) {
    if (!IsOpen(display)) return;
    XMoveWindow(display->window->xDisplay, display->window->window, display->x, display->y);
    XFlush(display->window->xDisplay);
}

void SetWindowTitle(vlDisplay *display) {
    if (!IsOpen(display)) return;
    XStoreName(display->window->xDisplay, display->window->window, display->title);
    XFlush(display->window->xDisplay);
}

// Moves only the keyboard focus; it neither maps nor raises the window.
void ActivateWindow(vlDisplay *display) {
    if (!IsOpen(display)) return;
    XSetInputFocus(display->window->xDisplay, display->window->window, RevertToNone, CurrentTime);
    XFlush(display->window->xDisplay);
}

// A flag of 1 iconifies; other values bring the window back, raise it and focus it. Nothing
// happens while the screen mode is switched, and the result is 0 in every case.
int32_t IconifyWindow(vlDisplay *display, int32_t flag) {
    if (gScreenModeSwitched || !IsOpen(display)) return 0;
    vlWindowState *ws = display->window;
    Display *dpy = ws->xDisplay;
    if (flag == 1) {
        XIconifyWindow(dpy, ws->window, ws->screen);
        XFlush(dpy);
        return 0;
    }
    // Asked before the map request, because a window already mapped sends no MapNotify and waiting
    // for one would cost 2 s. The wait itself is needed since focusing a window that is not
    // viewable raises BadMatch.
    bool mapped = IsMapped(dpy, ws->window);
    XMapRaised(dpy, ws->window);
    if (!mapped) WaitForMapNotify(dpy, ws->window);
    XSetInputFocus(dpy, ws->window, RevertToNone, CurrentTime);
    XFlush(dpy);
    return 0;
}

// Fills the borders from the shared gFrameExtents without asking the server, so it also works
// before a window exists. OpenDisplayWindow overwrites them through GetFrameExtents once the
// window is mapped.
void GetWindowBorders(vlDisplay *display) {
    if (display->flags & DISPF_BORDERLESS) {
        display->borderLeft = display->borderTop = display->borderWidth = display->borderHeight = 0;
        return;
    }
    display->borderLeft = gFrameExtents[0];
    display->borderTop = gFrameExtents[1];
    display->borderWidth = gFrameExtents[2];
    display->borderHeight = gFrameExtents[3];
}

int32_t GetWindowScreenPosition(const vlDisplay *display, int32_t *x, int32_t *y) {
    const vlWindowState *ws = display ? display->window : nullptr;
    if (!ws || !ws->xDisplay || !ws->window) return 0;
    Window child;
    int tx = 0, ty = 0;
    // Translates the window's own origin into root coordinates, which gives the top left corner of
    // the content, not of the frame. On failure the result is 0 and *x and *y are left untouched.
    if (!XTranslateCoordinates(ws->xDisplay, ws->window, ws->rootWindow, 0, 0, &tx, &ty, &child)) return 0;
    *x = tx;
    *y = ty;
    return 1;
}

uint32_t GetQualifiers(vlDisplay *display) {
    // The top bit is set in each result, even without a window. Left shift with right control, for
    // example, gives 0x80810000.
    uint32_t q = 0x80000000u;
    if (!display || !display->window) return q;
    const vlWindowState *ws = display->window;
    if (ws->shiftLeft) q |= 0x10000;
    if (ws->shiftRight) q |= 0x20000;
    if (ws->altLeft) q |= 0x40000;
    if (ws->altRight) q |= 0x80000;
    if (ws->superLeft) q |= 0x100000;
    if (ws->superRight) q |= 0x200000;
    if (ws->ctrlLeft) q |= 0x400000;
    if (ws->ctrlRight) q |= 0x800000;
    return q;
}

void LimitFrameRate(vlVmState *, vlDisplay *display) {
    if (!display || !display->window) return;
    vlWindowState *ws = display->window;
    vlTimeval now = Now();
    // A limit of 0 or less means no limit.
    if (gFrameRateLimit > 0) {
        int64_t period = 1000000 / gFrameRateLimit;
        int64_t seconds = static_cast<int64_t>(now.seconds) - ws->lastFrameTime.seconds;
        int64_t micros = static_cast<int64_t>(now.microseconds) - ws->lastFrameTime.microseconds;
        // Borrows a second: from 10.995000 to 11.003000 the differences are 1 and -992000, which
        // become 0 s and 8000 microseconds. At a limit of 60 the period is 16666, so the sleep is
        // 8666.
        if (micros < 0) {
            micros += 1000000;
            seconds -= 1;
        }
        // A gap of a second or more needs no wait, and a clock that was set back gives negative
        // seconds and skips it too, so the sleep is never longer than one period.
        if (seconds == 0 && micros < period) {
            usleep(static_cast<useconds_t>(period - micros));
            now = Now();
        }
    }
    // Stores the time after the sleep, so the next period is counted from the moment this frame
    // was let through.
    ws->lastFrameTime = now;
}
