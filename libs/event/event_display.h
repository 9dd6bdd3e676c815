// What the event library reads and changes of the displays: the current
// display, the display list, each display's 27 handler slots, its close-
// handler flag, window, geometry, pointer and motion state. The display
// library installs these services when it registers. Until it does there
// are no displays: the current display is NULL, the list is empty, and
// everything that names a display finds none.
//
// Every display record begins with a vlObjectHeader (type DISPLAY), which
// is how the event library reads a display's id pair. Main thread only.
#pragma once

#include <cstdint>

#include "platform/linux/time_locale.h"

struct vlDisplay;
struct vlBGPic;
struct vlBGPicButton;

// One installed handler: registry references of the function and of its
// user data, -1 for none.
struct vlEventHandlerSlot {
    int32_t function;
    int32_t userdata;
};

// The per-display handler slots, in the order of their names.
enum vlDisplayHandler : int32_t {
    DH_ONKEYDOWN, DH_ONKEYUP, DH_ONMOUSEMOVE, DH_CLOSEWINDOW, DH_MOVEWINDOW, DH_SIZEWINDOW,
    DH_ACTIVEWINDOW, DH_INACTIVEWINDOW, DH_HIDEWINDOW, DH_SHOWWINDOW, DH_ONMOUSEDOWN, DH_ONMOUSEUP,
    DH_ONRIGHTMOUSEDOWN, DH_ONRIGHTMOUSEUP, DH_ONWHEELDOWN, DH_ONWHEELUP, DH_MODESWITCH, DH_ONDROPFILE,
    DH_CLIPBOARDCHANGE, DH_ONMIDMOUSEDOWN, DH_ONMIDMOUSEUP, DH_ORIENTATIONCHANGE, DH_SHOWKEYBOARD,
    DH_HIDEKEYBOARD, DH_HOTKEY, DH_TRAYICON, DH_ONTOUCH,
    DH_COUNT  // 27
};

struct vlDisplayEventServices {
    vlDisplay *(*currentDisplay)();
    vlDisplay *(*firstDisplay)();
    vlDisplay *(*nextDisplay)(vlDisplay *display);
    // The display's DH_COUNT slots (created with -1 by the display library).
    vlEventHandlerSlot *(*handlerSlots)(vlDisplay *display);
    // 1 while the display has a closewindow handler or an enabled CLOSEWINDOW
    // legacy event: the pump then delivers a close request instead of
    // ending the program.
    void (*setCloseHandlerFlag)(vlDisplay *display, int32_t flag);
    int32_t (*windowOpen)(vlDisplay *display);
    // 1 when the display scales automatically or scales its layers: its
    // size events are not queued.
    int32_t (*scalesItself)(vlDisplay *display);
    // Current position and size.
    void (*geometry)(vlDisplay *display, int32_t *x, int32_t *y, int32_t *width, int32_t *height);
    // The pointer in the display's picture coordinates (0, 0 while its
    // window is closed), as MouseX and MouseY report it.
    void (*pointer)(vlDisplay *display, int32_t *x, int32_t *y);
    // The pointer's position in the window (QueryAttr 6 and 7).
    void (*windowPointer)(vlDisplay *display, int32_t *x, int32_t *y);
    // A window position in picture coordinates: minus the letterbox
    // offsets, divided by the scale factors, truncated toward zero.
    void (*windowToPicture)(vlDisplay *display, int32_t x, int32_t y, int32_t *pictureX, int32_t *pictureY);
    // The moved flag, and the time of the last pointer motion.
    int32_t (*pointerMoved)(vlDisplay *display, vlTimeval *lastMotion);
    void (*clearPointerMoved)(vlDisplay *display);
    // 2 while a switched screen mode is held, else 1.
    int32_t (*screenMode)(vlDisplay *display);
    int32_t (*orientation)(vlDisplay *display);
    // The button list head of the display's shown background picture (the
    // picture in *picture); NULL when it shows none.
    vlBGPicButton **(*shownButtons)(vlDisplay *display, vlBGPic **picture);
    // Clears the key and mouse-button states and the buttons' pressed and
    // hover states (ResetDisplayInput).
    void (*resetInput)(vlDisplay *display);
    // 1 while a requester waits for the user.
    void (*setRequesterOpen)(vlDisplay *display, int32_t open);
    // The input state the pump keeps: a mouse button's state (0 left, 1
    // right, 2 middle; 1 pressed), a key's state byte (codes 0 .. 299), and
    // the qualifier-key mask (GetQualifiers).
    int32_t (*mouseButton)(vlDisplay *display, int32_t button);
    int32_t (*keyState)(vlDisplay *display, int32_t code);
    uint32_t (*qualifiers)(vlDisplay *display);
    // The button list head of the current output target when it is a
    // background picture or a display (its picture in *picture, its id
    // number in *id, its size as loaded in *width and *height); NULL for
    // any other target.
    vlBGPicButton **(*outputButtons)(vlBGPic **picture, int32_t *id, int32_t *width, int32_t *height);
};

// Installs the services (NULL: no displays again).
void SetDisplayEventServices(const vlDisplayEventServices *services);

// The installed services' answers; with none: NULL, no display, 0.
vlDisplay *EventCurrentDisplay();
vlDisplay *EventFirstDisplay();
vlDisplay *EventNextDisplay(vlDisplay *display);
vlEventHandlerSlot *DisplayHandlerSlots(vlDisplay *display);
void SetDisplayCloseHandlerFlag(vlDisplay *display, int32_t flag);
int32_t DisplayWindowOpen(vlDisplay *display);
int32_t DisplayScalesItself(vlDisplay *display);
void DisplayGeometry(vlDisplay *display, int32_t *x, int32_t *y, int32_t *width, int32_t *height);
void DisplayPointer(vlDisplay *display, int32_t *x, int32_t *y);
void DisplayWindowPointer(vlDisplay *display, int32_t *x, int32_t *y);
void DisplayWindowToPicture(vlDisplay *display, int32_t x, int32_t y, int32_t *pictureX, int32_t *pictureY);
int32_t DisplayPointerMoved(vlDisplay *display, vlTimeval *lastMotion);
void ClearDisplayPointerMoved(vlDisplay *display);
int32_t DisplayScreenMode(vlDisplay *display);
int32_t DisplayOrientation(vlDisplay *display);
vlBGPicButton **DisplayShownButtons(vlDisplay *display, vlBGPic **picture);
void EventResetDisplayInput(vlDisplay *display);
void EventSetRequesterOpen(vlDisplay *display, int32_t open);
int32_t DisplayMouseButton(vlDisplay *display, int32_t button);
int32_t DisplayKeyState(vlDisplay *display, int32_t code);
uint32_t DisplayQualifiers(vlDisplay *display);
vlBGPicButton **OutputTargetButtons(vlBGPic **picture, int32_t *id, int32_t *width, int32_t *height);
