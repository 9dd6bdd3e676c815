// The display record: one script display (a window or a full screen) with
// its geometry and style, the picture it shows and the bitmaps through
// which the picture reaches the window, its scaling state, handlers and
// input state, the text cursor of its output, and its X window record.
// Created zero-filled by CreateDisplay; the display library owns the list.
#pragma once

#include <cstdint>

#include "imaging/gradient_record.h"
#include "libs/event/event_display.h"
#include "platform/linux/time_locale.h"
#include "runtime/core/object_registry.h"

struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;
struct vlBGPic;
struct vlMutex;
struct vlWindowState;

// Window states (DISPSTATE_CLOSED, DISPSTATE_OPEN, DISPSTATE_MINIMIZED).
enum : int32_t { DISPSTATE_CLOSED = 0, DISPSTATE_OPEN = 1, DISPSTATE_MINIMIZED = 2 };

// Style bits of vlDisplay::flags.
enum : uint32_t {
    DISPF_BORDERLESS = 0x1,
    DISPF_SIZEABLE = 0x2,
    DISPF_FIXED = 0x4,
    DISPF_NOMODESWITCH = 0x8,
    DISPF_HIDEPOINTER = 0x10,
    DISPF_NOHIDE = 0x20,
    DISPF_AUTOSCALE = 0x40,
    DISPF_SMOOTHSCALE = 0x80,
    DISPF_LAYERSCALE = 0x100,
    DISPF_ACTIVE = 0x400,
    DISPF_HIDDEN = 0x800,
    DISPF_LAYERS = 0x1000,
    DISPF_USEQUARTZ = 0x2000,
    DISPF_NOCLOSE = 0x4000,
    DISPF_KEEPPROPORTIONS = 0x8000,
    DISPF_FITSCALE = 0x10000,
    DISPF_FAKEFULLSCREEN = 0x20000,
    DISPF_KEEPSCREENON = 0x40000,
    DISPF_HIDEFROMTASKBAR = 0x80000,
    DISPF_HIDEOPTIONSMENU = 0x100000,
    DISPF_NOHARDWARESCALE = 0x200000,
};

// One drag or size region of a borderless display, in display pixels.
struct vlDisplayRegion {
    int32_t type;  // always BOX (14)
    int32_t x, y, width, height;
};

// An inclusive rectangle and a list of them. Growing lists add 1024
// entries at a time; a display's pending list has a fixed capacity and,
// when full, stands for the whole picture.
struct vlRect {
    int32_t x1, y1, x2, y2;
};
struct vlRectVector {
    vlRect *items;
    int32_t count;
    int32_t capacity;
};

constexpr int32_t VL_DISPLAY_HANDLERS = DH_COUNT;
constexpr int32_t VL_DISPLAY_REGIONS = 64;
constexpr int32_t VL_DISPLAY_KEYS = 300;

// A mirror that a plug-in attaches to a display; the display's list is
// singly linked through `next`. Message 4 carries a vlSatelliteSize.
struct vlSatellite;
typedef void (*vlSatelliteCallback)(vlSatellite *node, int32_t message, void *record, void *userData);
struct vlSatellite {
    vlSatellite *next;
    vlSatelliteCallback callback;
    void *userData;
    int32_t foreignAbi;  // 1: the plug-in uses the other calling convention (never called here)
};
struct vlSatelliteSize {
    int32_t width, height;
};
// The tags of AttachSatellite: {tag, where to store}, ended by tag 0; tag 1
// receives the picture's width, tag 2 its height.
struct vlSatelliteTag {
    int32_t tag;
    int32_t *value;
};

// A bitmap that another thread queued for the display's window (the video
// refresh thread); the main thread puts it out and frees it.
struct vlPendingVideoFrame {
    vlPendingVideoFrame *next;
    const void *owner;  // the video player that queued it
    vlBitMap *bitmap;   // owned
    int32_t x, y, width, height;
};

struct vlDisplay {
    vlObjectHeader header;  // type DISPLAY (21); `next` links the display list
    int32_t layersOn;
    // The selected output target's planes while one is selected (while
    // double buffering selectedPicture is backBuffer).
    vlBitMap *selectedPicture;
    vlMask *selectedMask;
    vlAlphaChannel *selectedAlpha;
    int32_t outputKind;  // DISPLAY 21, BGPIC 1, BRUSH 3, 28 mask, 30 alpha channel
    vlBGPic *bgpic;
    int32_t ownsBGPic;
    int32_t doubleBuffer;
    int32_t doubleBufferHardware;
    int32_t refreshHeld;
    int32_t doubleBufferPaused;
    int32_t private1;  // marks the backdrop display of full-screen modes
    int32_t private2, private3;
    int32_t x, y;  // inner area on the screen; CENTER (-100000) until resolved
    int32_t width, height;
    int32_t windowState;  // DISPSTATE_...
    int32_t fillStyle;    // 1 colour, 2 gradient, 3 texture
    int32_t fillColor;    // 0xRRGGBB
    vlGradient fillGradient;
    vlObjectRef textureBrush;
    int32_t textureX, textureY;
    uint32_t flags;   // DISPF_...
    char title[256];  // default "Vallorium"
    // The window manager's frame: left, top, left + right, top + bottom.
    int32_t borderLeft, borderTop, borderWidth, borderHeight;
    vlDisplayRegion dragRegions[VL_DISPLAY_REGIONS];
    vlDisplayRegion dragRegionsOrig[VL_DISPLAY_REGIONS];
    vlDisplayRegion sizeRegions[VL_DISPLAY_REGIONS];
    vlDisplayRegion sizeRegionsOrig[VL_DISPLAY_REGIONS];
    int32_t dragRegionCount, sizeRegionCount;
    int32_t dragRegionsGiven, sizeRegionsGiven;
    vlBitMap *canvas;       // the picture without layers
    vlBitMap *composite;    // target of the layer redraw, source of a scaled window
    vlBitMap *frontBuffer;  // double buffering
    vlBitMap *backBuffer;
    int32_t autoScale, layerScale;
    int32_t letterboxLeft, letterboxTop, letterboxRight, letterboxBottom;
    int32_t scaleWidth, scaleHeight;  // 0: not set
    int32_t smoothScale;
    double scaleX, scaleY;
    vlRectVector pendingRects;
    vlEventHandlerSlot handlers[VL_DISPLAY_HANDLERS];  // onkeydown .. ontouch (DH_...)
    // 1 while a closewindow handler (or an enabled CLOSEWINDOW label event)
    // takes the window's close requests; the event library sets it.
    int32_t closeWindowFlag;
    int32_t leftButton, rightButton, middleButton;
    int32_t mouseMoved;
    int32_t pointerFlag;
    vlTimeval lastMoveTime;
    uint8_t keyStates[VL_DISPLAY_KEYS];
    int32_t requesterOpen;
    vlBGPic *selectDescriptor;
    vlBGPic *doubleBufferDescriptor;
    int32_t cursorX, cursorY, marginLeft, marginRight;
    int32_t tabStops[32];
    int32_t tabCount;
    void *pointer;  // the pointer object set with SetPointer, or NULL
    int32_t pointerHidden;
    int32_t reopenAfterModeChange;
    int32_t active;
    vlMask *shapeMask;
    vlAlphaChannel *shapeAlpha;
    int32_t outputSaved;
    int32_t savedCursorX, savedCursorY, savedMarginLeft, savedMarginRight;
    int32_t savedLayersOn;
    int32_t orientation, density, keyboard;
    vlSatellite *satellites;
    vlMutex *mutex;  // guards pendingBlits
    vlPendingVideoFrame *pendingBlits;
    double dpiX, dpiY;
    vlWindowState *window;
};

// The display library's list and its state (display/display_list.h has
// the rest).
extern vlDisplay *gDisplayList;      // linked through header.next
extern int32_t gScreenModeSwitched;  // a switched screen mode is held
