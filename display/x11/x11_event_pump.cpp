/*
 * Drains the X connection and turns X events into the display library's posted events, into state
 * kept in the display and its window state, and into answers to the clipboard and drag-and-drop
 * protocols. PumpXEvents first resets the per-pump fields of each window, then passes queued
 * events to HandleEvent, which finds the display by window and hands the event to a handler.
 * Redraws, resizes, mode switches and close requests are mostly just noted in the window state by
 * the handlers; FinishDisplay carries them out after the event loop, so a burst of events costs
 * one refresh or resize. Dragging, sizing and a pending resize outlive a pump, because the user
 * may hold the button across many of them. A result of 1 from any step also sets gStopFlag.
 */
#include "display/x11/x11_event_pump.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <cstring>
#include <ctime>

#include "base/run_globals.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_seams.h"
#include "display/x11/key_map.h"
#include "display/x11/selection_data.h"
#include "display/x11/x11_clipboard.h"
#include "display/x11/x11_window.h"
#include "libs/event/event_handlers.h"
#include "libs/event/event_queue.h"
#include "platform/linux/event_pump.h"
#include "platform/linux/joystick.h"
#include "platform/linux/optional_libs_x11.h"
#include "platform/linux/time_locale.h"
#include "platform/linux/wakeup.h"
#include "platform/linux/x11_platform.h"

namespace {

// The pump stops reading after this long with events still pending.
constexpr int64_t kPumpBudgetUs = 50000;

// A zone or move pointer is shown over a borderless window's regions.
bool gZoneCursorShown = false;

// The monotonic clock does not jump when the system time is set, so differences between two calls
// hold. The cast comes before the multiplication to keep it in 64 bits: 2 s and 500000 ns give
// 2000500.
int64_t MonotonicUs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// A display may be in the list without a window state or without an X window. Handlers use
// d->window unchecked and rely on this test having been made for them.
bool IsOpen(const vlDisplay *d) { return d->window && d->window->xDisplay && d->window->window; }

// Walks the display list and compares X window ids. Events can still be queued for a window that
// is already gone; for these the result is nullptr and HandleEvent drops them.
vlDisplay *DisplayOfWindow(Window w) {
    for (vlDisplay *d = gDisplayList; d; d = NextDisplay(d))
        if (IsOpen(d) && d->window->window == w) return d;
    return nullptr;
}

// The right and bottom limits lie outside: a region at x 10 with width 5 holds 10 to 14, and one
// of width 0 holds nothing.
bool Inside(const vlDisplayRegion &r, int32_t x, int32_t y) {
    return x >= r.x && y >= r.y && x - r.x < r.width && y - r.y < r.height;
}

bool InDragRegion(const vlDisplay *d, int32_t x, int32_t y) {
    for (int32_t i = 0; i < d->dragRegionCount && i < VL_DISPLAY_REGIONS; i++)
        if (Inside(d->dragRegions[i], x, y)) return true;
    return false;
}

// The first size region that holds the point and lies on an edge: its
// zone, offsets in `offsets`; ZONE_NONE when there is none.
int32_t SizeZoneAt(const vlDisplay *d, int32_t x, int32_t y, int32_t offsets[2]) {
    // The count is bounded by the array size as well, as in InDragRegion.
    for (int32_t i = 0; i < d->sizeRegionCount && i < VL_DISPLAY_REGIONS; i++) {
        if (!Inside(d->sizeRegions[i], x, y)) continue;
        // The region is tested against the window's edges, the point just supplies the offsets. A
        // region that touches no edge gives ZONE_NONE, leaves the offsets alone, and the search
        // goes on with the next one.
        const int32_t zone = HitTestWindowZone(d, x, y, &d->sizeRegions[i], offsets);
        if (zone != ZONE_NONE) return zone;
    }
    return ZONE_NONE;
}

// Asks the server instead of reading d->leftButton, which OnButton does not update while the
// window is dragged or sized. A failed query (the pointer is on another screen) counts as
// released, so a pending resize can finish.
bool PointerButton1Held(const vlWindowState *ws) {
    Window root, child;
    int rx, ry, wx, wy;
    unsigned int mask = 0;
    if (!XQueryPointer(ws->xDisplay, ws->rootWindow, &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
    return (mask & Button1Mask) != 0;
}

// Ends a drop towards its source, which waits for this message before it lets go of the data.
// OnXdndDrop must have stored dropSource; the action is given as copy when accepted and as None
// when refused.
void SendXdndFinished(vlWindowState *ws, int32_t accepted) {
    if (!ws->dropSource) return;
    XEvent reply{};
    reply.xclient.type = ClientMessage;
    reply.xclient.display = ws->xDisplay;
    reply.xclient.window = ws->dropSource;
    reply.xclient.message_type = ws->atomXdndFinished;
    reply.xclient.format = 32;
    reply.xclient.data.l[0] = static_cast<long>(ws->window);
    reply.xclient.data.l[1] = accepted;
    reply.xclient.data.l[2] = accepted ? static_cast<long>(ws->atomXdndActionCopy) : 0;
    // With an empty event mask the server delivers the message to the client that created the
    // window, whatever events that client selected.
    XSendEvent(ws->xDisplay, ws->dropSource, False, NoEventMask, &reply);
    XFlush(ws->xDisplay);
}

// ---- Keys ------------------------------------------------------------------

void OnKey(vlDisplay *d, XKeyEvent *event, int32_t down, int32_t *result) {
    vlWindowState *ws = d->window;
    char text[10];
    KeySym keysym = NoSymbol;
    // Just the keysym is wanted; the text is not used.
    XLookupString(event, text, sizeof text, &keysym, nullptr);
    // Modifier keys end here: they set or clear their flag and post no EVT_KEY.
    if (int32_t *flag = ModifierFlag(ws, keysym)) {
        *flag = down;
        return;
    }
    // A release posts what its key's press posted: Shift released between
    // them turns "a" into "A", and 97 would stay down for ever.
    const uint32_t keycode = event->keycode & 0xFF;
    int32_t code;
    if (down) {
        code = KeysymToKeyCode(keysym);
        // Stored plus one, so that 0 can mean "no press seen": code 97 is kept as 98 and the
        // release reads 97 again. A code of -1 is stored as 0 and leaves no entry.
        ws->pressedCodes[keycode] = static_cast<int16_t>(code + 1);
    } else if (ws->pressedCodes[keycode] != 0) {
        code = ws->pressedCodes[keycode] - 1;
        ws->pressedCodes[keycode] = 0;
    } else {
        // The release of a key whose press this window did not record, for example one pressed
        // while another window had the focus.
        code = KeysymToKeyCode(keysym);
    }
    // The flags follow the modifier keys this window saw; the server's
    // state says whether they are still held.
    const bool alt = (ws->altLeft || ws->altRight) && (event->state & Mod1Mask);
    const bool control = (ws->ctrlLeft || ws->ctrlRight) && (event->state & ControlMask);
    // Alt+Return acts on the release and is just noted: the switch closes and reopens windows, so
    // it waits for FinishDisplay. 1 asks for the switched mode, 0 for the way back, and -1 means
    // no request.
    if (!down && code == KEYCODE_RETURN && alt && IsOnlyDisplay(d) && !(d->flags & DISPF_NOMODESWITCH) &&
        !d->requesterOpen)
        ws->modeSwitchRequest = gScreenModeSwitched ? 0 : 1;
    // Ctrl+C stops the run through the result, yet the key is still posted below like any other.
    if (control && keysym == XK_c && gCtrlCBreak == 1) *result = 1;
    // Keys without a code stop here; a negative code must not index keyStates.
    if (code < 0) return;
    ws->lastKey = code;
    d->keyStates[code] = static_cast<uint8_t>(down);
    PostEvent(d, EVT_KEY, down, 0, code, nullptr);
}

// ---- Buttons and motion ------------------------------------------------

void StartSizing(vlDisplay *d, int32_t zone, const int32_t offsets[2]) {
    // Records where the sizing began. FollowPointer computes every new frame from these values, so
    // rounding or lag in earlier steps does not add up.
    vlWindowState *ws = d->window;
    ws->sizing = 1;
    ws->sizeZone = zone;
    ws->zoneOffsetX = offsets[0];
    ws->zoneOffsetY = offsets[1];
    // All four edges are inclusive: x 100 with width 200 gives a right edge of 299.
    ws->sizeLeft = d->x;
    ws->sizeTop = d->y;
    ws->sizeRight = d->x + d->width - 1;
    ws->sizeBottom = d->y + d->height - 1;
    // Set at once, so that OnConfigure just notes sizes and posts no move events during the
    // sizing, and FinishDisplay applies the last size when button 1 is up.
    ws->resizePending = 1;
    // The size the display keeps when the pointer does not move.
    ws->newWidth = d->width;
    ws->newHeight = d->height;
    // A growing shaped window is not clipped to its old shape.
    if (ws->shapeRegion && gXfixes.complete) {
        // One rectangle larger than the window stands for "no shape". It replaces both the visible
        // outline and the input area, and the region can be destroyed right after, because the
        // server copies it into the window's shape.
        XRectangle whole{0, 0, 16000, 16000};
        XserverRegion region = gXfixes.XFixesCreateRegion(ws->xDisplay, &whole, 1);
        gXfixes.XFixesSetWindowShapeRegion(ws->xDisplay, ws->window, ShapeBounding, 0, 0, region);
        gXfixes.XFixesSetWindowShapeRegion(ws->xDisplay, ws->window, ShapeInput, 0, 0, region);
        gXfixes.XFixesDestroyRegion(ws->xDisplay, region);
    }
}

void OnButton(vlDisplay *d, const XButtonEvent *event, int32_t down) {
    vlWindowState *ws = d->window;
    // The grab keeps motion and the release coming to this window when the pointer leaves it.
    // While pointerGrabbed is set the grab is left alone; otherwise the first release of a button
    // would end it.
    if (!ws->pointerGrabbed) {
        if (down)
            XGrabPointer(ws->xDisplay, ws->window, False,
                         ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ButtonMotionMask, GrabModeAsync,
                         GrabModeAsync, None, None, CurrentTime);
        else
            XUngrabPointer(ws->xDisplay, CurrentTime);
    }
    const int32_t x = event->x, y = event->y;
    // Borderless windows have no frame to move or size them by, so regions take its place. A drag
    // region wins over a size region at the same point; DISPF_FIXED rules out moving but not
    // sizing.
    if (event->button == Button1 && down && (d->flags & DISPF_BORDERLESS)) {
        // Root coordinates, since window coordinates would shift as the window moves under the
        // pointer.
        ws->pressRootX = event->x_root;
        ws->pressRootY = event->y_root;
        int32_t offsets[2] = {0, 0};
        int32_t zone = ZONE_NONE;
        if (!(d->flags & DISPF_FIXED) && InDragRegion(d, x, y)) {
            ws->dragging = 1;
            ws->dragStartX = d->x;
            ws->dragStartY = d->y;
        } else if ((d->flags & DISPF_SIZEABLE) && (zone = SizeZoneAt(d, x, y, offsets)) != ZONE_NONE) {
            StartSizing(d, zone, offsets);
        }
    }
    // The release that ends a drag is not passed on as a mouse event, just as its press was not.
    if (event->button == Button1 && !down && ws->dragging) {
        ws->dragging = 0;
        ws->redrawPending = 1;
        return;
    }
    // This also swallows the press that has just started a drag or sizing. A sizing is not ended
    // here: FinishDisplay does that, so its button release is still held back.
    if (ws->dragging || ws->sizing) return;
    switch (event->button) {
    case Button1:
        d->leftButton = down;
        if (down) ws->leftPressed = 1;
        PostEvent(d, EVT_LEFTMOUSE, x, y, down, nullptr);
        break;
    case Button2:
        d->middleButton = down;
        PostEvent(d, EVT_MIDMOUSE, x, y, down, nullptr);
        break;
    case Button3:
        d->rightButton = down;
        PostEvent(d, EVT_RIGHTMOUSE, x, y, down, nullptr);
        break;
    // X reports each wheel step as a press and a release of button 4 or 5. Posting on the press
    // alone gives one event per step.
    case Button4:
        if (down) PostEvent(d, EVT_WHEELUP, x, y, 0, nullptr);
        break;
    case Button5:
        if (down) PostEvent(d, EVT_WHEELDOWN, x, y, 0, nullptr);
        break;
    default:
        break;
    }
}

void FollowPointer(vlDisplay *d) {
    vlWindowState *ws = d->window;
    Display *dpy = ws->xDisplay;
    XEvent skipped;
    // Queued motion is thrown away and the present position asked for instead, so the window does
    // not trail behind the pointer through old positions.
    while (XCheckTypedEvent(dpy, MotionNotify, &skipped)) {
    }
    Window root, child;
    int px = 0, py = 0, wx, wy;
    unsigned int mask;
    if (!XQueryPointer(dpy, ws->rootWindow, &root, &child, &px, &py, &wx, &wy, &mask)) return;
    if (ws->dragging) {
        // The window's start plus the pointer's travel: a window at 100, pressed at root 150 with
        // the pointer now at 170, moves to 120.
        XMoveWindow(dpy, ws->window, px + ws->dragStartX - ws->pressRootX, py + ws->dragStartY - ws->pressRootY);
        return;
    }
    // Begins with the recorded edges; the zone decides which of them follow the pointer. A corner
    // moves two edges, a side one, and the others stay where they were.
    int32_t left = ws->sizeLeft, top = ws->sizeTop, right = ws->sizeRight, bottom = ws->sizeBottom;
    const int32_t zone = ws->sizeZone;
    // The offset taken at the press keeps the edge at the same distance from the pointer, so it
    // does not jump when the sizing starts.
    if (zone == ZONE_TOPLEFT || zone == ZONE_BOTTOMLEFT || zone == ZONE_LEFT) left = px - ws->zoneOffsetX;
    if (zone == ZONE_TOPRIGHT || zone == ZONE_BOTTOMRIGHT || zone == ZONE_RIGHT) right = px + ws->zoneOffsetX;
    if (zone == ZONE_TOPLEFT || zone == ZONE_TOPRIGHT || zone == ZONE_TOP) top = py - ws->zoneOffsetY;
    if (zone == ZONE_BOTTOMLEFT || zone == ZONE_BOTTOMRIGHT || zone == ZONE_BOTTOM) bottom = py + ws->zoneOffsetY;
    // An edge pulled past its opposite swaps with it. With left at 350 and right at 299, x becomes
    // 299 and the width 350 + 1 - 299 = 52.
    const int32_t x = left < right ? left : right, y = top < bottom ? top : bottom;
    int32_t width = (left > right ? left : right) + 1 - x, height = (top > bottom ? top : bottom) + 1 - y;
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    XMoveResizeWindow(dpy, ws->window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void OnMotion(vlDisplay *d, const XMotionEvent *event) {
    vlWindowState *ws = d->window;
    d->mouseMoved = 1;
    GetTimeval(&d->lastMoveTime);
    if (ws->dragging || ws->sizing) {
        FollowPointer(d);
        return;
    }
    if (!(d->flags & DISPF_BORDERLESS)) return;
    // Remembers the previous state so that the script's pointer is restored once, on leaving a
    // zone, and not with every motion event.
    const bool shownBefore = gZoneCursorShown;
    gZoneCursorShown = false;
    int32_t offsets[2] = {0, 0};
    int32_t zone = ZONE_NONE;
    if (!(d->flags & DISPF_FIXED) && InDragRegion(d, event->x, event->y)) {
        XDefineCursor(ws->xDisplay, ws->window, gMoveCursor);
        gZoneCursorShown = true;
    } else if ((d->flags & DISPF_SIZEABLE) && (zone = SizeZoneAt(d, event->x, event->y, offsets)) != ZONE_NONE) {
        // The zone is the index into the cursors; ZONE_NONE does not get here.
        XDefineCursor(ws->xDisplay, ws->window, gEdgeCursors[zone]);
        gZoneCursorShown = true;
    }
    // Back to the pointer the script chose (none: the default).
    if (!gZoneCursorShown && shownBefore) RestoreWindowPointer(d);
}

// ---- Window state ------------------------------------------------------

void OnFocus(vlDisplay *d, const XFocusChangeEvent *event, bool in) {
    vlWindowState *ws = d->window;
    // A modifier released while another window had the focus sends this
    // window no release.
    ClearModifierFlags(ws);
    // Other modes come from keyboard grabs starting or ending. The modifier flags are cleared for
    // them too, but the script is told nothing.
    if (event->mode != NotifyNormal) return;
    if (in) {
        PostEvent(d, EVT_ACTIVEWINDOW, 0, 0, 0, nullptr);
        d->active = 1;
        return;
    }
    PostEvent(d, EVT_INACTIVEWINDOW, 0, 0, 0, nullptr);
    d->active = 0;
    // Keys held now will send their releases to another window, so they are marked as up here.
    // Their recorded presses go as well, or a later release could post an outdated code.
    memset(d->keyStates, 0, sizeof d->keyStates);
    memset(ws->pressedCodes, 0, sizeof ws->pressedCodes);
}

void OnConfigure(vlDisplay *d, const XConfigureEvent *event) {
    vlWindowState *ws = d->window;
    // The position on the root window: a window manager's synthetic event
    // gives it; a real event of a reframed window is relative to the frame.
    int rootX = event->x, rootY = event->y;
    if (!event->send_event) {
        Window child;
        int tx, ty;
        if (XTranslateCoordinates(ws->xDisplay, ws->window, ws->rootWindow, 0, 0, &tx, &ty, &child)) {
            rootX = tx;
            rootY = ty;
        }
    }
    // The window's own origin lies inside the frame: a root position of 104 with a left border of
    // 4 gives 100.
    d->x = rootX - d->borderLeft;
    d->y = rootY - d->borderTop;
    // Kept even when a resize is already pending, so the last size reported is the one applied.
    ws->newWidth = event->width;
    ws->newHeight = event->height;
    if (ws->resizePending) return;
    // An unchanged size means the window just moved. A new size waits for FinishDisplay, which
    // posts EVT_SIZEWINDOW.
    if (event->width == d->width && event->height == d->height) PostEvent(d, EVT_MOVEWINDOW, 0, 0, 0, nullptr);
    else ws->resizePending = 1;
}

// ---- Drag and drop -----------------------------------------------------

void OnXdndEnter(vlWindowState *ws, const XClientMessageEvent *event) {
    // Forgets the type of an earlier drag; None makes the later position and drop messages be
    // refused.
    ws->dropType = None;
    const long *l = event->data.l;
    // Bit 0 says that the source offers more than three types and lists them in a property on its
    // own window. Otherwise up to three types are in the message itself, in l[2] to l[4].
    if (l[1] & 1) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        // The list is read without deleting it, as it belongs to the source.
        if (XGetWindowProperty(ws->xDisplay, static_cast<Window>(l[0]), ws->atomXdndTypeList, 0, VL_DROP_TYPE_LIMIT,
                               False, XA_ATOM, &type, &format, &items, &after, &data) == Success) {
            if (AtomListHas(type, format, items, data, XA_ATOM, ws->atomUriList)) ws->dropType = ws->atomUriList;
        }
        if (data) XFree(data);
        return;
    }
    for (int i = 2; i <= 4; i++)
        if (static_cast<Atom>(l[i]) == ws->atomUriList) ws->dropType = ws->atomUriList;
}

void OnXdndPosition(vlDisplay *d, const XClientMessageEvent *event) {
    vlWindowState *ws = d->window;
    const Window source = static_cast<Window>(event->data.l[0]);
    // Files are accepted when the script has a drop handler and the source offers a URI list. Both
    // are tested again at the drop, as the handler may change in between.
    const bool accept = HandlerInstalled(d->handlers[DH_ONDROPFILE]) && ws->dropType != None;
    XEvent reply{};
    reply.xclient.type = ClientMessage;
    reply.xclient.display = ws->xDisplay;
    reply.xclient.window = source;
    reply.xclient.message_type = ws->atomXdndStatus;
    reply.xclient.format = 32;
    reply.xclient.data.l[0] = static_cast<long>(ws->window);
    // The source waits for this answer to its position message. The rectangle in l[2] and l[3]
    // stays empty, which asks it to keep sending positions.
    reply.xclient.data.l[1] = accept ? 1 : 0;
    reply.xclient.data.l[4] = accept ? static_cast<long>(ws->atomXdndActionCopy) : 0;
    XSendEvent(ws->xDisplay, source, False, NoEventMask, &reply);
    XFlush(ws->xDisplay);
}

void OnXdndDrop(vlDisplay *d, const XClientMessageEvent *event) {
    vlWindowState *ws = d->window;
    // Stored before anything else, because both the refusal below and the later OnDropData answer
    // through it.
    ws->dropSource = static_cast<Window>(event->data.l[0]);
    // A source that drops what the position's answer refused gets the same
    // answer again.
    if (ws->dropType == None || !HandlerInstalled(d->handlers[DH_ONDROPFILE])) {
        ws->dropType = None;
        SendXdndFinished(ws, 0);
        return;
    }
    // Asks the source to write the data into a property of this window. The reply is a
    // SelectionNotify that HandleEvent recognises by dropType, so the type must stay set until
    // then. The drop's own time stamp goes with the request.
    XConvertSelection(ws->xDisplay, ws->atomXdndSelection, ws->dropType, ws->atomPrimary, ws->window,
                      static_cast<Time>(event->data.l[2]));
    XFlush(ws->xDisplay);
}

void OnDropData(vlDisplay *d, const XSelectionEvent *event) {
    vlWindowState *ws = d->window;
    // Cleared first on all paths, so that a second notification for the same drop is not taken for
    // data.
    ws->dropType = None;
    // A refused conversion (the source went away) dropped nothing.
    if (event->property == None) {
        SendXdndFinished(ws, 0);
        return;
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    char *list = nullptr;
    // A read of length 0 fetches nothing but reports the byte count in `after`, which sizes the
    // real read.
    if (XGetWindowProperty(ws->xDisplay, ws->window, event->property, 0, 0, False, AnyPropertyType, &type, &format,
                           &items, &after, &data) == Success) {
        if (data) XFree(data);
        data = nullptr;
        // Lengths are in units of 4 bytes and the extra one covers the remainder: 10 bytes give 10
        // / 4 + 1 = 3 units. This read also deletes the property.
        if (XGetWindowProperty(ws->xDisplay, ws->window, event->property, 0, static_cast<long>(after / 4 + 1), True,
                               AnyPropertyType, &type, &format, &items, &after, &data) == Success)
            list = BuildDropList(data, format == 8 ? items : 0);
    }
    // Freed after the list has been built from it; the first read's buffer was freed and reset
    // above.
    if (data) XFree(data);
    if (list)
        PostEvent(d, EVT_DROPFILES, static_cast<int32_t>(QueryAttr(d, 6)), static_cast<int32_t>(QueryAttr(d, 7)), 0,
                  list);
    SendXdndFinished(ws, 1);
}

void OnClientMessage(vlDisplay *d, const XClientMessageEvent *event) {
    vlWindowState *ws = d->window;
    const Atom type = event->message_type;
    if (type == ws->atomXdndEnter) {
        OnXdndEnter(ws, event);
    } else if (type == ws->atomXdndPosition) {
        OnXdndPosition(d, event);
    } else if (type == ws->atomXdndLeave) {
        // Nothing to undo.
    } else if (type == ws->atomXdndDrop) {
        OnXdndDrop(d, event);
    } else if (ws->atomDeleteWindow && event->format == 32 &&
               static_cast<Atom>(event->data.l[0]) == ws->atomDeleteWindow) {
        // Closing is left to the script: the event is posted, and FinishDisplay turns the request
        // into a stop of the run when the display's closeWindowFlag is not set.
        PostEvent(d, EVT_CLOSEWINDOW, 0, 0, 0, nullptr);
        ws->closeRequested = 1;
    }
}

// ---- One event ---------------------------------------------------------

void HandleEvent(XEvent *event, int32_t *result) {
    // Not for one window: a changed keyboard map, a requestor's step in an
    // outgoing clipboard transfer.
    if (event->type == MappingNotify) {
        // Xlib keeps a copy of the keyboard map; without the refresh XLookupString would go on
        // using the old layout.
        XRefreshKeyboardMapping(&event->xmapping);
        return;
    }
    // Such events carry the requestor's window, mostly not one of the displays', so they are
    // offered to the transfers before the lookup below would drop them. Those that belong to no
    // transfer go on, as a read in progress may need them.
    if (event->type == PropertyNotify && HandleTransferProperty(&event->xproperty)) return;
    vlDisplay *d = DisplayOfWindow(event->xany.window);
    if (!d) return;
    vlWindowState *ws = d->window;
    // Extension events are numbered from a base known at run time, so this one cannot be a case of
    // the switch.
    if (gXfixes.complete && ws->xfixesSelectionEvent && event->type == ws->xfixesSelectionEvent + XFixesSelectionNotify) {
        if (HandlerInstalled(d->handlers[DH_CLIPBOARDCHANGE])) PostEvent(d, EVT_CLIPBOARDCHANGE, 0, 0, 0, nullptr);
        return;
    }
    switch (event->type) {
    case KeyPress:
    case KeyRelease:
        OnKey(d, &event->xkey, event->type == KeyPress ? 1 : 0, result);
        break;
    case ButtonPress:
    case ButtonRelease:
        OnButton(d, &event->xbutton, event->type == ButtonPress ? 1 : 0);
        break;
    case MotionNotify:
        OnMotion(d, &event->xmotion);
        break;
    case FocusIn:
    case FocusOut:
        OnFocus(d, &event->xfocus, event->type == FocusIn);
        break;
    case Expose:
        // A count above 0 announces further Expose events of the same series; the last one is
        // enough to trigger the work.
        if (event->xexpose.count != 0) break;
        // While the user still sizes the window, the exposed part is just filled; the full redraw
        // would show contents of the old size. The letterbox margins turn window into display
        // coordinates.
        if (ws->resizePending && PointerButton1Held(ws))
            FillWindowRect(d, event->xexpose.x - d->letterboxLeft, event->xexpose.y - d->letterboxTop,
                           event->xexpose.width, event->xexpose.height, 0);
        else
            ws->redrawPending = 1;
        break;
    case UnmapNotify:
        PostEvent(d, EVT_HIDEWINDOW, 0, 0, 0, nullptr);
        d->windowState = DISPSTATE_MINIMIZED;
        break;
    case MapNotify:
        PostEvent(d, EVT_SHOWWINDOW, 0, 0, 0, nullptr);
        d->windowState = DISPSTATE_OPEN;
        break;
    case ConfigureNotify:
        OnConfigure(d, &event->xconfigure);
        break;
    case PropertyNotify:
        // Just an incoming transfer in chunks is interested in property changes here.
        if (ws->incrActive) HandleSelectionNotify(ws, event);
        break;
    case SelectionClear:
        if (event->xselectionclear.selection == ws->atomClipboard) DropClipboardOffer(ws);
        break;
    case SelectionRequest:
        AnswerSelectionRequest(ws, &event->xselectionrequest);
        break;
    case SelectionNotify:
        // Clipboard reads and drops both end in a SelectionNotify and are told apart by the
        // selection's name. An answer nobody waits for any more matches neither branch and is
        // ignored.
        if (ws->requestPending && event->xselection.selection == ws->atomClipboard)
            HandleSelectionNotify(ws, event);
        else if (ws->dropType != None && event->xselection.target == ws->dropType &&
                 event->xselection.selection == ws->atomXdndSelection)
            OnDropData(d, &event->xselection);
        break;
    case ClientMessage:
        OnClientMessage(d, &event->xclient);
        break;
    default:
        break;
    }
}

// Step 5 for one display: what the events of this pump asked for.
void FinishDisplay(vlVmState *state, vlDisplay *d, int32_t *result) {
    vlWindowState *ws = d->window;
    // However many events asked for a redraw, the display is refreshed once per pump.
    if (ws->redrawPending) {
        RefreshDisplay(state, d, 2);
        ws->redrawPending = 0;
    }
    // A click whose press and release this pump both handled counts too.
    if ((d->leftButton || ws->leftPressed) && gLeftMouseQuit) *result = 1;
    if (ws->lastKey == KEYCODE_ESCAPE && gEscapeQuit) *result = 1;
    if (ws->modeSwitchRequest != -1) {
        // The request is taken out before the rebuild, so it cannot be carried out twice.
        const int32_t fullScreen = ws->modeSwitchRequest;
        ws->modeSwitchRequest = -1;
        RebuildDisplaysForMode(state, fullScreen, d->width, d->height);
        PostEvent(d, EVT_MODESWITCH, 0, 0, 0, nullptr);
    }
    // The display is resized when button 1 is up, once for a whole sizing and not at each step of
    // it. The script's event is posted first.
    if (ws->resizePending && ws->xDisplay && !PointerButton1Held(ws)) {
        PostEvent(d, EVT_SIZEWINDOW, 0, 0, 0, nullptr);
        ws->resizePending = 0;
        ws->sizing = 0;
        ResizeDisplay(state, d, KEEPPOSITION, KEEPPOSITION, ws->newWidth, ws->newHeight, 0, d->smoothScale, 0, 0);
    }
    // The close request was reset at the start of the pump, so it counts for this pump alone.
    if (ws->closeRequested && !d->closeWindowFlag) *result = 1;
}

}  // namespace

int32_t HitTestWindowZone(const vlDisplay *display, int32_t x, int32_t y, const vlDisplayRegion *region,
                          int32_t offsets[2]) {
    // Edges are computed in 64 bits, since position plus width may exceed 32. All are inclusive:
    // 190 with width 10 ends at 199.
    const int64_t left = region->x, top = region->y;
    const int64_t right = left + region->width - 1, bottom = top + region->height - 1;
    const int64_t w = display->width, h = display->height;
    // A band is 10 pixels deep along an edge, and a region belongs to it when the two overlap. In
    // a window 200 x 100, the region at 190,90 of 10 x 10 ends at 199,99 and meets the right band
    // (from 190) and the bottom band (from 90).
    const bool topBand = top <= 9 && bottom >= 0;
    const bool bottomBand = bottom >= h - 10 && top < h;
    const bool leftBand = left <= 9 && right >= 0;
    const bool rightBand = right >= w - 10 && left < w;
    const bool rows = bottom >= 0 && top < h;
    const bool columns = right >= 0 && left < w;
    int32_t zone = ZONE_NONE;
    // Corners are tested before sides, or a region that meets two bands would be taken for a side.
    // One that covers the whole window counts as the top left corner.
    if (topBand && leftBand) zone = ZONE_TOPLEFT;
    else if (bottomBand && left <= 10 && right >= 0) zone = ZONE_BOTTOMLEFT;
    else if (topBand && rightBand) zone = ZONE_TOPRIGHT;
    else if (bottomBand && rightBand) zone = ZONE_BOTTOMRIGHT;
    else if (rows && leftBand) zone = ZONE_LEFT;
    else if (rows && rightBand) zone = ZONE_RIGHT;
    else if (topBand && columns) zone = ZONE_TOP;
    else if (bottomBand && columns) zone = ZONE_BOTTOM;
    // Writes just the offsets of the axes the zone moves, so callers set both to 0 first. For the
    // bottom right region above and the point 195,95 they are 199 - 195 = 4 and 99 - 95 = 4.
    if (zone == ZONE_TOPLEFT || zone == ZONE_BOTTOMLEFT || zone == ZONE_LEFT) offsets[0] = x;
    if (zone == ZONE_TOPRIGHT || zone == ZONE_BOTTOMRIGHT || zone == ZONE_RIGHT)
        offsets[0] = static_cast<int32_t>(right - x);
    if (zone == ZONE_TOPLEFT || zone == ZONE_TOPRIGHT || zone == ZONE_TOP) offsets[1] = y;
    if (zone == ZONE_BOTTOMLEFT || zone == ZONE_BOTTOMRIGHT || zone == ZONE_BOTTOM)
        offsets[1] = static_cast<int32_t>(bottom - y);
    return zone;
}

int32_t PumpXEvents(int32_t *, vlVmState *state) {
    int32_t result = 0;
    // 1.
    PollJoysticks();
    // 2.
    for (vlDisplay *d = gDisplayList; d; d = NextDisplay(d)) {
        // These fields describe one pump and are reset before any event is read. The drag, sizing
        // and pending resize fields are left as they are.
        if (!d->window) continue;
        d->window->closeRequested = 0;
        d->window->lastKey = -1;
        d->window->leftPressed = 0;
        d->window->modeSwitchRequest = -1;
        d->window->redrawPending = 0;
    }
    // 3.
    FlushPendingWindowBlits();
    // 4.
    gPumpOutOfTime = 0;
    if (gXDisplay) {
        const int64_t start = MonotonicUs();
        // XPending also sends buffered requests. It is asked before each XNextEvent, which would
        // block on an empty queue.
        while (XPending(gXDisplay) > 0) {
            // A steady flood of events must not hold up the script. The remaining events stay
            // queued for the next pump, and gPumpOutOfTime tells that some were left.
            if (MonotonicUs() - start >= kPumpBudgetUs) {
                gPumpOutOfTime = 1;
                break;
            }
            XEvent event;
            XNextEvent(gXDisplay, &event);
            HandleEvent(&event, &result);
        }
        // Runs with every pump, even without events, since a silent requestor is noticed by the
        // passing of time alone.
        ExpireClipboardTransfers();
    }
    // 5. A mode switch closes and reopens windows and frees the backdrop
    // display, which is never the one that asked for it; the walk goes on
    // from the display that asked.
    for (vlDisplay *d = gDisplayList; d; d = NextDisplay(d))
        if (IsOpen(d)) FinishDisplay(state, d, &result);
    // 6.
    if (result) gStopFlag = 1;
    return result;
}

void InstallXInput() {
    // The function must match the hook's signature, which includes a first argument that the pump
    // does not use.
    gXInputHooks.PumpXEvents = PumpXEvents;
    gXInputHooks.SetClipboardContents = SetClipboardContents;
    gXInputHooks.ClearClipboardContents = ClearClipboardContents;
    gXInputHooks.PeekClipboardType = PeekClipboardType;
    gXInputHooks.GetClipboardContents = GetClipboardContents;
}
