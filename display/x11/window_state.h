// The X11 part of every display: its window, graphics context, shape,
// atoms, input and drag state, clipboard transfer state and the per-window
// buffers of alpha windows. A window is open exactly while `xDisplay` is
// set. Main thread only.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdint>

#include "display/x11/selection_data.h"
#include "platform/linux/time_locale.h"

struct vlBitMap;
struct vlAlphaChannel;
struct vlDisplay;
struct vlVmState;
struct vlSharedBytes;

struct vlWindowState {
    Display *xDisplay;  // gXDisplay while the window exists
    Visual *visual;
    int32_t screen;
    Window window;
    Window rootWindow;
    GC gc;
    XserverRegion shapeRegion;  // 0: rectangular
    int32_t depth;              // 32 for an alpha window
    vlAlphaChannel *alphaCopy;  // alpha windows: the window's copy of the alpha channel
    vlBitMap *argbBitMap;       // alpha windows: premultiplied pixels
    int32_t redrawPending;
    Atom atomDeleteWindow;
    Atom atomXdndEnter, atomXdndLeave, atomXdndPosition, atomXdndStatus, atomXdndDrop, atomXdndSelection,
        atomXdndFinished, atomXdndActionCopy, atomXdndTypeList;
    Atom dropType;
    Atom atomPrimary, atomClipboard, atomTargets, atomXclipOut, atomTextPlain, atomUtf8String, atomImagePng,
        atomIncr, atomUriList;
    Window dropSource;
    int32_t closeRequested;
    int32_t lastKey;            // -1 none
    int32_t leftPressed;        // button 1 went down during this pump
    int32_t modeSwitchRequest;  // -1 none, 1 to full screen, 0 to window
    int32_t ctrlLeft, ctrlRight, altLeft, altRight, shiftLeft, shiftRight, superLeft, superRight;
    int32_t resizePending;
    int32_t newWidth, newHeight;
    vlTimeval lastFrameTime;
    int32_t dragging, sizing;
    int32_t pressRootX, pressRootY;
    int32_t dragStartX, dragStartY;
    int32_t sizeZone;
    int32_t sizeLeft, sizeTop, sizeRight, sizeBottom;
    int32_t zoneOffsetX, zoneOffsetY;
    Cursor pointer;  // the pointer chosen by DefineWindowPointer
    int32_t offerType;     // clipboard offer: 0 none, 1 text, 2 image
    vlSharedBytes *offer;  // the exact bytes given to requestors (shared with their transfers)
    vlIncomingData incoming;  // an incremental read so far
    int32_t requestPending;
    Atom requestTarget;
    void *requestResult;  // the clipboard data record to fill; NULL for a type query
    int32_t requestError;
    int32_t incrActive;
    int64_t requestProgressMs;  // monotonic time of the owner's last answer
    int32_t xfixesSelectionEvent;
    int32_t pointerGrabbed;
    // The key code (plus 1; 0 none) that the press of each X keycode posted,
    // which its release posts again whatever the modifiers became meanwhile.
    int16_t pressedCodes[256];
};

// Allocates the zero-filled record into display->window; 0 or ERR_MEM.
int32_t AllocWindowState(vlVmState *state, vlDisplay *display);
// Frees it (the window must be closed); NULL does nothing.
void FreeWindowState(vlDisplay *display);
